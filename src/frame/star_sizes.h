#pragma once
#include <allegro.h>

#include "game/cStar.h"

// The star's picture made once at every size a star is drawn at. Drawn
// masked, each gives the very pixels stretch_sprite of the picture gives at
// that size, whole or cut by the clip rectangle, without the stretch's cost.
struct cStarSizes {
    static constexpr int kMax = 31;  // speeds run from 4 to 31
    BITMAP *picture = nullptr;
    RLE_SPRITE *at[kMax + 1] = {};   // by size; NULL where not made

    // False when out of memory.
    bool make(BITMAP *starPicture);
};

// cStar::draw, with the same pixels, from the sizes made beforehand.
void draw_star(BITMAP *dest, const cStar &star, const cStarSizes &sizes);
