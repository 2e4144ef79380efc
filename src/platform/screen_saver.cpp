#include "platform/screen_saver.h"

#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

#include "platform/session_inhibit.h"
#include "platform/x11_access.h"

namespace {

bool known = false;  // the X server has the extension (no Xwayland has)
bool held = false;

// At exit the desktop's screen saver may run again.
void release_at_exit() { hold_screen_saver(false); }

}  // namespace

void start_screen_saver_hold() {
    session_inhibit_window(_xwin.wm_window);
    int event, error;
    known = XScreenSaverQueryExtension(_xwin.display, &event, &error);
    std::atexit(release_at_exit);
}

void hold_screen_saver(bool hold) {
    session_inhibit_idle(hold);
    if (!known || hold == held) return;
    cXLock lock;
    if (!_xwin.display) return;
    XScreenSaverSuspend(_xwin.display, hold ? True : False);
    XFlush(_xwin.display);
    held = hold;
}
