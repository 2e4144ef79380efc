// The game's loop written literally, for the "before" figures: paced as the
// game is (wait for the tick, run it), then clear the back buffer, draw
// everything with the game's own draw methods and stretch the whole buffer
// onto the screen with the library. No part of the game's frame (scene,
// damage, still pictures, fast present).
#include <allegro.h>

#include <atomic>
#include <csignal>

#include "app/play_sounds.h"
#include "game/game_state.h"
#include "game/playfield.h"
#include "frame/frame_assets.h"
#include "platform/speed_counter.h"
#include "platform/startup.h"

namespace {
// The bench ends it with SIGTERM, which the library's own handler does not
// survive cleanly: leave the loop as with ESC instead.
std::atomic<bool> stop(false);
void on_stop_signal(int) { stop = true; }
}  // namespace

int main() {
    int screenWidth, screenHeight;
    if (!start_library() || !start_display(screenWidth, screenHeight) || !start_ticks()) return 1;
    BITMAP *buffer = make_buffer(kPlayfieldWidth, kPlayfieldHeight);
    cFrameAssets a;
    if (!buffer || !load_frame_assets(a)) return 1;
    static cGameState state;
    state.create();

    std::signal(SIGTERM, on_stop_signal);
    play_sample(a.intro, 1024, 128, 1000, 0);
    for (;;) {
        wait_for_tick();
        if (key[KEY_ESC] || stop) break;
        if (speed_counter <= 0) continue;
        play_tick_sounds(state.step(keyboard_input()), {a.titleMusic, a.kiwiSound, a.winSound});
        speed_counter--;
        clear_bitmap(buffer);
        for (const cStar &star : state.stars) star.draw(buffer, a.star);
        if (state.title.playing) state.race.draw(buffer, a.kiwi, a.horse, a.horse2, a.font);
        state.title.draw(buffer, a.logo, a.font);
        stretch_sprite(screen, buffer, 0, 0, screenWidth, screenHeight);
    }
    return 0;
}
END_OF_MAIN()
