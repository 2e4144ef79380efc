#pragma once
#include <allegro.h>

class Damage;

// Puts the 1920 x 1080 playfield on a w x h destination. The result is pixel for
// pixel what the library's masked stretch_sprite(dest, buffer, 0, 0, w, h) gives.
void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h);

// The same for a destination that shows the frame before already: only the
// destination pixels that show the damage's marked cells (the damage is sized
// as the buffer) are written. The buffer is left black at the marked cells.
// Given source rows [sy0, sy1), only the destination rows that show them are
// written and only those rows cleared; a frame can be made band by band.
void present_changes(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage &damage, int sy0 = 0, int sy1 = -1);

// How many source rows a band of a frame made band by band should have, for a
// frame that presents the damage's marked cells (all of it when NULL): the
// whole buffer where the present shares its work among cores or cannot take
// the fast way.
int present_band_rows(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage *damage = nullptr);

// Where dest shows the playfield pixel for pixel (w x h is the buffer's size,
// and dest's 32-bit pixels lie in memory: a memory bitmap, or the library's
// image of the X11 screen), a frame is drawn straight into dest's pixels,
// with no copy between: this gives a memory bitmap whose rows are dest's, or
// NULL where that cannot be.
BITMAP *playfield_in_place(BITMAP *dest, BITMAP *buffer, int w, int h);
// Before a frame is drawn in place: waits until the X server has read what was
// sent of the last frame, then sets the damage's marked cells black, as the
// buffer is between frames.
void begin_in_place(BITMAP *dest, BITMAP *inPlace, const Damage &damage);
// After: sends the marked cells to the X server (nothing for a memory bitmap).
void end_in_place(BITMAP *dest, const Damage &damage);
