#pragma once
// Headless races between scripted players and the computer, for the
// computer's evaluation (the tool and its test).
#include <functional>
#include <vector>

#include "game/game_state.h"
#include "game/input.h"

// A player of the evaluation: it sets its horse's keys in the tick's record.
// Made anew for every race from the horse it rides.
using cDriver = std::function<void(const cGameState &state, cInput &input)>;
using cDriverMaker = std::function<cDriver(int horse)>;

// Presses nothing.
cDriver idle_driver(int horse);
// The computer player, reaction time and all.
cDriver computer_driver(int horse);
// Always steers at the nearest kiwi it can reach, seeing and pressing on the
// same tick: no reaction time.
cDriver greedy_driver(int horse);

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

// Races with seeds 1..races.
cEvaluation evaluate(int races, const cDriverMaker &blue, const cDriverMaker &red);
