#pragma once
#include <allegro.h>
#include "game/cKiwi.h"
#include "game/cPlayer.h"
#include "game/input.h"
#include "game/sounds.h"

// A line of text on the playfield.
struct cTextLine {
    int x, y, colour;
    const char *text;
};

// The race: two horses, eight kiwis, the touches between them, the steering, the finish line, the winner screen and the restart.
class cHorseKiwiCol {
public:
    cKiwi kiwis[8];
    cPlayer players[2];
    bool blueWins;
    bool redWins;
    bool restart;

    void create();
    // One tick with the steering keys and ENTER as the keyboard has them,
    // playing the sounds it asks for.
    void run(SAMPLE *kiwiSound, SAMPLE *winSound);
    // One tick with the controls as the input record has them; gives the
    // sounds it asks for.
    cTickSounds step(const cInput &input);
    void draw(BITMAP *dest, BITMAP *kiwiPicture, BITMAP *bluePicture, BITMAP *redPicture,
              FONT *font) const;
};

// The winner screen's lines in the order they are drawn (none while the race
// runs on); gives how many there are.
int winner_lines(const cHorseKiwiCol &race, cTextLine lines[4]);

// Whether the next step of this race gives the horse (0 blue, 1 red) the push
// of a kiwi: the step tests the touches first, on the places it starts from.
bool takes_kiwi(const cHorseKiwiCol &race, int horse);
