/*
 * Writes the window's identity as X properties on the library's window: class, title, process and
 * machine in one call, the icon in another. The first relies on its caller for the X lock, while
 * the second takes the lock itself, and only once the pixels are ready.
 */
#include "platform/window_identity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/icon.h"
#include "platform/x11_access.h"

void name_window() {
    Display *d = _xwin.display;
    Window w = _xwin.wm_window;
    char resName[] = "kiwi-derby", resClass[] = "Kiwi-derby";
    XClassHint hint = {resName, resClass};
    XSetClassHint(d, w, &hint);
    static const char title[] = "Kiwi Derby";
    XStoreName(d, w, title);
    XChangeProperty(d, w, x11_atom("_NET_WM_NAME"), x11_atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), sizeof title - 1);
    // A long, because Xlib reads format 32 data as longs; a pid_t here would be read past its end
    // where longs are wider.
    long pid = getpid();
    XChangeProperty(d, w, x11_atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    // Zero-filled and offered one byte short, so the name stays terminated even when gethostname
    // cuts it.
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char *hosts[] = {host};
        XTextProperty text;
        if (XStringListToTextProperty(hosts, 1, &text)) {
            XSetWMClientMachine(d, w, &text);
            XFree(text.value);
        }
    }
}

void set_window_icon(BITMAP *horse) {
    const int size = 128;
    const int mask = bitmap_mask_color(horse);
    std::vector<uint32_t> argb = make_icon(horse->w, horse->h, [&](int x, int y, int &r, int &g, int &b) {
        int c = getpixel(horse, x, y);
        // Pixels of the mask colour are reported as not there, so they carry no colour into the
        // icon.
        if (c == mask) return false;
        r = getr(c);
        g = getg(c);
        b = getb(c);
        return true;
    }, size);
    // Format 32 properties are longs to Xlib, whatever a long's size.
    std::vector<long> property = {size, size};
    property.insert(property.end(), argb.begin(), argb.end());
    cXLock lock;
    XChangeProperty(_xwin.display, _xwin.wm_window, x11_atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(property.data()), int(property.size()));
    // Without the flush the request could wait in Xlib's buffer until some later call sends it.
    XFlush(_xwin.display);
}
