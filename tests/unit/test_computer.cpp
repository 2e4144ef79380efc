// The computer player: what it reacts to and when, what it leaves alone, and
// how it does in seeded races against scripted players and itself.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "game/random.h"
#include "game/computer.h"
#include "replay/evaluation.h"

namespace {

// A race under way with every kiwi far off to the right but one, and the
// computer's horse standing still at the height given.
std::unique_ptr<cGameState> race_with_one_kiwi(int horse, int horseY, int kiwiX, int kiwiY) {
    auto s = std::make_unique<cGameState>();
    s->create();
    s->title.playing = true;
    s->title.introTicks = 200;
    for (cKiwi &k : s->race.kiwis) k.x = 4000;
    s->race.kiwis[3].x = kiwiX;
    s->race.kiwis[3].y = kiwiY;
    cPlayer &p = s->race.players[horse];
    p.x = 100;
    p.y = horseY;
    p.ySpeed = 0;
    return s;
}

struct Pressed {
    bool up, down;
};

// What the computer presses on the given tick of seeing the same state again and again.
Pressed pressed_on(int tick, const cGameState &state, int horse) {
    cComputer c;
    c.create(horse);
    cInput in = {};
    for (int t = 1; t <= tick; t++) {
        in = {};
        c.steer(state, in);
        EXPECT_FALSE(in.up[1 - horse] || in.down[1 - horse]) << "it pressed the other horse's keys";
    }
    return {in.up[horse], in.down[horse]};
}

TEST(Computer, ReactsAfterItsDelayToKiwisOnThePlayfieldOnly) {
    struct Case {
        const char *what;
        int horse, horseY, kiwiX, kiwiY;
        Pressed keys;
    };
    const Case cases[] = {
        {"a kiwi below", 0, 100, 1500, 700, {false, true}},
        {"a kiwi above", 1, 800, 1500, 100, {true, false}},
        {"a kiwi at its height", 0, 400, 1500, 330, {false, false}},
        {"a kiwi not on the playfield yet", 0, 100, 1920, 700, {false, false}},
        {"a kiwi gone past", 1, 800, -70, 100, {false, false}},
        {"a kiwi below every row a horse reaches", 0, 100, 1500, 1000, {false, false}},
    };
    for (const Case &c : cases) {
        const auto state = race_with_one_kiwi(c.horse, c.horseY, c.kiwiX, c.kiwiY);
        for (int tick = 1; tick <= kComputerDelay; tick++) {
            const Pressed p = pressed_on(tick, *state, c.horse);
            EXPECT_FALSE(p.up || p.down) << c.what << ": pressed on tick " << tick << ", before it could react";
        }
        const Pressed p = pressed_on(kComputerDelay + 1, *state, c.horse);
        EXPECT_EQ(p.up, c.keys.up) << c.what;
        EXPECT_EQ(p.down, c.keys.down) << c.what;
    }
}

TEST(Computer, PressesNothingOnTheTitleOrTheWinnerScreen) {
    auto state = race_with_one_kiwi(1, 100, 1500, 700);
    state->title.playing = false;
    EXPECT_FALSE(pressed_on(40, *state, 1).down);
    state->title.playing = true;
    state->race.blueWins = true;
    EXPECT_FALSE(pressed_on(40, *state, 1).down);
    state->race.blueWins = false;
    EXPECT_TRUE(pressed_on(40, *state, 1).down);  // the fixture itself is one it steers in
}

// The kiwis' sequence is the rules' own: the computer takes nothing from game_rand().
TEST(Computer, DrawsNoRandomNumbers) {
    game_srand(99);
    const int first = game_rand();
    game_srand(99);
    auto state = std::make_unique<cGameState>();
    state->create(5);
    cComputer blue, red;
    blue.create(0);
    red.create(1);
    for (int tick = 1; tick <= 3000; tick++) {
        cInput in = {};
        in.enter = tick == 201;
        blue.steer(*state, in);
        red.steer(*state, in);
        (void)state->step(in);
    }
    EXPECT_GT(state->race.players[0].x + state->race.players[1].x, 400) << "no kiwi was taken";
    EXPECT_EQ(game_rand(), first);
}

// 200 seeded races for each pairing; the figures are printed for the notes.
TEST(Computer, WinsAgainstAnIdleHorseIsEvenWithItselfAndCanBeBeaten) {
    const int races = 200;
    const cEvaluation idleBlue = evaluate(races, idle_driver, computer_driver);
    const cEvaluation idleRed = evaluate(races, computer_driver, idle_driver);
    const cEvaluation itself = evaluate(races, computer_driver, computer_driver);
    const cEvaluation greedy = evaluate(races, greedy_driver, computer_driver);
    for (const cEvaluation *e : {&idleBlue, &idleRed, &itself, &greedy}) {
        EXPECT_EQ(e->unfinished, 0);
        std::printf("blue %d, red %d of %d; median %.1f s, longest %.1f s\n", e->wins[0], e->wins[1],
                    e->races, e->medianSeconds, e->longestSeconds);
    }
    EXPECT_EQ(idleBlue.wins[1], races);
    EXPECT_EQ(idleRed.wins[0], races);
    EXPECT_GE(itself.wins[0], races * 40 / 100);
    EXPECT_GE(itself.wins[1], races * 40 / 100);
    // A player with no reaction time who always goes for the nearest kiwi
    // beats it often, but not always.
    EXPECT_GE(greedy.wins[0], races / 5);
    EXPECT_GE(greedy.wins[1], races / 5);
}

}  // namespace
