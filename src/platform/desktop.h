#pragma once
// The game's window among the desktop's: which monitor it plays on
// (platform/monitors.h), full screen or a window through the window manager
// with the picture following the window's size (platform/full_screen.cpp; no
// keyboard grab, so alt-tab works), who it says it is
// (platform/window_identity.h), the screen saver (platform/screen_saver.h),
// and whether it has the keyboard's focus (here).
#include <allegro.h>

#include "platform/monitors.h"
#include "platform/window_identity.h"

// Between the library's start and set_gfx_mode: finds the monitors and picks
// the one to start on (saying which on stderr when there are several), names
// the library's still unmapped window, and keeps the library's own mapping of
// it from the window manager. Gives that monitor.
cMonitor prepare_window();

// After set_gfx_mode made the library's screen (as large as the whole X
// screen, so that the window can take any size on it): hands the window to
// the window manager, full screen on the monitor, or as a window of the given
// size that the player can resize, maximise and make full screen. With no
// window manager the game places the window itself and gives it the focus.
void show_window(const cMonitor &monitor, bool fullScreen, int windowWidth, int windowHeight);

// The size the picture is drawn at: the window's own size as the window
// manager last gave it, no larger than the library's screen. True when it
// changed since the last call: the whole frame then goes out again.
bool desktop_picture_size(int &width, int &height);

// Full screen (on the monitor the window is on) or back to a window, asked of
// the window manager as its own full-screen key does; the picture follows.
void desktop_set_full_screen(bool on);
// Whether the window is full screen, as the window manager last said.
bool desktop_full_screen();

// Once a pass of the loop: keeps the screen saver off while a race runs and
// allows it again otherwise.
void desktop_hold_screen_saver(bool racing);

// True when the ticks are to wait: a race while the window does not have the
// keyboard's focus.
bool desktop_holds_ticks(bool racing);
