#include "frame/present_x11.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/extensions/XShm.h>

#include <string>

namespace present_x11 {

class Screen {
public:
    ~Screen() { close(); }

    // Opens the present's own connection to the server the library's screen is
    // on. False when it cannot be had: the library's line access then serves.
    bool open() {
        // Under the library's lock: its threads use the same extension records.
        XLOCK();
        const std::string name = DisplayString(_xwin.display);
        window = _xwin.window;
        image = _xwin.ximage;
        shm = _xwin.use_shm != 0;
        display = XOpenDisplay(name.c_str());
        if (display) {
            gc = XCreateGC(display, window, 0, nullptr);
            // The library attached the segment on its own connection; the server
            // takes its id from any client, which one put of a pixel shows.
            if (shm) shm = put_works();
        }
        XUNLOCK();
        return display != nullptr;
    }

    void close() {
        if (!display) return;
        XFreeGC(display, gc);
        XCloseDisplay(display);
        display = nullptr;
    }

    Display *display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage *image = nullptr;  // the library's: its pixels are the screen's lines
    bool shm = false;
    // Destination rows sent from shared memory that the server may not have read yet.
    int pendingY0 = 0, pendingY1 = 0;

private:
    static int error_seen;
    static int note_error(Display *, XErrorEvent *) {
        error_seen = 1;
        return 0;
    }

    bool put_works() {
        error_seen = 0;
        XErrorHandler before = XSetErrorHandler(note_error);
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, 1, 1, False);
        XSync(display, False);
        XSetErrorHandler(before);
        return !error_seen;
    }
};

int Screen::error_seen = 0;

namespace {
// The screen of the present mode; closed at exit, before the library's own
// clean-up closes the window.
Screen link;
bool linkTried = false;
}  // namespace

Screen *screen_of(BITMAP *dest) {
    if (dest != screen || !gfx_driver || !_xwin.display || !_xwin.ximage) return nullptr;
    if (gfx_driver->id != GFX_XWINDOWS && gfx_driver->id != GFX_XWINDOWS_FULLSCREEN) return nullptr;
    if (!_xwin.matching_formats || dest->line[0] != reinterpret_cast<unsigned char *>(_xwin.ximage->data))
        return nullptr;
    if (link.image != _xwin.ximage || link.window != _xwin.window) {  // a new mode
        link.close();
        link.image = nullptr;
        linkTried = false;
    }
    if (!linkTried) {
        linkTried = true;
        if (!link.open()) return nullptr;
    }
    return link.display ? &link : nullptr;
}

void before_writing(Screen &s, int y0, int y1) {
    if (!s.shm || y0 >= s.pendingY1 || y1 <= s.pendingY0) return;
    XSync(s.display, False);
    s.pendingY0 = s.pendingY1 = 0;
}

void send(Screen &s, const std::vector<Rect> &rects) {
    for (const Rect &r : rects) {
        if (s.shm) {
            XShmPutImage(s.display, s.window, s.gc, s.image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h), False);
            if (s.pendingY1 <= s.pendingY0) s.pendingY0 = r.y, s.pendingY1 = r.y;
            if (r.y < s.pendingY0) s.pendingY0 = r.y;
            if (r.y + r.h > s.pendingY1) s.pendingY1 = r.y + r.h;
        } else {
            XPutImage(s.display, s.window, s.gc, s.image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
        }
    }
    XFlush(s.display);
}

bool uses_shared_memory(const Screen &s) { return s.shm; }

void wait_until_shown(BITMAP *dest) {
    Screen *s = screen_of(dest);
    if (!s) return;
    XSync(s->display, False);
    s->pendingY0 = s->pendingY1 = 0;
}

}  // namespace present_x11
