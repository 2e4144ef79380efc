#pragma once
// A session of races, kept beside the game's state and outside the rules: who
// steers which horse, and how many races each horse has won.
#include "game/computer.h"
#include "game/game_state.h"
#include "game/input.h"

struct cMatch {
    int enterComputerHorse;  // the computer's horse when ENTER starts the race: 0, 1, or -1 none
    int computerHorse;       // the computer's horse once the race has started, or -1: two players
    int wins[2];             // races won by the blue and the red horse
    int level;               // the computer's level, kLevelEasy .. kLevelHardest
    int streak;              // races the player has won in a row at this level
    int raceTicks;           // ticks since the race under way started; -1 none under way
    cComputer computer;
    cInput fed;              // the record the rules took on the last step, the computer's keys in it

    void create(int enterComputerHorse, int level = kLevelNormal);

    // One tick of the game. While the title waits for ENTER, the one-player
    // key starts the race as ENTER does, with the computer on the red horse
    // (or the one ENTER gives it); from then on the computer steers its horse
    // in every race. Then the state's step, and a win counted.
    // On a winner's screen that offers the next level, the one-player key
    // takes it and starts the next race. Gives the sounds the tick asks for.
    cTickSounds step(cGameState &state, cInput input);

    // After two wins in a row against the computer, below its top level, the
    // winner's screen offers the next one; it never changes by itself.
    bool offers_next_level() const;
};

// The horse that the next step of this state makes the winner (0 blue, 1 red),
// or -1. Read before the step, since a win and a restart can fall on one tick.
int winner_of_step(const cGameState &state);
