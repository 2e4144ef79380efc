#pragma once
// The game's window among the desktop's: which monitor it plays on, full
// screen through the window manager (no keyboard grab, so alt-tab works), who
// it says it is, the screen saver, and whether it has the keyboard's focus.
#include <allegro.h>

#include <string>
#include <vector>

struct cMonitor {
    std::string name;
    int x, y, width, height;
    bool primary;
};

// The monitor holding the pointer; the primary one when the pointer is on
// none of them (or unknown); else the first. -1 for an empty list.
int choose_monitor(const std::vector<cMonitor> &monitors, bool pointerKnown, int pointerX, int pointerY);

// Between the library's start and set_gfx_mode: finds the monitors and picks
// one (saying which on stderr when there are several), and gets the library's
// still unmapped window ready: its name, class, process and the full-screen
// state asked for. Gives the monitor the game is to cover.
cMonitor prepare_window();

// After set_gfx_mode gave a window the monitor's size: full screen on that
// monitor through the window manager, or, with none, the window placed over
// the monitor with the keyboard's focus given to it.
void show_full_screen(const cMonitor &monitor);

// The game's icon on the window, drawn from the blue horse.
void set_window_icon(BITMAP *horse);

// Keeps the screen saver off while a race runs and allows it again otherwise.
void desktop_hold_screen_saver(bool racing);

// Once a pass of the local loop: the screen saver as above, and true when the
// ticks are to wait: a race while the window does not have the keyboard's focus.
bool desktop_holds_ticks(bool racing);
