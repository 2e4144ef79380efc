// Kiwi Derby: a two-player horse race at one keyboard.
#include <allegro.h>

#include <cstdio>
#include <new>
#include <string>

#include "app/main_loop.h"
#include "app/net_loop.h"
#include "platform/assets.h"
#include "platform/desktop.h"
#include "platform/startup.h"

namespace {

// The library, the display, the ticks, the buffer and the ten files; false
// after the player has been told what went wrong.
bool start(int &screenWidth, int &screenHeight, BITMAP *&buffer, cAssets &assets) {
    try {
        if (!start_library() || !start_display(screenWidth, screenHeight) || !start_ticks()) return false;
        buffer = make_buffer();
        return buffer && load_assets(assets);
    } catch (const std::bad_alloc &) {
        report_fault("not enough memory to start");
        return false;
    }
}

}  // namespace

int main(int argc, char **argv) {
    cNetOptions options;
    std::string error;
    if (!parse_net_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\nusage: kiwi-derby [--host [PORT] | --join HOST[:PORT]]\n",
                     error.c_str());
        return 2;
    }

    int screenWidth, screenHeight;
    BITMAP *buffer = NULL;
    cAssets assets;
    if (!start(screenWidth, screenHeight, buffer, assets)) return 1;
    if (stop_requested_during_startup()) return 0;
    set_window_icon(assets.horse);

    static cGameState state;
    state.create();

    cGame game = {&state, buffer, &assets, screenWidth, screenHeight};
    if (options.mode != cNetOptions::Local) return net_loop(game, options);
    main_loop(game);
    return 0;
}
END_OF_MAIN()
