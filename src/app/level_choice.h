#pragma once
// The level line: key 1 on the title shows the computer's four levels, W/S or
// Up/Down choose one, ENTER starts the race against the computer at it,
// BACKSPACE goes back to the title (ESC quits, as everywhere). The level
// chosen is kept in the settings file for the next time.
#include <vector>

#include "frame/menu.h"
#include "game/game_state.h"
#include "game/match.h"
#include "platform/settings.h"

struct cLevelChoice {
    bool open = false;
    cMenu menu;

    // Shows the line with the level given chosen; the player rides the horse
    // the computer does not.
    void show(int level, int computerHorse, const cSettings &keys);

    // The tick's input on its way to the match, and the key presses of the
    // tick: opens the line on the one-player key while the title waits, and
    // while it is open takes the keys, so that neither ENTER nor 1 reaches
    // the title until a level is chosen; then the one-player key goes on, the
    // match's level set. Gives true when a level was chosen.
    bool take(cInput &input, const std::vector<int> &presses, const cGameState &state, cMatch &match,
              const cSettings &keys);
};
