#pragma once
// Holding off the screen saver and the desktop's idle watch while a race runs:
// the X server's own screen saver, and the desktop's services on the session
// bus (platform/session_inhibit.h), which are what a Wayland desktop listens to.

// With the library's X lock held, once the window is shown: finds the X
// server's screen-saver extension and lets everything go at exit.
void start_screen_saver_hold();

// Held while hold is true; let go once it is false.
void hold_screen_saver(bool hold);
