#pragma once
// The library's X display as the desktop's code uses it: shared with the
// library's input thread, so every use holds the library's X lock.
#include <allegro.h>
#include <xalleg.h>

struct cXLock {
    cXLock() { XLOCK(); }
    ~cXLock() { XUNLOCK(); }
    cXLock(const cXLock &) = delete;
    cXLock &operator=(const cXLock &) = delete;
};

inline Atom x11_atom(const char *name) { return XInternAtom(_xwin.display, name, False); }
inline Window x11_root() { return RootWindow(_xwin.display, _xwin.screen); }
