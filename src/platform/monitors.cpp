/*
 * Reads the desktop's layout from the X server and picks a monitor out of it. find_monitors tries
 * one source after another and ends with the whole screen, so its list is never empty;
 * choose_monitor and under_xwayland work on such a list. largest_screen goes by the outputs and
 * their modes instead. Apart from choose_monitor, the functions use the library's display.
 */
#include "platform/monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/x11_access.h"

int choose_monitor(const std::vector<cMonitor> &monitors, bool pointerKnown, int pointerX, int pointerY) {
    if (monitors.empty()) return -1;
    if (pointerKnown)
        for (size_t i = 0; i < monitors.size(); i++) {
            const cMonitor &m = monitors[i];
            // The right and bottom edges are outside: with monitors 1920 wide at x 0 and x 1920,
            // pointer x 1920 falls on the second. Where monitors overlap, the first listed wins.
            if (pointerX >= m.x && pointerX < m.x + m.width && pointerY >= m.y && pointerY < m.y + m.height)
                return int(i);
        }
    for (size_t i = 0; i < monitors.size(); i++)
        if (monitors[i].primary) return int(i);
    return 0;
}

std::vector<cMonitor> find_monitors() {
    Display *d = _xwin.display;
    std::vector<cMonitor> found;
    int event, error, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        XRRMonitorInfo *list = XRRGetMonitors(d, x11_root(), True, &n);
        for (int i = 0; list && i < n; i++) {
            // XGetAtomName's text belongs to the caller, hence the XFree once it is copied; a
            // nameless monitor gets an empty string.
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
        // Xinerama marks no primary monitor, so the first screen stands in for it.
        for (int i = 0; list && i < n; i++)
            found.push_back({"screen " + std::to_string(list[i].screen_number), list[i].x_org, list[i].y_org,
                             list[i].width, list[i].height, i == 0});
        if (list) XFree(list);
    }
    if (found.empty())
        found.push_back({"", 0, 0, DisplayWidth(d, _xwin.screen), DisplayHeight(d, _xwin.screen), true});
    return found;
}

bool under_xwayland(const std::vector<cMonitor> &monitors) {
    int opcode, event, error;
    if (XQueryExtension(_xwin.display, "XWAYLAND", &opcode, &event, &error)) return true;
    // Older Xwaylands have no extension of their own, but name their outputs so.
    for (const cMonitor &m : monitors)
        if (m.name.compare(0, 8, "XWAYLAND") == 0) return true;
    return false;
}

void largest_screen(int &width, int &height) {
    Display *d = _xwin.display;
    width = DisplayWidth(d, _xwin.screen);
    height = DisplayHeight(d, _xwin.screen);
    int event, error;
    if (!XRRQueryExtension(d, &event, &error)) return;
    XRRScreenResources *res = XRRGetScreenResources(d, x11_root());
    if (!res) return;
    long sumWidth = 0, maxHeight = 0;
    for (int i = 0; i < res->noutput; i++) {
        XRROutputInfo *output = XRRGetOutputInfo(d, res, res->outputs[i]);
        if (!output) continue;
        if (output->connection == RR_Connected) {
            long w = 0, h = 0;
            // An output holds only mode ids, so the sizes are looked up in the shared table. Width
            // and height peak separately and may come from different modes.
            for (int m = 0; m < output->nmode; m++)
                for (int k = 0; k < res->nmode; k++)
                    if (res->modes[k].id == output->modes[m]) {
                        w = std::max(w, long(res->modes[k].width));
                        h = std::max(h, long(res->modes[k].height));
                    }
            sumWidth += w;
            maxHeight = std::max(maxHeight, h);
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(res);
    // The cap is put on the sum, not on the current size: a sum of 10000 gives 8192, but a screen
    // already 9000 wide stays 9000.
    width = std::max(width, int(std::min(sumWidth, 8192L)));
    height = std::max(height, int(std::min(maxHeight, 4320L)));
}
