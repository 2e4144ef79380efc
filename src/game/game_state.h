#pragma once
// The whole state of a game as one value: the title flow, the race, the stars
// and where the random sequence stands. It can be copied (a saved tick),
// compared and hashed, and stepped one tick by one input record.
#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cHorseKiwiCol.h"
#include "game/cStar.h"
#include "game/cTitle.h"
#include "game/input.h"
#include "game/playfield.h"
#include "game/random.h"

// A touch shows at the horse that took the kiwi for this many ticks.
constexpr int kTouchShowTicks = 12;

struct cGameState {
    cTitle title;
    cHorseKiwiCol race;
    cStar stars[kStarCount];
    cRandomTable random;
    // Ticks since each horse last took a kiwi, kTouchShowTicks once that is
    // too long ago to show. What the frame draws of the touches, kept here
    // and not in the rules. It follows from the fields before it, so the
    // hash leaves it out: races kept before it came still check.
    int32_t touchAge[2];

    // The start of a game: the kiwis take their random draws before the
    // stars, from the unseeded sequence (or the seed given).
    void create(unsigned seed = 1);

    // One tick: the title step, the race once it has started, the stars.
    // The way back (input.back, once the race has started) takes the title
    // step's and the race's place: the title again, with a fresh race.
    // Gives the sounds the tick asks for.
    cTickSounds step(const cInput &input);

    // A hash of every field, the random table included.
    uint64_t hash() const;
};

// No race runs: the title, or a winner shown until ENTER starts the next.
inline bool between_races(const cGameState &s) { return !s.title.playing || s.race.blueWins || s.race.redWins; }

bool operator==(const cGameState &a, const cGameState &b);

// The state as bytes, for a match that goes on in another game: every field
// as four bytes, little-endian, in the order the hash takes them.
constexpr size_t kStateFields = 4 + 8 * 4 + 2 * 5 + 3 + kStarCount * 3 + 31 + 2 + 2;
constexpr size_t kStateBytes = kStateFields * 4;
void state_to_bytes(const cGameState &s, std::vector<uint8_t> &out);
// The state the bytes hold. False, with what is wrong, when they are not a
// state the rules keep: another size, a flag neither 0 nor 1, an index off
// the random table, a place, speed or turn far beyond any the rules reach
// (which would overflow the rules' sums or draw for ever); s is then as it was.
bool state_from_bytes(const uint8_t *data, size_t size, cGameState &s, std::string &problem);
inline bool operator!=(const cGameState &a, const cGameState &b) { return !(a == b); }
