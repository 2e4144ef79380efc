#pragma once
// The desktop's own idle watch, over the session bus: GNOME and KDE (on
// Wayland above all, where an X client's screen-saver calls reach only
// Xwayland) blank the screen unless a program asks them not to through the
// freedesktop screen-saver interface. Without a session bus, or with nobody
// answering on it, these do nothing.
void session_inhibit_idle(bool hold);
