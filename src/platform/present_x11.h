#pragma once
// The library's X11 screen as the present writes it: the rows go straight into
// the library's client-side image of the screen, and only the changed
// rectangles are sent on, a few requests a frame, on a connection of the
// present's own (so the library's input thread never waits for a frame).
#include <allegro.h>

#include <vector>

namespace present_x11 {

struct Rect {
    int x, y, w, h;
};

// The screen, when it is the library's X11 screen (or a sub-bitmap of it) in
// the server's own pixel format: its lines are the image sent to the server,
// and what is sent is placed at the sub-bitmap's offset. NULL otherwise (a memory
// bitmap, another driver, a converted format), and then the present goes
// through the library's line access.
class Screen;
Screen *screen_of(BITMAP *dest);

// Waits, if need be, until the server has read what was sent of destination
// rows [y0, y1), so they can be written again: with shared memory the server
// reads the image itself, after the request.
void before_writing(Screen &s, int y0, int y1);

// Sends the rectangles of the image (shared memory where the server has it,
// the pixels in the requests where not, as on a remote display); flushes when
// the frame is complete, so the server takes a frame in one go.
void send(Screen &s, const std::vector<Rect> &rects, bool frameComplete);

// Sets w x h of dest black and sends it (dest's 32-bit black is 0 in any
// pixel layout the present writes straight).
void clear_black(BITMAP *dest, int w, int h);

// Whether the server reads the image from shared memory.
bool uses_shared_memory(const Screen &s);

// Waits until the server has handled everything the present sent and closes
// the present's connection: before the library takes its screen down (its
// exit, a mode change), which detaches the shared segment the present's
// requests name. The next frame on an X11 screen opens it again.
void let_go();

// Returns when the server has handled everything the present sent to dest (at
// once for any destination but the X11 screen): a screen read after it shows
// the last frame.
void wait_until_shown(BITMAP *dest);

}  // namespace present_x11
