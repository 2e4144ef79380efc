#pragma once
// The computer player: it steers one horse through the input record, as a
// player at the keys would, with a player's reaction time. It sees only what
// is on the playfield now, keeps what it has decided to press, and draws no
// random numbers, so a race with it plays the same way every time.
#include "game/game_state.h"
#include "game/input.h"

// Ticks between seeing the playfield and the keys it decides on going down:
// a fifth of a second, about a player's reaction.
constexpr int kComputerDelay = 12;

class cComputer {
public:
    int horse;  // 0 the blue one, 1 the red one

    void create(int horse);
    // Sets its horse's up and down in the record to what it decided
    // kComputerDelay ticks ago, and decides the keys for kComputerDelay ticks
    // on from the playfield as it is now.
    void steer(const cGameState &state, cInput &input);

private:
    struct cKeys {
        bool up, down;
    };
    cKeys pending[kComputerDelay];  // the keys it will press, the next one at pending[next]
    int next;

    cKeys decide(const cGameState &state) const;
};

// Steers a horse one tick towards the height aimed at: the keys that bring a
// horse with the given speed and steering bound, standing at y, to aim.
void steer_towards(int y, int ySpeed, int maxYSpeed, int aim, bool &up, bool &down);

// The height a horse aims at: of the kiwis on the playfield still lead ticks
// or more away from it, the one it can reach first, leaving those nearer the
// rival's height (when a rival is given) to the rival unless there is no
// other; failing that the nearest such kiwi; its own height when there is none.
// Shared by the computer and the scripted players of its evaluation.
int choose_aim(const cHorseKiwiCol &race, const cPlayer &horse, const cPlayer *rival, int lead);
