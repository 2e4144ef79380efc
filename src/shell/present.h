#pragma once
#include <allegro.h>

// Puts the 1920 x 1080 playfield on a w x h destination. The result is pixel for
// pixel what the library's masked stretch_sprite(dest, buffer, 0, 0, w, h) gives.
void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h);
