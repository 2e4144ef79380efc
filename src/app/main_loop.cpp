#include "app/main_loop.h"

#include <atomic>
#include <csignal>

#include "platform/input.h"
#include "platform/speed_counter.h"
#include "platform/startup.h"

namespace {
std::atomic<bool> close_requested(false);
void request_close() { close_requested = true; }
// A terminal's Ctrl+C, or the session ending, leaves the game like ESC does:
// the library's own handler would abort instead of restoring the desktop.
void on_stop_signal(int) { close_requested = true; }
}  // namespace

void run_tick(cGame &game) {
    const cAssets &a = *game.assets;
    game.state->step(read_keyboard(), {a.titleMusic, a.kiwiSound, a.winSound});
}

void main_loop(cGame &game) {
    play_sample(game.assets->intro, 1024, 128, 1000, 0);
    set_close_button_callback(request_close);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGHUP, on_stop_signal);

    // Each pass waits for its tick, runs it and shows its frame at once: the
    // frame on screen is never more than the drawing behind its tick.
    cShown shown;
    const cFrameSource frame = {game.state, game.buffer, game.assets, game.screenWidth, game.screenHeight};
    for (;;) {
        wait_for_tick();
        // A stop signal may also have come after start-up's last look.
        if (key[KEY_ESC] || close_requested || stop_requested_during_startup()) break;
        if (speed_counter <= 0) continue;
        run_tick(game);
        speed_counter--;
        make_frame(frame, shown, screen);
    }
}
