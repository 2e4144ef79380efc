#include "game/cPlayer.h"

void cPlayer::create() {
    maxYSpeed = 110;
    x = 100;
    y = 0;
    ySpeed = 0;
    xSpeed = 0;
}

void cPlayer::run() {
    x += xSpeed;

    // The bounds are tested before the move, so a horse may end a tick outside
    // them and is put back on its next run.
    if (y < 0) {
        y = 1;
        ySpeed = -ySpeed;
    }
    if (y > 921) {
        y = 920;
        ySpeed = -ySpeed;
    }

    // No lower bound on maxYSpeed: at 0 or below these two together force the
    // speed to -maxYSpeed, and the horse sinks.
    if (ySpeed > maxYSpeed) ySpeed = maxYSpeed;
    if (ySpeed < -maxYSpeed) ySpeed = -maxYSpeed;

    // Friction of one pixel per tick on each axis.
    if (ySpeed > 0) ySpeed -= 1;
    if (ySpeed < 0) ySpeed += 1;
    if (xSpeed > 0) xSpeed -= 1;
    if (xSpeed < 0) xSpeed += 1;

    y += ySpeed;
}

void cPlayer::draw(BITMAP *dest, BITMAP *picture) const {
    draw_sprite(dest, picture, x, y);
}
