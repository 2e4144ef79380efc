#pragma once
#include <allegro.h>
#include <cstdint>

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

// One star of the scrolling backdrop: its speed is also its size, so big stars
// pass quickly and small ones slowly.
class cStar {
public:
    int32_t x;
    int32_t y;
    int32_t speed;

    void create();
    void run();
    void draw(BITMAP *dest, BITMAP *picture);
    // The same pixels, from the sizes made beforehand.
    void draw(BITMAP *dest, const cStarSizes &sizes);
};
