#pragma once
// What a frame draws and how it reaches the screen: the scene of the present
// state drawn into the playfield and stretched onto the screen, only where the
// picture can have changed.
#include <allegro.h>

#include <vector>

#include "frame/damage.h"
#include "frame/prompt.h"
#include "frame/scene.h"
#include "game/game_state.h"
#include "frame/frame_assets.h"

// What a frame is made from.
struct cFrameSource {
    const cGameState *state;
    BITMAP *buffer;  // the playfield, all black between frames
    const cFrameAssets *assets;
    int screenWidth, screenHeight;  // what the playfield is stretched to
    const int *wins = nullptr;  // races won by the blue and the red horse, on the winner screen; none: no score
    cScreenOverlay overlay = {};  // a screen of the app's own, the legend's keys, the pause
};

// A picture that stands still on the playfield while it is shown (the logo,
// the prompt): it goes out whole when it comes, goes or moves, and otherwise
// only where something else changed on it.
struct cStill {
    BITMAP *picture = nullptr;  // as on screen
    int x = 0, y = 0;
    bool onScreen = false;
    Damage opaqueCells;  // where the picture has pixels
    Damage cellsToDraw;  // where the frame being made draws it
};

// What the screen shows already, and what the frame being made changes on it.
struct cShown {
    bool hasFrame = false;  // a frame made here is on screen
    Damage drawnOnScreen;   // where the frame on screen drew, the still pictures apart
    Damage drawnNext;       // where the frame being made draws, the still pictures apart
    Damage toPresent;       // where the two can differ: what goes out
    cStill stills[kStillCount];
    cScene scene;           // the frame being made
    std::vector<std::vector<int>> bandItems;  // its items by band of rows, made band by band
};

// Draws the frame of the present state into the back buffer, which is all
// black before, puts it on dest (w x h, the buffer stretched over it) and
// leaves the buffer all black again. Only what can differ from the frame dest
// shows already is written: where either frame drew, and a still picture's
// place when it comes or goes; the still pictures are drawn only there. Where
// the screen shows the playfield pixel for pixel, the frame is drawn straight
// into the screen's pixels instead, and the buffer is not touched. Otherwise,
// unless a frame writes millions of pixels, it is made band by band, each band
// drawn, presented and cleared while still in the cache.
void make_frame(const cFrameSource &game, cShown &shown, BITMAP *dest);
