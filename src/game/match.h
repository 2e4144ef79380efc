#pragma once
// A session of races, kept beside the game's state and outside the rules: who
// steers which horse, and how many races each horse has won.
#include "game/computer.h"
#include "game/game_state.h"
#include "game/input.h"

struct cMatch {
    int enterComputerHorse;  // the computer's horse when ENTER starts the race: 0, 1, or -1 none
    int computerHorse;       // the computer's horse once the race has started, or -1: two players
    int wins[2];             // races won by the blue and the red horse, in the match under way
    int firstTo;             // the horse first to this many wins takes the match; 0: endless
    int level;               // the computer's level, kLevelEasy .. kLevelHardest
    int streak;              // races the player has won in a row at this level
    int raceTicks;           // ticks since the race under way started; -1 none under way
    cComputer computer;
    cInput fed;              // the record the rules took on the last step, the computer's keys in it

    void create(int enterComputerHorse, int level = kLevelNormal, int firstTo = 0);

    // One tick of the game. While the title waits for ENTER, the one-player
    // key starts the race as ENTER does, with the computer on the red horse
    // (or the one ENTER gives it); from then on the computer steers its horse
    // in every race. Then the state's step, and a win counted.
    // On a winner's screen that offers the next level, the one-player key
    // takes it and starts the next race. Back at the title the session starts
    // afresh: no computer until 1 (or ENTER) says so, the score 0-0.
    // Gives the sounds the tick asks for.
    cTickSounds step(cGameState &state, cInput input);

    // After two wins in a row against the computer, below its top level, the
    // winner's screen offers the next one; it never changes by itself.
    bool offers_next_level() const;
};

// A match's length: ENDLESS, FIRST TO 3, FIRST TO 5, as the wins a horse needs.
constexpr int kMatchLengths[3] = {0, 3, 5};

// Whether a horse has the match's wins: the match is taken.
bool match_won(const int wins[2], int firstTo);

// The score after one step: the race won on it counted (the winner as
// winner_of_step gave it before the step); a new match at 0-0 once a race
// runs after the match's last win, and a fresh score back at the title
// (wasPlaying: the race had started before the step).
void count_score(int wins[2], int firstTo, int winner, bool wasPlaying, const cGameState &after);

// The winner's screen's line for a match taken, the winner's wins first:
// "BLUE TAKES THE MATCH 3-1", "YOU TAKE THE MATCH 3-2", "THE COMPUTER TAKES
// THE MATCH" (computerHorse -1: two players); empty while no match is taken.
void match_words(const int wins[2], int firstTo, int computerHorse, char (&out)[48]);

// The horse that the next step of this state makes the winner (0 blue, 1 red),
// or -1. Read before the step, since a win and a restart can fall on one tick.
int winner_of_step(const cGameState &state);
