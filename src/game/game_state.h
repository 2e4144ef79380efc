#pragma once
// The whole state of a game as one value: the title flow, the race, the stars
// and where the random sequence stands. It can be copied (a saved tick),
// compared and hashed, and stepped one tick by one input record.
#include <allegro.h>

#include <cstdint>

#include "game/cHorseKiwiCol.h"
#include "game/cStar.h"
#include "game/cTitle.h"
#include "game/input.h"
#include "game/playfield.h"
#include "game/random.h"

struct cGameState {
    cTitle title;
    cHorseKiwiCol race;
    cStar stars[kStarCount];
    cRandomTable random;

    // The start of a game: the kiwis take their random draws before the
    // stars, from the unseeded sequence (or the seed given).
    void create(unsigned seed = 1);

    // One tick: the title step, the race once it has started, the stars.
    // Gives the sounds the tick asks for.
    cTickSounds step(const cInput &input);

    // A hash of every field, the random table included.
    uint64_t hash() const;
};

// No race runs: the title, or a winner shown until ENTER starts the next.
inline bool between_races(const cGameState &s) { return !s.title.playing || s.race.blueWins || s.race.redWins; }

bool operator==(const cGameState &a, const cGameState &b);
inline bool operator!=(const cGameState &a, const cGameState &b) { return !(a == b); }
