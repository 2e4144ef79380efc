// Kiwi Derby: a two-player horse race at one keyboard.
#include <allegro.h>

#include "app/main_loop.h"
#include "platform/assets.h"
#include "platform/startup.h"

int main(int argc, char **argv) {
    (void)argc;  // the game takes no options
    (void)argv;

    int screenWidth, screenHeight;
    if (!start_library() || !start_display(screenWidth, screenHeight) || !start_ticks()) return 1;
    BITMAP *buffer = make_buffer();
    cAssets assets;
    if (!buffer || !load_assets(assets)) return 1;

    static cGameState state;
    state.create();

    cGame game = {&state, buffer, &assets, screenWidth, screenHeight};
    main_loop(game);
    return 0;
}
END_OF_MAIN()
