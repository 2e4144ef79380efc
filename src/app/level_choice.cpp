/*
 * Filters the tick's input while the title waits. The first one-player key is swallowed and opens
 * the menu; later ticks feed their key presses to it, and choosing a level sets the match's level
 * and puts the one-player key back in the input. Once the title no longer waits, the menu closes.
 */
#include "app/level_choice.h"

#include <string>

namespace {

const char *const kLevelNotes[kLevelCount] = {
    "FOR A BEGINNER",
    "FOR MOST PLAYERS",
    "FOR A GOOD PLAYER",
    "THE BEST IT CAN",
};

}  // namespace

void cLevelChoice::show(int level, int computerHorse, const cSettings &keys) {
    open = true;
    menu.heading = "THE COMPUTER'S LEVEL";
    menu.rows.clear();
    for (int l = 0; l < kLevelCount; l++) menu.rows.push_back({level_name(l), kLevelNotes[l]});
    menu.selected = level;
    menu.wraps = false;
    menu.noteStays = true;
    // Which horse and keys are the player's, which the computer's.
    const int you = 1 - computerHorse;
    // With computerHorse 1, you is 0: the blue horse, steered with keys.keys[0].
    menu.note = std::string("YOU: ") + (you == 0 ? "BLUE" : "RED") + " HORSE, " + key_name(keys.keys[you][0]) +
                " / " + key_name(keys.keys[you][1]) + "    COMPUTER: " + (you == 0 ? "RED" : "BLUE") + " HORSE";
    menu.hint = "W/S: CHOOSE   ENTER: START   BACKSPACE: BACK";
}

bool cLevelChoice::take(cInput &input, const std::vector<int> &presses, const cGameState &state, cMatch &match,
                        const cSettings &keys) {
    const bool titleWaits = !state.title.playing && state.title.introTicks > 199;
    if (!titleWaits) {
        open = false;
        return false;
    }
    if (!open) {
        if (!input.onePlayer) return false;
        // A negative enterComputerHorse falls back to horse 1, which leaves the player horse 0.
        show(match.level, match.enterComputerHorse >= 0 ? match.enterComputerHorse : 1, keys);
        // Returning here leaves this tick's presses unread, so the key that opened the menu is not
        // also taken as a choice in it.
        input.onePlayer = input.enter = false;
        return false;
    }
    input.onePlayer = input.enter = false;
    for (int scancode : presses) {
        const cMenuEvent e = menu.press(scancode);
        if (e.act == cMenuAct::back) {
            open = false;
            return false;
        }
        if (e.act == cMenuAct::change && e.enter) {
            open = false;
            match.level = menu.selected;
            input.onePlayer = true;
            return true;
        }
    }
    return false;
}
