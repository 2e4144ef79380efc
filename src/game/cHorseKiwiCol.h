#pragma once
#include <allegro.h>
#include "game/cKiwi.h"
#include "game/cPlayer.h"
#include "game/input.h"

// The race: two horses, eight kiwis, the touches between them, the steering, the finish line, the winner screen and the restart.
class cHorseKiwiCol {
public:
    cKiwi kiwis[8];
    cPlayer players[2];
    bool blueWins;
    bool redWins;
    bool restart;

    void create();
    // One tick with the steering keys and ENTER as the keyboard has them.
    void run(SAMPLE *kiwiSound, SAMPLE *winSound);
    // One tick with the controls as the input record has them.
    void step(const cInput &input, SAMPLE *kiwiSound, SAMPLE *winSound);
    void draw(BITMAP *dest, BITMAP *kiwiPicture, BITMAP *bluePicture, BITMAP *redPicture,
              FONT *font) const;
};
