#pragma once
#include <allegro.h>

#include "frame/frame.h"
#include "game/game_state.h"
#include "game/match.h"
#include "platform/assets.h"
#include "platform/pads.h"

// Everything one pass of the loop touches; main owns every piece of it.
struct cGame {
    cGameState *state;
    BITMAP *buffer;
    const cAssets *assets;
    int screenWidth, screenHeight;
    cMatch *match = nullptr;  // who plays and the score; none: two players, no score
    cPads *pads = nullptr;    // the gamepads beside the keys; none: keys only
};


// One logic tick with the input record of the keyboard and the pads.
void run_tick(cGame &game);

// Runs until ESC (or the window's close button): each pass waits for a tick,
// runs it and draws its frame.
void main_loop(cGame &game);
