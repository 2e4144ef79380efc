/*
 * Opens a short-lived X connection with an unmapped window, asks the owner of CLIPBOARD and then
 * of PRIMARY to convert its text to UTF-8, and waits for the answer until a deadline. Each attempt
 * has its own waitMs, so a call can take about twice that.
 */
#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace {

// One selection's text through a connection and a window of our own, so the
// library's event loop never sees the answer.
bool read_selection(Display *d, Window w, Atom selection, std::string &text, int waitMs) {
    if (XGetSelectionOwner(d, selection) == None) return false;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), into = XInternAtom(d, "KIWI_DERBY_PASTE", False);
    XConvertSelection(d, selection, utf8, into, w, CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Drained before poll: Xlib may already hold the answer in its own queue, where the socket
        // would no longer show it.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // A late CLIPBOARD answer can arrive while PRIMARY is awaited.
            if (e.type != SelectionNotify || e.xselection.selection != selection) continue;
            // The owner refused the conversion.
            if (e.xselection.property == None) return false;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            // A code or an address is short: a few kilobytes are plenty.
            const bool got = XGetWindowProperty(d, w, into, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                                                &after, &data) == Success &&
                             data && format == 8;
            // With format 8, count is in bytes: at most 4096, as the 1024 asked for are 32-bit
            // units.
            if (got) text.assign(reinterpret_cast<char *>(data), count);
            if (data) XFree(data);
            return got;
        }
        // Worked out anew each pass, so unrelated events cannot lengthen the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

}  // namespace

bool read_clipboard(std::string &text, int waitMs) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const bool got = read_selection(d, w, XInternAtom(d, "CLIPBOARD", False), text, waitMs) ||
                     read_selection(d, w, XA_PRIMARY, text, waitMs);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return got;
}
