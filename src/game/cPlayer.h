#pragma once
#include <allegro.h>
#include <cstdint>

// One racing horse. It only moves forward by the speed kiwis give it; the
// player steers it by its vertical speed, and it bounces off the top and bottom.
class cPlayer {
public:
    int32_t x;
    int32_t y;
    int32_t ySpeed;
    int32_t xSpeed;
    int32_t maxYSpeed;

    void create();
    void run();
    void draw(BITMAP *dest, BITMAP *picture) const;
};
