#include "frame/star_sizes.h"

void draw_star(BITMAP *dest, const cStar &star, const cStarSizes &sizes) {
    const int speed = star.speed;
    if (speed >= 1 && speed <= cStarSizes::kMax && sizes.at[speed])
        draw_rle_sprite(dest, sizes.at[speed], star.x, star.y);
    else
        stretch_sprite(dest, sizes.picture, star.x, star.y, speed, speed);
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
