#pragma once
#include <allegro.h>

// The corners of a w x h picture that rotate_sprite draws at (x, y) turned by
// angle (about its centre, unscaled, unflipped), exactly as the library works
// them out, in 16.16 fixed point, in the order it walks them.
void turned_corners(int w, int h, int x, int y, fixed angle, fixed xs[4], fixed ys[4]);
