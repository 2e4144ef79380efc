#pragma once
// The menu of the title's own screens (settings, the computer's level, hosting
// and joining): a heading, rows of a label and a value, and one line of note
// under them. W/S or Up/Down choose a row, ENTER / Left / Right change it,
// BACKSPACE goes back; ESC is the loop's own and never reaches a menu.
//
// A screen owns one cMenu and does three things with it:
//   - fills heading and rows (label, value text) and keeps the values' text
//     up to date as they change;
//   - feeds it each key press of the tick, by the library's scancode (what
//     readkey() >> 8 gives; menu_keys() reads them all), and acts on what
//     press() answers: cMenuAct::change for the selected row with a step
//     (+1 ENTER or Right, -1 Left; enter tells ENTER apart), cMenuAct::back;
//   - hands the menu to the frame (cScreenOverlay::menu in frame/scene.h),
//     which draws it over the stars in place of the logo and the prompt.
// A row whose value is being typed or caught (a key being remapped) can take
// the key presses itself instead of passing them to press().
#include <allegro.h>

#include <string>
#include <vector>

// Where a menu stands on the playfield, for the frame and the tests.
constexpr int kMenuHeadingX = 160, kMenuHeadingY = 120;
constexpr int kMenuRowX = 200, kMenuValueX = 800, kMenuRowsY = 260, kMenuRowStep = 64;
constexpr int kMenuMarkX = 150;  // the ">" at the selected row
constexpr int kMenuHintY = 980;

struct cMenuRow {
    std::string label;
    std::string value;  // shown after the label; may be empty
};

enum class cMenuAct { none, moved, change, back };

struct cMenuEvent {
    cMenuAct act = cMenuAct::none;
    int row = -1;  // the selected row, for change
    int step = 0;  // +1 ENTER or Right, -1 Left
    bool enter = false;
};

struct cMenu {
    std::string heading;
    std::vector<cMenuRow> rows;
    std::string note;  // a word for the player under the rows, e.g. why a change was refused
    std::string hint;  // a line at the foot of the screen: which keys do what
    int selected = 0;
    int rowsY = kMenuRowsY, rowStep = kMenuRowStep;  // closer for a menu of many rows
    // A line of choices in an order (the computer's levels) stops at its ends
    // rather than wrap, so that one press too many does not jump to the other
    // end unseen; and a note that says what the rows are for stays as the
    // selection moves.
    bool wraps = true;
    bool noteStays = false;

    // One key press. The selection wraps at the ends, or stops there (none);
    // keys the menu does not know give cMenuAct::none.
    cMenuEvent press(int scancode);
};

// The key presses waiting in the library's buffer, oldest first, as
// scancodes, and given characters, the character each typed (0 none); the
// buffer is left empty.
std::vector<int> menu_keys(std::vector<int> *characters = nullptr);

