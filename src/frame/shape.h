#pragma once
// Where the playfield goes on the screen: stretched over all of it (the
// rules' picture), or, keeping its shape, scaled to the largest 16:9 box that
// fits, centred, with black bars on the other sides.
#include <allegro.h>

#include "frame/scene.h"

// The box the playfield fills on a w x h screen, keeping its shape.
cBox keep_shape_box(int w, int h);

// The part of the screen the frame is presented on, kept between frames.
struct cPictureArea {
    BITMAP *dest = nullptr;  // the screen itself, or a sub-bitmap of it
    cBox box = {0, 0, 0, 0};
    BITMAP *of = nullptr;    // the screen it was made on
    bool keepShape = false;
};

// Points the area at the part of screen (w x h used) that the frame goes on.
// True when that changed: the screen is then cleared black (the bars) and the
// whole frame is to go out again.
bool place_picture(cPictureArea &area, BITMAP *screen, int w, int h, bool keepShape);
