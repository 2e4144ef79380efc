#pragma once
// Headless races between the computer and scripted riders, for the computer's
// evaluation (the tool and its test). The races run the real rules, the whole
// game state, from a seed each.
#include <functional>
#include <vector>

#include "game/game_state.h"
#include "game/input.h"

// A player of the evaluation: it sets its horse's keys in the tick's record.
// Made anew for every race from the horse it rides and the race's seed.
using cDriver = std::function<void(const cGameState &state, cInput &input)>;
using cDriverMaker = std::function<cDriver(int horse, unsigned seed)>;

// Presses nothing.
cDriver idle_driver(int horse, unsigned seed);
// The computer player at a level (EASY .. HARDEST), reaction time and all.
cDriverMaker computer_at(int level);

struct cRaceResult {
    int winner;  // 0 blue, 1 red, -1 when the race was not over within the limit
    int ticks;   // from ENTER to the win
};

// The game from its start with the seed given: the intro, ENTER on the first
// title tick, then the race until a horse wins or limit ticks pass.
cRaceResult run_race(unsigned seed, const cDriverMaker &blue, const cDriverMaker &red, int limit);

struct cEvaluation {
    int races = 0;
    int wins[2] = {0, 0};  // blue, red
    int unfinished = 0;
    double medianSeconds = 0, longestSeconds = 0;
};

// Races with seeds first .. first + races - 1, shared among up to workers
// processes (the rules' random sequence is the C library's, one a process).
cEvaluation evaluate(int races, const cDriverMaker &blue, const cDriverMaker &red, int workers = 1,
                     unsigned first = 1);
