// Kiwi Derby: a two-player horse race at one keyboard.
#include <allegro.h>

#include "backdrop/cStar.h"
#include "race/cHorseKiwiCol.h"
#include "shell/cTitle.h"
#include "shell/main_loop.h"
#include "shell/startup.h"

int main(int argc, char **argv) {
    (void)argc;  // the game takes no options
    (void)argv;

    int screenWidth, screenHeight;
    if (!start_library() || !start_display(screenWidth, screenHeight) || !start_ticks()) return 1;
    BITMAP *buffer = make_buffer();
    cAssets assets;
    if (!buffer || !load_assets(assets)) return 1;

    // The kiwis take their random draws before the stars.
    static cHorseKiwiCol race;
    race.create();
    static cStar stars[1000];
    for (int i = 0; i < 1000; i++) stars[i].create();

    cTitle title;
    cGame game = {&title, &race, stars, buffer, &assets, screenWidth, screenHeight};
    main_loop(game);
    return 0;
}
END_OF_MAIN()
