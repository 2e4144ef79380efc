/*
 * Turns key presses into menu events: press moves the selection itself but only reports a change
 * or a step back for the caller to act on, and menu_keys empties the key buffer into scancodes.
 */
#include "frame/menu.h"

cMenuEvent cMenu::press(int scancode) {
    cMenuEvent e;
    const int n = static_cast<int>(rows.size());
    // With no rows this gives -1, which the next line lifts to 0.
    if (selected >= n) selected = n - 1;
    if (selected < 0) selected = 0;
    switch (scancode) {
        case KEY_W:
        case KEY_UP:
            if (n == 0 || (!wraps && selected == 0)) break;
            // Adding n keeps the remainder from going negative: from row 0 of 5, (0 + 5 - 1) % 5
            // is 4.
            selected = (selected + n - 1) % n;
            e.act = cMenuAct::moved;
            break;
        case KEY_S:
        case KEY_DOWN:
            if (n == 0 || (!wraps && selected == n - 1)) break;
            selected = (selected + 1) % n;
            e.act = cMenuAct::moved;
            break;
        case KEY_ENTER:
        case KEY_ENTER_PAD:
        case KEY_RIGHT:
        case KEY_LEFT:
            if (n == 0) break;
            e.act = cMenuAct::change;
            e.row = selected;
            e.step = scancode == KEY_LEFT ? -1 : 1;
            e.enter = scancode == KEY_ENTER || scancode == KEY_ENTER_PAD;
            break;
        case KEY_BACKSPACE:
            e.act = cMenuAct::back;
            break;
        default: break;
    }
    if (e.act == cMenuAct::moved && !noteStays) note.clear();
    return e;
}

std::vector<int> menu_keys(std::vector<int> *characters) {
    std::vector<int> keys;
    if (characters) characters->clear();
    while (keypressed()) {
        const int k = readkey();
        // readkey holds the scancode above the low byte, the character; both lists stay in step.
        keys.push_back(k >> 8);
        if (characters) characters->push_back(k & 0xff);
    }
    return keys;
}
