// Full screen or a window through the window manager, and the picture's size
// following whatever size the window manager gives the window.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/focus.h"
#include "platform/screen_saver.h"
#include "platform/x11_access.h"

namespace {

// The smallest window the player can make: a quarter of the playfield each way.
constexpr int kSmallestWidth = 480, kSmallestHeight = 270;

std::vector<cMonitor> monitors;
int monitor_index = 0;
bool xwayland = false;
bool have_window_manager = false;
int asked_width = 0, asked_height = 0;  // the window's size when not full screen

// The window's size and state as the window manager last told them, read on a
// connection of this file's own: the library's input thread takes every event
// on its connection and has no use for these.
Display *watch = nullptr;
Window window = None;
Atom state_atom = None, full_screen_atom = None;
int window_width = 0, window_height = 0;
bool full_screen_now = false;
// F11 has asked the window manager for a window again: once full screen has
// gone, the window is given its size (icewm keeps the screen's size for a
// window that was mapped full screen, its task bar then over the picture).
bool size_back_pending = false;

// A window manager owns the screen's WM_S selection (ICCCM) or names its
// check window on the root (EWMH).
bool window_manager_running() {
    char selection[32];
    std::snprintf(selection, sizeof selection, "WM_S%d", _xwin.screen);
    if (XGetSelectionOwner(_xwin.display, x11_atom(selection)) != None) return true;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    bool found = XGetWindowProperty(_xwin.display, x11_root(), x11_atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

// Whether the window's property (atoms) holds the atom; on the given connection.
bool atom_list_holds(Display *d, Window w, Atom property, Atom wanted) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    bool found = false;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_ATOM && format == 32) {
        const long *atoms = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count && !found; i++) found = Atom(atoms[i]) == wanted;
    }
    if (data) XFree(data);
    return found;
}

bool window_manager_supports(const char *name) {
    return atom_list_holds(_xwin.display, x11_root(), x11_atom("_NET_SUPPORTED"), x11_atom(name));
}

void send_to_window_manager(const char *message, long a, long b, long c, long d, long e) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = _xwin.wm_window;
    event.xclient.message_type = x11_atom(message);
    event.xclient.format = 32;
    long data[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; i++) event.xclient.data.l[i] = data[i];
    XSendEvent(_xwin.display, x11_root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void ask_full_screen(bool on) {
    const long fromApplication = 1;
    send_to_window_manager("_NET_WM_STATE", on ? 1 : 0, long(x11_atom("_NET_WM_STATE_FULLSCREEN")), 0,
                           fromApplication, 0);
    XFlush(_xwin.display);
}

// Where the window's picture stands on the screen.
void window_position(int &x, int &y) {
    Window child;
    XTranslateCoordinates(_xwin.display, _xwin.window, x11_root(), 0, 0, &x, &y, &child);
}

// Waits up to the given time for the window's picture to stand at the
// monitor's top-left corner.
bool arrives_on(const cMonitor &monitor, int milliseconds) {
    for (int waited = 0;; waited += 10) {
        int x = 0, y = 0;
        {
            cXLock lock;
            window_position(x, y);
        }
        if (x == monitor.x && y == monitor.y) return true;
        if (waited >= milliseconds) return false;
        rest(10);
    }
}

// On plain X11, where the game knows the monitor it wants: tells the window
// manager which one (_NET_WM_FULLSCREEN_MONITORS) and asks for full screen.
void full_screen_on(int index) {
    if (monitors.size() > 1 && window_manager_supports("_NET_WM_FULLSCREEN_MONITORS"))
        send_to_window_manager("_NET_WM_FULLSCREEN_MONITORS", index, index, index, index, 1);
    ask_full_screen(true);
}

// Window managers that know nothing of the monitor's number go full screen on
// the monitor they placed the window on: if that is the wrong one, the window
// goes back to a window, moves, and asks again.
void settle_on(const cMonitor &monitor) {
    if (arrives_on(monitor, 500)) return;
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

// Opens the watching connection and asks it for the window's size changes and
// state changes, before the window is mapped so that none is missed.
void open_watch() {
    watch = XOpenDisplay(DisplayString(_xwin.display));
    if (!watch) return;
    state_atom = XInternAtom(watch, "_NET_WM_STATE", False);
    full_screen_atom = XInternAtom(watch, "_NET_WM_STATE_FULLSCREEN", False);
    XSelectInput(watch, window, StructureNotifyMask | PropertyChangeMask);
    if (have_window_manager) full_screen_now = atom_list_holds(watch, window, state_atom, full_screen_atom);
}

bool mapped = false;

// Reads the window's size and state changes that have come.
void read_watch() {
    if (!watch) return;
    while (XPending(watch) > 0) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type == MapNotify && e.xmap.window == window) {
            mapped = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == window) {
            window_width = e.xconfigure.width;
            window_height = e.xconfigure.height;
        } else if (e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == state_atom) {
            full_screen_now = atom_list_holds(watch, window, state_atom, full_screen_atom);
            if (!full_screen_now && size_back_pending) {
                size_back_pending = false;
                XResizeWindow(watch, window, unsigned(asked_width), unsigned(asked_height));
                XFlush(watch);
            }
        }
    }
}

// Waits up to the given time for the window manager to have mapped the window.
void wait_mapped(int milliseconds) {
    for (int waited = 0; watch && !mapped && waited < milliseconds; waited += 10) {
        rest(10);
        read_watch();
    }
}

// With no window manager the game is its own: the window covers the monitor
// (full screen) or stands centred on it at the window's size.
void place_without_window_manager(bool fullScreen) {
    const cMonitor &m = monitors[size_t(monitor_index)];
    Display *d = _xwin.display;
    if (fullScreen)
        XMoveResizeWindow(d, _xwin.wm_window, m.x, m.y, unsigned(m.width), unsigned(m.height));
    else
        XMoveResizeWindow(d, _xwin.wm_window, m.x + (m.width - asked_width) / 2, m.y + (m.height - asked_height) / 2,
                          unsigned(asked_width), unsigned(asked_height));
    full_screen_now = fullScreen;
}

}  // namespace

cMonitor prepare_window() {
    cXLock lock;
    Display *d = _xwin.display;
    monitors = find_monitors();
    xwayland = under_xwayland(monitors);
    // Under Xwayland the pointer is known only while over an X window: the
    // compositor puts the window on the output it chooses (the focused one).
    Window rootReturn, child;
    int px = 0, py = 0, wx, wy;
    unsigned int buttons;
    const bool pointerKnown = !xwayland && XQueryPointer(d, x11_root(), &rootReturn, &child, &px, &py, &wx, &wy, &buttons);
    monitor_index = choose_monitor(monitors, pointerKnown, px, py);
    const cMonitor monitor = monitors[size_t(monitor_index)];
    if (monitors.size() > 1 && xwayland)
        std::fprintf(stderr, "kiwi-derby: %zu monitors under Xwayland: playing on the one the compositor gives\n",
                     monitors.size());
    else if (monitors.size() > 1)
        std::fprintf(stderr, "kiwi-derby: playing on monitor %d of %zu%s%s (%dx%d at %d,%d)\n", monitor_index + 1,
                     monitors.size(), monitor.name.empty() ? "" : ", ", monitor.name.c_str(), monitor.width,
                     monitor.height, monitor.x, monitor.y);
    name_window();
    have_window_manager = window_manager_running();

    // The library maps the window in set_gfx_mode with a fixed size (its
    // size hints min = max): mutter then takes full screen away again, and
    // other window managers keep that size. Unmanaged and off the screen, that
    // mapping shows nothing; show_window maps the window again as it is meant.
    XSetWindowAttributes unmanaged;
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(d, _xwin.wm_window, CWOverrideRedirect, &unmanaged);
    XMoveWindow(d, _xwin.wm_window, -30000, -30000);
    return monitor;
}

void show_window(const cMonitor &monitor, bool fullScreen, int windowWidth, int windowHeight) {
    asked_width = windowWidth;
    asked_height = windowHeight;
    {
        cXLock lock;
        Display *d = _xwin.display;
        window = _xwin.wm_window;
        XUnmapWindow(d, window);
        XSetWindowAttributes managed;
        managed.override_redirect = False;
        XChangeWindowAttributes(d, window, CWOverrideRedirect, &managed);

        // Any size from a quarter of the playfield up: full screen needs a
        // window that can take the monitor's size, and a window the player's.
        // Under Xwayland the window names no place of its own: the compositor
        // then puts it on the output it gives new windows (the pointer's,
        // under GNOME and KDE), which is the one a player looks at.
        XSizeHints *hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PMinSize | PSize | (xwayland ? 0 : PPosition);
            hints->min_width = kSmallestWidth;
            hints->min_height = kSmallestHeight;
            hints->x = monitor.x + (monitor.width - windowWidth) / 2;
            hints->y = monitor.y + (monitor.height - windowHeight) / 2;
            hints->width = windowWidth;
            hints->height = windowHeight;
            XSetWMNormalHints(d, window, hints);
            XFree(hints);
        }
        if (have_window_manager) {
            // On plain X11 placed on the monitor so that it goes full screen
            // there; full screen from the first frame where the window
            // manager reads the state at mapping. Back from full screen it is
            // the window above.
            if (xwayland)
                XResizeWindow(d, window, unsigned(windowWidth), unsigned(windowHeight));
            else
                XMoveResizeWindow(d, window, monitor.x + (monitor.width - windowWidth) / 2,
                                  monitor.y + (monitor.height - windowHeight) / 2, unsigned(windowWidth),
                                  unsigned(windowHeight));
            if (fullScreen) {
                long state = long(x11_atom("_NET_WM_STATE_FULLSCREEN"));
                XChangeProperty(d, window, x11_atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(&state), 1);
            }
        } else {
            place_without_window_manager(fullScreen);
        }
        XWindowAttributes now;
        XGetWindowAttributes(d, window, &now);
        window_width = now.width;
        window_height = now.height;
        open_watch();
        XMapWindow(d, window);
        if (!have_window_manager) {
            // Nobody else raises the window or gives it the keyboard.
            XRaiseWindow(d, window);
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
        }
        XFlush(d);
        start_screen_saver_hold();
    }
    if (have_window_manager && fullScreen) {
        // Asked once more now that the window is managed: mutter under
        // Wayland reads no full-screen state at mapping, and on X11 this
        // also names the monitor.
        wait_mapped(1000);
        cXLock lock;
        if (xwayland)
            ask_full_screen(true);
        else
            full_screen_on(monitor_index);
    }
    if (have_window_manager && fullScreen && !xwayland) settle_on(monitor);
    watch_focus();
}

bool desktop_picture_size(int &width, int &height) {
    read_watch();
    int w = std::max(1, window_width), h = std::max(1, window_height);
    // A window larger than the X screen was when the game started (an X
    // screen grown since) shows the picture at the most the screen holds.
    if (screen) {
        w = std::min(w, screen->w);
        h = std::min(h, screen->h);
    }
    const bool changed = w != width || h != height;
    width = w;
    height = h;
    return changed;
}

void desktop_set_full_screen(bool on) {
    if (!_xwin.display || window == None) return;
    read_watch();
    cXLock lock;
    if (!have_window_manager) {
        place_without_window_manager(on);
        XFlush(_xwin.display);
        return;
    }
    if (on && !xwayland) {
        // The monitor the window stands on now.
        int x = 0, y = 0;
        window_position(x, y);
        full_screen_on(choose_monitor(monitors, true, x + window_width / 2, y + window_height / 2));
    } else {
        ask_full_screen(on);
    }
    size_back_pending = !on && full_screen_now;
}

bool desktop_full_screen() {
    read_watch();
    return full_screen_now;
}
