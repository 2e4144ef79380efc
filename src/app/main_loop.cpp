#include "app/main_loop.h"

#include "app/close_request.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/pads.h"
#include "platform/speed_counter.h"

void run_tick(cGame &game) {
    const cAssets &a = *game.assets;
    const cGameSounds sounds = {a.titleMusic, a.kiwiSound, a.winSound};
    cInput input = read_keyboard();
    if (game.pads) {
        if (pads_may_rescan(*game.state)) game.pads->rescan_now_and_then();
        game.pads->read(input);
    }
    if (game.match)
        game.match->step(*game.state, input, sounds);
    else
        game.state->step(input, sounds);
}

void main_loop(cGame &game) {
    play_sample(game.assets->intro, 1024, 128, 1000, 0);
    watch_close_requests();

    // Each pass waits for its tick, runs it and shows its frame at once: the
    // frame on screen is never more than the drawing behind its tick.
    cShown shown;
    const cFrameSource frame = {game.state,       game.buffer,       game.assets,
                                game.screenWidth, game.screenHeight, game.match};
    for (;;) {
        wait_for_tick();
        if (key[KEY_ESC] || close_requested()) break;
        // A race waits, still, while another window has the keyboard.
        if (desktop_holds_ticks(game.state->title.playing)) speed_counter = 0;
        if (speed_counter <= 0) continue;
        run_tick(game);
        speed_counter--;
        make_frame(frame, shown, screen);
    }
}
