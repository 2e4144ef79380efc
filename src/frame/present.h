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
