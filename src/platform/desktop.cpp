#include "platform/desktop.h"

#include "platform/session_inhibit.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/icon.h"

int choose_monitor(const std::vector<cMonitor> &monitors, bool pointerKnown, int pointerX, int pointerY) {
    if (monitors.empty()) return -1;
    if (pointerKnown)
        for (size_t i = 0; i < monitors.size(); i++) {
            const cMonitor &m = monitors[i];
            if (pointerX >= m.x && pointerX < m.x + m.width && pointerY >= m.y && pointerY < m.y + m.height)
                return int(i);
        }
    for (size_t i = 0; i < monitors.size(); i++)
        if (monitors[i].primary) return int(i);
    return 0;
}

namespace {

// The library's display is shared with its input thread: every use of it here
// holds the library's X lock.
struct cXLock {
    cXLock() { XLOCK(); }
    ~cXLock() { XUNLOCK(); }
    cXLock(const cXLock &) = delete;
    cXLock &operator=(const cXLock &) = delete;
};

Atom atom(const char *name) { return XInternAtom(_xwin.display, name, False); }
Window root() { return RootWindow(_xwin.display, _xwin.screen); }

// The monitors as RandR 1.5 has them, else as Xinerama has them; a server
// with neither is one monitor the size of the screen.
std::vector<cMonitor> find_monitors() {
    Display *d = _xwin.display;
    std::vector<cMonitor> found;
    int event, error, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        XRRMonitorInfo *list = XRRGetMonitors(d, root(), True, &n);
        for (int i = 0; list && i < n; i++) {
            char *name = list[i].name != None ? XGetAtomName(d, list[i].name) : NULL;
            found.push_back({name ? name : "", list[i].x, list[i].y, list[i].width, list[i].height,
                             list[i].primary != 0});
            if (name) XFree(name);
        }
        if (list) XRRFreeMonitors(list);
    }
    if (found.empty() && XineramaQueryExtension(d, &event, &error) && XineramaIsActive(d)) {
        int n = 0;
        XineramaScreenInfo *list = XineramaQueryScreens(d, &n);
        for (int i = 0; list && i < n; i++)
            found.push_back({"screen " + std::to_string(list[i].screen_number), list[i].x_org, list[i].y_org,
                             list[i].width, list[i].height, i == 0});
        if (list) XFree(list);
    }
    if (found.empty())
        found.push_back({"", 0, 0, DisplayWidth(d, _xwin.screen), DisplayHeight(d, _xwin.screen), true});
    return found;
}

// A window manager owns the screen's WM_S selection (ICCCM) or names its
// check window on the root (EWMH).
bool window_manager_running() {
    char selection[32];
    std::snprintf(selection, sizeof selection, "WM_S%d", _xwin.screen);
    if (XGetSelectionOwner(_xwin.display, atom(selection)) != None) return true;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    bool found = XGetWindowProperty(_xwin.display, root(), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

bool window_manager_supports(const char *name) {
    Atom wanted = atom(name), type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    bool found = false;
    if (XGetWindowProperty(_xwin.display, root(), atom("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const long *atoms = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count && !found; i++) found = Atom(atoms[i]) == wanted;
    }
    if (data) XFree(data);
    return found;
}

void send_to_window_manager(const char *message, long a, long b, long c, long d, long e) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = _xwin.wm_window;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    long data[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; i++) event.xclient.data.l[i] = data[i];
    XSendEvent(_xwin.display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void ask_full_screen(bool on) {
    const long fromApplication = 1;
    send_to_window_manager("_NET_WM_STATE", on ? 1 : 0, long(atom("_NET_WM_STATE_FULLSCREEN")), 0,
                           fromApplication, 0);
    XFlush(_xwin.display);
}

// Waits up to the given time for the window's picture to stand at the
// monitor's top-left corner.
bool arrives_on(const cMonitor &monitor, int milliseconds) {
    for (int waited = 0;; waited += 10) {
        int x = 0, y = 0;
        Window child;
        {
            cXLock lock;
            XTranslateCoordinates(_xwin.display, _xwin.window, root(), 0, 0, &x, &y, &child);
        }
        if (x == monitor.x && y == monitor.y) return true;
        if (waited >= milliseconds) return false;
        rest(10);
    }
}

bool have_window_manager = false;
int monitor_index = 0;

// Focus comes and goes on whichever thread reads the X events: the loop's, or
// the library's input thread while the loop has not read them for a while.
std::atomic<bool> focused(true);
void on_focus_in() { focused = true; }
void on_focus_out() { focused = false; }

bool screen_saver_known = false;
bool screen_saver_held = false;

void hold_screen_saver(bool hold) {
    session_inhibit_idle(hold);
    if (!screen_saver_known || hold == screen_saver_held) return;
    cXLock lock;
    if (!_xwin.display) return;
    XScreenSaverSuspend(_xwin.display, hold ? True : False);
    XFlush(_xwin.display);
    screen_saver_held = hold;
}

// At exit the desktop's screen saver may run again.
void release_screen_saver() { hold_screen_saver(false); }

}  // namespace

cMonitor prepare_window() {
    cXLock lock;
    Display *d = _xwin.display;
    std::vector<cMonitor> monitors = find_monitors();
    Window rootReturn, child;
    int px = 0, py = 0, wx, wy;
    unsigned int buttons;
    bool pointerKnown = XQueryPointer(d, root(), &rootReturn, &child, &px, &py, &wx, &wy, &buttons);
    monitor_index = choose_monitor(monitors, pointerKnown, px, py);
    const cMonitor monitor = monitors[monitor_index];
    if (monitors.size() > 1)
        std::fprintf(stderr, "kiwi-derby: playing on monitor %d of %zu%s%s (%dx%d at %d,%d)\n",
                     monitor_index + 1, monitors.size(), monitor.name.empty() ? "" : ", ",
                     monitor.name.c_str(), monitor.width, monitor.height, monitor.x, monitor.y);

    // Who the window is, for task bars and docks: the menu entry's class,
    // the title, and the process behind it.
    Window w = _xwin.wm_window;
    char resName[] = "kiwi-derby", resClass[] = "Kiwi-derby";
    XClassHint hint = {resName, resClass};
    XSetClassHint(d, w, &hint);
    static const char title[] = "Kiwi Derby";
    XStoreName(d, w, title);
    XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), sizeof title - 1);
    long pid = getpid();
    XChangeProperty(d, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char *hosts[] = {host};
        XTextProperty text;
        if (XStringListToTextProperty(hosts, 1, &text)) {
            XSetWMClientMachine(d, w, &text);
            XFree(text.value);
        }
    }

    // Full screen from the first frame where a window manager reads the state
    // at mapping; placed on the monitor so that it goes full screen there.
    have_window_manager = window_manager_running();
    if (have_window_manager) {
        long state = long(atom("_NET_WM_STATE_FULLSCREEN"));
        XChangeProperty(d, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&state), 1);
    }
    XMoveWindow(d, w, monitor.x, monitor.y);

    int event, error;
    screen_saver_known = XScreenSaverQueryExtension(d, &event, &error);
    return monitor;
}

void show_full_screen(const cMonitor &monitor) {
    if (have_window_manager) {
        {
            cXLock lock;
            if (window_manager_supports("_NET_WM_FULLSCREEN_MONITORS"))
                send_to_window_manager("_NET_WM_FULLSCREEN_MONITORS", monitor_index, monitor_index,
                                       monitor_index, monitor_index, 1);
            ask_full_screen(true);
        }
        // Window managers that know nothing of the request above go full screen
        // on the monitor they placed the window on: if that is the wrong one,
        // the window goes back to a window, moves, and asks again.
        if (!arrives_on(monitor, 500)) {
            {
                cXLock lock;
                ask_full_screen(false);
                XMoveWindow(_xwin.display, _xwin.wm_window, monitor.x, monitor.y);
                ask_full_screen(true);
            }
            if (!arrives_on(monitor, 1500))
                std::fprintf(stderr, "kiwi-derby: the window manager did not put the game on monitor %d\n",
                             monitor_index + 1);
        }
    } else {
        // Nobody else places the window or gives it the keyboard.
        cXLock lock;
        Display *d = _xwin.display;
        XMoveWindow(d, _xwin.wm_window, monitor.x, monitor.y);
        XRaiseWindow(d, _xwin.wm_window);
        XSetInputFocus(d, _xwin.wm_window, RevertToPointerRoot, CurrentTime);
        XFlush(d);
    }
    set_display_switch_callback(SWITCH_IN, on_focus_in);
    set_display_switch_callback(SWITCH_OUT, on_focus_out);
    std::atexit(release_screen_saver);
}

void set_window_icon(BITMAP *horse) {
    const int size = 128;
    const int mask = bitmap_mask_color(horse);
    std::vector<uint32_t> argb = make_icon(horse->w, horse->h, [&](int x, int y, int &r, int &g, int &b) {
        int c = getpixel(horse, x, y);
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
    XChangeProperty(_xwin.display, _xwin.wm_window, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(property.data()), int(property.size()));
    XFlush(_xwin.display);
}

void desktop_hold_screen_saver(bool racing) { hold_screen_saver(racing); }

bool desktop_holds_ticks(bool racing) {
    desktop_hold_screen_saver(racing);
    return racing && !focused;
}
