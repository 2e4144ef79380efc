#pragma once
#include <allegro.h>
#include <cstdint>

// One star of the scrolling backdrop: its speed is also its size, so big stars
// pass quickly and small ones slowly.
class cStar {
public:
    int32_t x;
    int32_t y;
    int32_t speed;

    void create();
    void run();
    void draw(BITMAP *dest, BITMAP *picture) const;
};
