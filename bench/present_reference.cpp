// The library's own masked stretch of the whole buffer as the present, for the
// "before" figures: the whole buffer goes out and is cleared every frame.
#include "frame/present.h"

void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h) { stretch_sprite(dest, buffer, 0, 0, w, h); }

void present_changes(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage &, int, int) {
    stretch_sprite(dest, buffer, 0, 0, w, h);
    clear_bitmap(buffer);
}

int present_band_rows(BITMAP *, BITMAP *buffer, int, int) { return buffer->h; }
