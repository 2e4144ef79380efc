#include "game/cKiwi.h"

#include "game/random.h"

void cKiwi::create() {
    angle = itofix(game_rand() % 254 + 1);
    hit = false;
    x = game_rand() % 1919 + 1921;  // off the playfield to the right
    y = game_rand() % 1079 + 1;
}

void cKiwi::run() {
    // A touched kiwi re-enters scattered off the right edge...
    if (hit) {
        x = game_rand() % 1919 + 1921;
        y = game_rand() % 1079 + 1;
        hit = false;
        angle = itofix(game_rand() % 254 + 1);
    }
    // ...a missed one comes straight back at the right edge.
    if (x < -128) {
        x = 1920;
        y = game_rand() % 1079 + 1;
        angle = itofix(game_rand() % 254 + 1);
    }
    angle += itofix(1);
    x -= 24;
}

void cKiwi::draw(BITMAP *dest, BITMAP *picture) const {
    rotate_sprite(dest, picture, x, y, angle);
}
