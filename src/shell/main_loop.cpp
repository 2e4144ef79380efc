#include "shell/main_loop.h"

#include <atomic>
#include <csignal>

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

void compose_frame(cGame &game) {
    const cAssets &a = *game.assets;
    floodfill(game.buffer, 0, 0, makecol(0, 0, 0));
    for (int i = 0; i < 1000; i++) game.stars[i].draw(game.buffer, a.star);
    if (game.title->playing) game.race->draw(game.buffer, a.kiwi, a.horse, a.horse2, a.font);
    game.title->draw(game.buffer, a.logo, a.font);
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
            clear_bitmap(game.buffer);
            shown = true;
        }
    }
}
