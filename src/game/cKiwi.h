#pragma once
#include <allegro.h>
#include <cstdint>

// One of the eight kiwis that fly right to left through the race, spinning.
class cKiwi {
public:
    int32_t x;
    int32_t y;
    fixed angle;
    bool hit;

    void create();
    void run();
    void draw(BITMAP *dest, BITMAP *picture) const;
};
