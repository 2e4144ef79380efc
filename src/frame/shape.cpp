/*
 * Fits the playfield's box to the screen with integer arithmetic, and remakes the bitmap the frame
 * goes to only when the screen, the box or the mode differs from the last call.
 */
#include "frame/shape.h"

#include "platform/present_x11.h"
#include "game/playfield.h"

cBox keep_shape_box(int w, int h) {
    // The wider way round gives bars at the sides, else top and bottom.
    int fw = w, fh = int((long long)w * kPlayfieldHeight / kPlayfieldWidth);
    // On 2560 x 1080 the full width would need 1440 rows, so the height decides: 1920 x 1080, with
    // 320 columns over at each side.
    if (fh > h) {
        fh = h;
        fw = int((long long)h * kPlayfieldWidth / kPlayfieldHeight);
    }
    return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

bool place_picture(cPictureArea &area, BITMAP *screen, int w, int h, bool keepShape) {
    const cBox box = keepShape ? keep_shape_box(w, h) : cBox{0, 0, w, h};
    if (area.dest && area.of == screen && area.keepShape == keepShape && area.box.x == box.x &&
        area.box.y == box.y && area.box.w == box.w && area.box.h == box.h)
        return false;
    // Only a sub-bitmap is the area's own to destroy; this must come before area.of is
    // overwritten, since the old screen tells the two apart.
    if (area.dest && area.dest != area.of) destroy_bitmap(area.dest);
    area.of = screen;
    area.box = box;
    area.keepShape = keepShape;
    const bool whole = box.x == 0 && box.y == 0 && box.w == screen->w && box.h == screen->h;
    area.dest = whole || !keepShape ? screen : create_sub_bitmap(screen, box.x, box.y, box.w, box.h);
    // Without a sub-bitmap the frame falls back to the whole screen, so dest is not left null.
    if (!area.dest) area.dest = screen;
    // The bars, and what the last picture left there.
    present_x11::clear_black(screen, w, h);
    return true;
}
