#pragma once
// What a frame draws and how it reaches the screen: the stars, the race or the
// logo, the prompt, drawn into the playfield and stretched onto the screen,
// only where the picture can have changed.
#include <allegro.h>

#include "frame/damage.h"
#include "game/game_state.h"
#include "platform/assets.h"

// What a frame is made from.
struct cFrameSource {
    const cGameState *state;
    BITMAP *buffer;  // the playfield, all black between frames
    const cAssets *assets;
    int screenWidth, screenHeight;  // what the playfield is stretched to
};

// The title's prompt in its own picture, white on the mask colour: drawn
// masked, it gives the pixels of the text itself. NULL when out of memory.
BITMAP *make_prompt(FONT *font);

// A picture that stands still on the playfield while it is shown (the logo,
// the prompt): it goes out whole when it comes or goes, and otherwise only
// where something else changed on it.
struct cStill {
    int x = 0, y = 0, w = 0, h = 0;
    bool shown = false;  // in the frame on screen
    Damage cells;        // where it has pixels
    Damage drawn;        // where the frame being made draws it
};

// The logo and the prompt as still pictures (the prompt made by make_prompt):
// each is drawn only into the cells given for it, the ones the frame changes;
// the rest of them is on screen already.
void draw_stills(const cTitle &title, BITMAP *dest, BITMAP *logo, const Damage &logoCells, BITMAP *prompt,
                 const Damage &promptCells);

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
void make_frame(const cFrameSource &game, cShown &shown, BITMAP *dest);

