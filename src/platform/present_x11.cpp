#include "platform/present_x11.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
            completion = XShmGetEventBase(display) + ShmCompletion;
            shmOpcode = shm_opcode(display);
            // Past this point an error on this connection is the present's own
            // to mend, never the end of the game; the rest go on as before.
            XErrorHandler before = XSetErrorHandler(on_error);
            if (before != on_error) chained = before;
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
    // Destination rows sent from shared memory that the server may not have read
    // yet, and how many of those requests it has not yet said it is done with.
    int pendingY0 = 0, pendingY1 = 0;
    int unanswered = 0;
    int completion = 0;  // the event type of the server's "done with a put"
    std::vector<XRectangle> clip;
    int ox = 0, oy = 0;  // where the destination last asked for lies in the image

    // Reads the server's answers that have come; true when every request sent
    // from shared memory has been read by the server.
    bool answered() {
        while (unanswered > 0 && XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == completion) unanswered--;
        }
        return unanswered <= 0;
    }
    // Returns when the server has handled everything sent.
    void settle() {
        XSync(display, False);
        answered();
        unanswered = 0;
        pendingY0 = pendingY1 = 0;
    }

private:
    static int shm_opcode(Display *d) {
        int opcode = 0, event = 0, error = 0;
        return XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) ? opcode : -1;
    }
    // A server that stops taking the shared segment from this connection
    // (seen under Xwayland on a loaded two-core machine): the frames go on in
    // plain puts. Any other error here is one request lost, said once.
    static int on_error(Display *d, XErrorEvent *e);
    static XErrorHandler chained;
    int shmOpcode = -1;
    bool errorSaid = false;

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
XErrorHandler Screen::chained = nullptr;

namespace {
// The screen of the present mode; closed at exit, before the library's own
// clean-up closes the window.
Screen link;
bool linkTried = false;
}  // namespace

int Screen::on_error(Display *d, XErrorEvent *e) {
    if (d != link.display) return chained ? chained(d, e) : 0;
    if (e->request_code == link.shmOpcode && link.shm) {
        link.shm = false;
        link.unanswered = 0;
        link.pendingY0 = link.pendingY1 = 0;
        std::fprintf(stderr, "kiwi-derby: the X server refused the shared picture; drawing on without it\n");
    } else if (!link.errorSaid) {
        link.errorSaid = true;
        std::fprintf(stderr, "kiwi-derby: the X server refused a drawing request (error %d); playing on\n",
                     int(e->error_code));
    }
    return 0;
}

Screen *screen_of(BITMAP *dest) {
    if (!dest || !screen || !gfx_driver || !_xwin.display || !_xwin.ximage) return nullptr;
    if (gfx_driver->id != GFX_XWINDOWS && gfx_driver->id != GFX_XWINDOWS_FULLSCREEN) return nullptr;
    unsigned char *image = reinterpret_cast<unsigned char *>(_xwin.ximage->data);
    if (!_xwin.matching_formats || screen->line[0] != image) return nullptr;
    // The screen, or a part of it (the playfield kept in shape between bars):
    // its rows lie in the same image, at its offset.
    if (dest != screen) {
        if (!is_sub_bitmap(dest) || dest->vtable != screen->vtable || dest->x_ofs < 0 || dest->y_ofs < 0 ||
            dest->x_ofs + dest->w > screen->w || dest->y_ofs + dest->h > screen->h ||
            dest->line[0] != image + size_t(dest->y_ofs) * _xwin.ximage->bytes_per_line + size_t(dest->x_ofs) * 4)
            return nullptr;
    }
    if (link.image != _xwin.ximage || link.window != _xwin.window) {  // a new mode
        link.close();
        link.image = nullptr;
        linkTried = false;
    }
    if (!linkTried) {
        linkTried = true;
        if (!link.open()) return nullptr;
        // The library's own exit handler, registered when it started, detaches
        // the shared segment and destroys the window. Registered later, this
        // one runs first: what the present sent is handled by then, never met
        // by the server after the segment has gone (a refused put at ESC).
        static bool letGoAtExit = false;
        if (!letGoAtExit) letGoAtExit = std::atexit(let_go) == 0;
    }
    link.ox = dest->x_ofs;
    link.oy = dest->y_ofs;
    return link.display ? &link : nullptr;
}

void before_writing(Screen &s, int y0, int y1) {
    y0 += s.oy;
    y1 += s.oy;
    if (!s.shm || y0 >= s.pendingY1 || y1 <= s.pendingY0) return;
    // Most often the server read the last frame long ago and its answer is in:
    // then there is nothing to wait for.
    if (!s.answered()) s.settle();
    s.pendingY0 = s.pendingY1 = 0;
}

void send(Screen &s, const std::vector<Rect> &rects, bool frameComplete) {
    if (!s.shm) {
        for (const Rect &r : rects)
            XPutImage(s.display, s.window, s.gc, s.image, r.x + s.ox, r.y + s.oy, r.x + s.ox, r.y + s.oy,
                      unsigned(r.w), unsigned(r.h));
    } else if (!rects.empty()) {
        // One request: the box around the rectangles, clipped to them. The
        // server copies only what they cover and takes the change as one,
        // which matters most to a compositor counting every change it is told of.
        int x0 = rects[0].x + s.ox, y0 = rects[0].y + s.oy, x1 = x0, y1 = y0;
        s.clip.clear();
        for (const Rect &rect : rects) {
            const Rect r = {rect.x + s.ox, rect.y + s.oy, rect.w, rect.h};
            x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
            x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
            s.clip.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                              static_cast<unsigned short>(r.h)});
        }
        XSetClipRectangles(s.display, s.gc, 0, 0, s.clip.data(), static_cast<int>(s.clip.size()), Unsorted);
        XShmPutImage(s.display, s.window, s.gc, s.image, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), True);
        s.unanswered++;
        if (s.pendingY1 <= s.pendingY0) s.pendingY0 = y0, s.pendingY1 = y0;
        s.pendingY0 = std::min(s.pendingY0, y0);
        s.pendingY1 = std::max(s.pendingY1, y1);
    }
    if (frameComplete) XFlush(s.display);
}

bool uses_shared_memory(const Screen &s) { return s.shm; }

void clear_black(BITMAP *dest, int w, int h) {
    Screen *s = screen_of(dest);
    if (!s) {
        rectfill(dest, 0, 0, w - 1, h - 1, makecol(0, 0, 0));
        return;
    }
    // Through the present's own connection, so that it reaches the server
    // before the frames that follow it there.
    before_writing(*s, 0, h);
    for (int y = 0; y < h; y++) std::memset(dest->line[y], 0, size_t(w) * 4);
    send(*s, {{0, 0, w, h}}, true);
}

void let_go() {
    if (link.display) {
        link.settle();
        link.close();
    }
    link.image = nullptr;
    linkTried = false;
}

void wait_until_shown(BITMAP *dest) {
    Screen *s = screen_of(dest);
    if (s) s->settle();
}

}  // namespace present_x11
