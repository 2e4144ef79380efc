#pragma once
#include <allegro.h>

#include "backdrop/cStar.h"
#include "race/cHorseKiwiCol.h"
#include "shell/cTitle.h"
#include "shell/damage.h"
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

// A picture that stands still on the playfield while it is shown (the logo,
// the prompt): it goes out whole when it comes or goes, and otherwise only
// where something else changed on it.
struct cStill {
    int x = 0, y = 0, w = 0, h = 0;
    bool shown = false;  // in the frame on screen
    Damage cells;        // where it has pixels
    Damage drawn;        // where the frame being made draws it
};

// What the screen shows already: the frame last presented there.
struct cShown {
    bool any = false;  // nothing presented yet
    Damage drawn;      // where that frame drew, the still pictures apart
    Damage now;        // where the frame being made draws
    Damage changed;    // where the two can differ
    cStill logo, prompt;
};

// Draws the frame of the present state into the back buffer, which is all
// black before (stars, then the race or the logo, then the prompt), puts it on
// dest (w x h, the buffer stretched over it) and leaves the buffer all black
// again. Only what can differ from the frame dest shows already is written:
// where either frame drew, and a still picture's place when it comes or goes;
// the still pictures are drawn only there. Below 1440p the frame is made band
// by band, each band drawn, presented and cleared while still in the cache.
void make_frame(cGame &game, cShown &shown, BITMAP *dest);

// Runs until ESC (or the window's close button): at most one tick a pass, and
// a frame on every pass.
void main_loop(cGame &game);
