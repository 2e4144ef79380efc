#include "platform/turned_corners.h"

// The library's own helper, behind its public drawing calls.
#include <allegro/internal/aintern.h>

void turned_corners(int w, int h, int x, int y, fixed angle, fixed xs[4], fixed ys[4]) {
    _rotate_scale_flip_coordinates(w << 16, h << 16, (x << 16) + w * 0x10000 / 2, (y << 16) + h * 0x10000 / 2,
                                   w << 15, h << 15, angle, 0x10000, 0x10000, FALSE, FALSE, xs, ys);
}
