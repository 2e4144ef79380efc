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

void mark(cGame &game, int x, int y, int w, int h) {
    if (game.drawnCount < 1024) game.drawn[game.drawnCount] = {x, y, x + w - 1, y + h - 1};
    game.drawnCount++;  // past the end, clear_frame clears everything
}

// Where the frame about to be drawn puts its pixels.
void mark_frame(cGame &game) {
    const cAssets &a = *game.assets;
    game.drawnCount = 0;
    for (int i = 0; i < 1000; i++) {
        const cStar &s = game.stars[i];
        mark(game, s.x, s.y, s.speed, s.speed);
    }
    const int textRows = text_height(a.font);
    if (game.title->playing) {
        const cHorseKiwiCol &race = *game.race;
        mark(game, race.players[0].x, race.players[0].y, a.horse->w, a.horse->h);
        mark(game, race.players[1].x, race.players[1].y, a.horse2->w, a.horse2->h);
        // A kiwi turns about its centre: it stays inside the circle through the
        // picture's corners, with a pixel to spare for rounding.
        const int reach = int(std::sqrt(double(a.kiwi->w * a.kiwi->w + a.kiwi->h * a.kiwi->h)) / 2) + 2;
        for (const cKiwi &k : race.kiwis) {
            const int cx = k.x + a.kiwi->w / 2, cy = k.y + a.kiwi->h / 2;
            mark(game, cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1);
        }
        if (race.blueWins || race.redWins) {  // the winner's two lines, full width
            mark(game, 0, 60, 1920, textRows);
            mark(game, 0, 500, 1920, textRows);
        }
    }
    // The logo is mostly see-through: its black shadow clears just its pixels.
    game.drewLogo = !game.title->playing;
    if (game.title->showPrompt) mark(game, 0, 600, 1920, textRows);
}

}  // namespace

void compose_frame(cGame &game) {
    const cAssets &a = *game.assets;
    mark_frame(game);
    floodfill(game.buffer, 0, 0, makecol(0, 0, 0));
    for (int i = 0; i < 1000; i++) game.stars[i].draw(game.buffer, a.star);
    if (game.title->playing) game.race->draw(game.buffer, a.kiwi, a.horse, a.horse2, a.font);
    game.title->draw(game.buffer, a.logoRuns, a.font);
}

namespace {

// The areas are small (a star is at most 31 pixels square) and there are a
// thousand of them: straight row fills beat the library's rectfill, which
// goes through its line drawing for every row.
void clear_area(BITMAP *b, const cArea &r) {
    const int x0 = r.x0 > b->cl ? r.x0 : b->cl, x1 = r.x1 < b->cr - 1 ? r.x1 : b->cr - 1;
    const int y0 = r.y0 > b->ct ? r.y0 : b->ct, y1 = r.y1 < b->cb - 1 ? r.y1 : b->cb - 1;
    if (x0 > x1) return;
    const size_t bytes = size_t(x1 - x0 + 1) * 4;
    for (int y = y0; y <= y1; y++) std::memset(reinterpret_cast<uint32_t *>(b->line[y]) + x0, 0, bytes);
}

}  // namespace

void clear_frame(cGame &game) {
    BITMAP *b = game.buffer;
    const bool direct = is_memory_bitmap(b) && bitmap_color_depth(b) == 32;
    if (game.drawnCount > 1024 || !direct) {
        clear_bitmap(b);
        game.drawnCount = 0;
        game.drewLogo = false;
        return;
    }
    for (int i = 0; i < game.drawnCount; i++) clear_area(b, game.drawn[i]);
    if (game.drewLogo) draw_rle_sprite(b, game.assets->logoShadow, 100, 80);
    game.drawnCount = 0;
    game.drewLogo = false;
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
