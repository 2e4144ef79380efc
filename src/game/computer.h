#pragma once
// The computer player: it steers one horse through the input record, as a
// player at the keys would. It sees only what is on the playfield, and sees it
// late, by a player's reaction time; it holds a key down as long as a finger
// does; it aims a little off, anew for every kiwi it goes for. Its four levels
// differ in how late it sees, how far off it aims, and how far it plans: the
// two lower ones go for the kiwi they can have first, the two upper ones also
// weigh every kiwi in sight for the pushes that follow and the kiwis they take
// from the other horse. Its chances come from a small generator of its own,
// seeded for every race from the race's state, so it plays each race
// differently, a replay plays it the same, and the rules' random sequence is
// left alone.
#include <cstdint>

#include "game/game_state.h"
#include "game/input.h"

constexpr int kLevelEasy = 0, kLevelNormal = 1, kLevelHard = 2, kLevelHardest = 3, kLevelCount = 4;

// "EASY", "NORMAL", "HARD", "HARDEST"; level_from_name takes them in any case
// and gives -1 for anything else.
const char *level_name(int level);
int level_from_name(const char *name);

// A finger on the up and down keys, as the computer moves it.
struct cHand {
    int key, keyTicks;  // -1 up, 0 none, 1 down, and for how long
    int lastKey, upTicks;  // the key let go last and how long it has been up
    // The key for this tick, bringing the horse to stop near the aim.
    int press(const cPlayer &me, int aim, int hold);
};

class cComputer {
public:
    int horse;  // 0 the blue one, 1 the red one
    int level;  // kLevelEasy .. kLevelHardest

    void create(int horse, int level);
    // Sets its horse's up and down in the record, from what it has seen.
    void steer(const cGameState &state, cInput &input);

    // The longest it ever sees late, in ticks.
    static constexpr int kMemory = 48;

    // What the playfield shows of one tick: the kiwis on it and both horses.
    struct cSight {
        struct cSeenKiwi {
            int x, y;
            bool shown;  // false: off the playfield, not seen
        } kiwis[8];
        cPlayer horses[2];
    };

private:
    cSight seen[kMemory];       // the last ticks, the newest at (tick - 1) % kMemory
    int8_t pressed[kMemory];    // its key on each of those ticks: -1 up, 0 none, 1 down
    int tick;
    bool racing;
    uint64_t dice;
    int late;                   // ticks late it sees, drawn for every kiwi it goes for
    int target, targetY;        // the kiwi it goes for (-1 none) and its row when chosen
    int then;                   // the kiwi it means to go for after that one, or -1
    int aimOff;                 // its eye's error for this kiwi
    int sinceChoice;
    cHand hand;

    uint32_t roll();
    int between(int lo, int hi);
    void start_race(const cGameState &state);
    void choose(const cSight &now, bool keepIfAsGood);
};
