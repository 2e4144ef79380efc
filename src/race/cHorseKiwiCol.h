#pragma once
#include <allegro.h>
#include "race/cKiwi.h"
#include "race/cPlayer.h"

// The race: two horses, eight kiwis, the touches between them, the steering
// keys, the finish line, the winner screen and the restart.
class cHorseKiwiCol {
public:
    cKiwi kiwis[8];
    cPlayer players[2];
    bool blueWins;
    bool redWins;
    bool restart;

    void create();
    void run(SAMPLE *kiwiSound, SAMPLE *winSound);
    void draw(BITMAP *dest, BITMAP *kiwiPicture, BITMAP *bluePicture, BITMAP *redPicture,
              FONT *font);
};
