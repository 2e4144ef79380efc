#pragma once
#include <allegro.h>

#include "backdrop/cStar.h"
#include "race/cHorseKiwiCol.h"
#include "shell/cTitle.h"
#include "shell/startup.h"

// Everything one pass of the loop touches; main owns every piece of it.
struct cGame {
    cTitle *title;
    cHorseKiwiCol *race;
    cStar *stars;  // 1000 of them
    BITMAP *buffer;
    const cAssets *assets;
    int screenWidth, screenHeight;
};

// One logic tick: the title step, the race once it has started, the stars.
void run_tick(cGame &game);

// Draws the playfield into the back buffer: stars, then the race or the logo,
// then the prompt.
void compose_frame(cGame &game);

// Makes the back buffer all black again, as clear_bitmap does, by clearing
// only the areas the frame drew on; the rest of it is black already. The
// areas follow from the state, so it is called before the next tick runs.
void clear_frame(cGame &game);

// Runs until ESC (or the window's close button): at most one tick a pass, and
// a frame on every pass.
void main_loop(cGame &game);
