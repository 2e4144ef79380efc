#include "shell/main_loop.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "shell/present.h"
#include "shell/speed_counter.h"

namespace {
std::atomic<bool> close_requested(false);
void request_close() { close_requested = true; }
// A terminal's Ctrl+C, or the session ending, leaves the game like ESC does:
// the library's own handler would abort instead of restoring the desktop.
void on_stop_signal(int) { close_requested = true; }
}  // namespace

void run_tick(cGame &game) {
    game.title->run(game.assets->titleMusic);
    if (game.title->playing) game.race->run(game.assets->kiwiSound, game.assets->winSound);
    for (int i = 0; i < 1000; i++) game.stars[i].run();
}

namespace {

// Calls area(x, y, w, h) for every part of the playfield that the frame of the
// present state draws on, the logo apart: stars, horses, kiwis, texts.
template <class Area>
void drawn_areas(const cGame &game, Area area) {
    const cAssets &a = *game.assets;
    for (int i = 0; i < 1000; i++) {
        const cStar &s = game.stars[i];
        area(s.x, s.y, s.speed, s.speed);
    }
    const int textRows = text_height(a.font);
    if (game.title->playing) {
        const cHorseKiwiCol &race = *game.race;
        area(race.players[0].x, race.players[0].y, a.horse->w, a.horse->h);
        area(race.players[1].x, race.players[1].y, a.horse2->w, a.horse2->h);
        // A kiwi turns about its centre: it stays inside the circle through the
        // picture's corners, with a pixel to spare for rounding.
        const int reach = int(std::sqrt(double(a.kiwi->w * a.kiwi->w + a.kiwi->h * a.kiwi->h)) / 2) + 2;
        for (const cKiwi &k : race.kiwis) {
            const int cx = k.x + a.kiwi->w / 2, cy = k.y + a.kiwi->h / 2;
            area(cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1);
        }
        if (race.blueWins || race.redWins) {  // the winner's two lines, full width
            area(0, 60, 1920, textRows);
            area(0, 500, 1920, textRows);
        }
    }
    if (game.title->showPrompt) area(0, 600, 1920, textRows);
}

// The areas are small (a star is at most 31 pixels square) and there are a
// thousand of them: straight row fills beat the library's rectfill, which
// goes through its line drawing for every row.
void clear_area(BITMAP *b, int x, int y, int w, int h) {
    const int x0 = x > b->cl ? x : b->cl, x1 = x + w < b->cr ? x + w : b->cr;
    const int y0 = y > b->ct ? y : b->ct, y1 = y + h < b->cb ? y + h : b->cb;
    if (x0 >= x1) return;
    const size_t bytes = size_t(x1 - x0) * 4;
    for (int row = y0; row < y1; row++) std::memset(reinterpret_cast<uint32_t *>(b->line[row]) + x0, 0, bytes);
}

}  // namespace

void compose_frame(cGame &game) {
    const cAssets &a = *game.assets;
    floodfill(game.buffer, 0, 0, makecol(0, 0, 0));
    for (int i = 0; i < 1000; i++) game.stars[i].draw(game.buffer, a.star);
    if (game.title->playing) game.race->draw(game.buffer, a.kiwi, a.horse, a.horse2, a.font);
    game.title->draw(game.buffer, a.logoRuns, a.font);
}

void clear_frame(cGame &game) {
    BITMAP *b = game.buffer;
    if (!is_memory_bitmap(b) || bitmap_color_depth(b) != 32) {
        clear_bitmap(b);
        return;
    }
    drawn_areas(game, [b](int x, int y, int w, int h) { clear_area(b, x, y, w, h); });
    // The logo is mostly see-through: its black shadow clears just its pixels.
    if (!game.title->playing) draw_rle_sprite(b, game.assets->logoShadow, 100, 80);
}

void main_loop(cGame &game) {
    game.title->create();
    play_sample(game.assets->intro, 1024, 128, 1000, 0);
    set_close_button_callback(request_close);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGHUP, on_stop_signal);

    // Nothing on screen changes between ticks, so a pass on which no tick ran
    // keeps the frame already shown instead of composing the same one again.
    bool shown = false;
    while (!key[KEY_ESC] && !close_requested) {
        bool ticked = false;
        if (speed_counter > 0) {
            run_tick(game);
            speed_counter--;
            ticked = true;
        }
        if (ticked || !shown) compose_frame(game);
        vsync();
        if (ticked || !shown) {
            present_frame(screen, game.buffer, game.screenWidth, game.screenHeight);
            clear_frame(game);
            shown = true;
        }
    }
}
