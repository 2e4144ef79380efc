#include "backdrop/cStar.h"

#include <cstdlib>

void cStar::create() {
    x = rand() % 1919 + 1;
    y = rand() % 1079;
    speed = rand() % 28 + 4;
}

void cStar::run() {
    x -= speed;
    // The respawn test comes after the move, so no star is ever drawn left of -64;
    // a new one waits at 1920, just off the right edge, and enters on the next tick.
    if (x < -64) {
        x = 1920;
        y = rand() % 1079 + 1;
        speed = rand() % 28 + 4;
    }
}

void cStar::draw(BITMAP *dest, BITMAP *picture) {
    stretch_sprite(dest, picture, x, y, speed, speed);
}

void cStar::draw(BITMAP *dest, const cStarSizes &sizes) {
    if (speed >= 1 && speed <= cStarSizes::kMax && sizes.at[speed])
        draw_rle_sprite(dest, sizes.at[speed], x, y);
    else
        draw(dest, sizes.picture);
}

bool cStarSizes::make(BITMAP *starPicture) {
    picture = starPicture;
    for (int size = 1; size <= kMax; size++) {
        // The library's own masked stretch onto the mask colour: the same
        // mapping of pixels as drawing it at this size.
        BITMAP *b = create_bitmap(size, size);
        if (!b) return false;
        clear_to_color(b, bitmap_mask_color(b));
        stretch_sprite(b, picture, 0, 0, size, size);
        at[size] = get_rle_sprite(b);
        destroy_bitmap(b);
        if (!at[size]) return false;
    }
    return true;
}
