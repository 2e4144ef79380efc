#pragma once
#include <allegro.h>

// Each step returns false after it has told the player on stderr what went
// wrong; main then leaves with status 1.

// First in main: SIGPIPE ignored, the standard descriptors open, and the stop
// signals watched until end_startup (see stop_requested_during_startup).
void begin_startup();
// Start-up is over: from now on a stop signal only marks the stop.
void end_startup();

// The library, keyboard, mouse, timer, joystick and sound. No sound device is
// not an error: the game then runs silently.
bool start_library();

// Full screen on one monitor at its size in 32-bit colour. When that cannot
// be had, the largest 16:9 window that fits on the monitor. Gives the size the
// playfield is stretched to. Windowed: that window straight away.
bool start_display(int &screenWidth, int &screenHeight, bool windowed = false);

// The 60 Hz tick source.
bool start_ticks();

// The back buffer, at the playfield's size.
BITMAP *make_buffer(int width, int height);

// The window size used when full screen fails: the largest 16:9 size that
// leaves room for a window frame and a panel on a desktop of the given size.
void fallback_window_size(int desktopWidth, int desktopHeight, int &width, int &height);

// True once Ctrl+C, SIGTERM or SIGHUP came while the game was starting: main
// then leaves with status 0 instead of starting the loop. A second signal, or
// a start-up still not over a second after the first, ends the game at once.
bool stop_requested_during_startup();

// Tells the player what went wrong, back in text mode so the message is seen.
void report_fault(const char *format, ...);
