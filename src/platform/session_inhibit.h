#pragma once
// The desktop's own idle watch, over the session bus. GNOME, KDE and the
// wlroots desktops (on Wayland above all, where an X client's screen-saver
// calls reach only Xwayland) blank the screen unless a program asks them not
// to, each through its own service: the freedesktop screen saver, the desktop
// portal's inhibit, GNOME's session manager. The game asks every one of them
// that is there. Without a session bus, or with nobody answering on it, these
// do nothing; and nothing here waits for an answer: the answers are read as
// they come, on the calls below, once a pass of the loop.

// The game's window, named to the services that ask which window holds off the idle watch.
void session_inhibit_window(unsigned long xid);

// Asks each service once when hold becomes true, and lets each hold go once
// it becomes false (also one whose answer comes only after that).
void session_inhibit_idle(bool hold);
