#include "game/cStar.h"

#include "game/random.h"

void cStar::create() {
    x = game_rand() % 1919 + 1;
    y = game_rand() % 1079;
    speed = game_rand() % 28 + 4;
}

void cStar::run() {
    x -= speed;
    // The respawn test comes after the move, so no star is ever drawn left of -64;
    // a new one waits at 1920, just off the right edge, and enters on the next tick.
    if (x < -64) {
        x = 1920;
        y = game_rand() % 1079 + 1;
        speed = game_rand() % 28 + 4;
    }
}

void cStar::draw(BITMAP *dest, BITMAP *picture) const {
    stretch_sprite(dest, picture, x, y, speed, speed);
}
