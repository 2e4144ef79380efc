// The computer player: what it sees and when it reacts, its hands, its own
// dice, and how each level does in seeded races against riders written apart
// from it (tests/support/riders.h).
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/computer.h"
#include "game/random.h"
#include "replay/evaluation.h"
#include "riders.h"

namespace {

// A race under way with every kiwi far off to the right but one, and the
// computer's horse standing still at the height given.
std::unique_ptr<cGameState> race_with_one_kiwi(int horse, int horseY, int kiwiX, int kiwiY, unsigned seed = 1) {
    auto s = std::make_unique<cGameState>();
    s->create(seed);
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

// Its keys (-1 up, 0 none, 1 down) on each tick of seeing the same state again and again.
std::vector<int> keys_seeing(const cGameState &state, int horse, int level, int ticks) {
    cComputer c;
    c.create(horse, level);
    std::vector<int> keys;
    for (int t = 0; t < ticks; t++) {
        cInput in = {};
        c.steer(state, in);
        EXPECT_FALSE(in.up[1 - horse] || in.down[1 - horse]) << "it pressed the other horse's keys";
        EXPECT_FALSE(in.up[horse] && in.down[horse]);
        keys.push_back(in.up[horse] ? -1 : in.down[horse] ? 1 : 0);
    }
    return keys;
}

int first_press(const std::vector<int> &keys) {
    for (size_t t = 0; t < keys.size(); t++)
        if (keys[t] != 0) return int(t);
    return -1;
}

// Every level sees a kiwi on the playfield at least 200 ms late (12 ticks)
// and steers towards it; one right of the playfield, gone past, or where no horse
// can touch it, it does not go for.
TEST(Computer, SeesOnlyThePlayfieldAndReactsAPlayersTimeLate) {
    struct Case {
        const char *what;
        int horse, horseY, kiwiX, kiwiY;
        int key;  // the way it goes, 0: it presses nothing
    };
    const Case cases[] = {
        {"a kiwi below", 0, 100, 1500, 700, 1},
        {"a kiwi above", 1, 800, 1500, 100, -1},
        // Too near to be reached in time: with none in reach it heads for
        // the nearest, where the kiwis are, instead of holding its height.
        {"a kiwi out of reach", 0, 100, 900, 800, 1},
        {"a kiwi not on the playfield yet", 0, 100, 1920, 700, 0},
        {"a kiwi gone past", 1, 800, -70, 100, 0},
        {"a kiwi below every row a horse reaches", 0, 100, 1500, 1000, 0},
    };
    for (int level = 0; level < kLevelCount; level++) {
        for (const Case &c : cases) {
            const auto state = race_with_one_kiwi(c.horse, c.horseY, c.kiwiX, c.kiwiY);
            const std::vector<int> keys = keys_seeing(*state, c.horse, level, 60);
            const int first = first_press(keys);
            const char *name = level_name(level);
            if (c.key == 0) {
                EXPECT_EQ(first, -1) << name << ": " << c.what;
                continue;
            }
            EXPECT_GE(first, 12) << name << ": " << c.what << ": pressed before it could have seen the kiwi";
            ASSERT_GE(first, 0) << name << ": " << c.what << ": never pressed";
            EXPECT_EQ(keys[first], c.key) << name << ": " << c.what;
        }
    }
}

// With a kiwi at its height, staying in sight, it keeps its horse near the
// kiwi's rows: the hardest level inside them, the others within their eye's error.
TEST(Computer, StaysInTheRowsOfAKiwiAtItsHeight) {
    for (int level = 0; level < kLevelCount; level++) {
        for (unsigned seed = 1; seed <= 4; seed++) {
            auto s = race_with_one_kiwi(0, 400, 1500, 330, seed);
            cComputer c;
            c.create(0, level);
            for (int t = 0; t < 90; t++) {
                cInput in = {};
                c.steer(*s, in);
                (void)s->race.step(in);
                s->race.kiwis[3].x = 1500;
            }
            const int y = s->race.players[0].y, off = level == kLevelHardest ? 0 : 60;
            EXPECT_TRUE(y > 330 - off && y < 330 + 159 + off) << level_name(level) << " seed " << seed << ": at " << y;
        }
    }
}

TEST(Computer, PressesNothingOnTheTitleOrTheWinnerScreen) {
    struct Case {
        const char *what;
        bool playing, blueWins, redWins;
        bool presses;
    };
    const Case cases[] = {
        {"the title", false, false, false, false},
        {"blue's winner screen", true, true, false, false},
        {"red's winner screen", true, false, true, false},
        {"the race itself, the fixture's own check", true, false, false, true},
    };
    for (int horse : {0, 1})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (horse ? ", red's computer" : ", blue's computer"));
            auto state = race_with_one_kiwi(horse, 100, 1500, 700);
            state->title.playing = c.playing;
            state->race.blueWins = c.blueWins;
            state->race.redWins = c.redWins;
            EXPECT_EQ(first_press(keys_seeing(*state, horse, kLevelHardest, 60)) >= 0, c.presses);
        }
    // Pressing in the race, it lets go the tick the race is won.
    auto state = race_with_one_kiwi(1, 100, 1500, 700);
    cComputer c;
    c.create(1, kLevelHardest);
    bool pressed = false;
    for (int t = 0; t < 60; t++) {
        cInput in = {};
        c.steer(*state, in);
        pressed |= in.up[1] || in.down[1];
    }
    ASSERT_TRUE(pressed);
    state->race.redWins = true;
    for (int t = 0; t < 60; t++) {
        cInput in = {};
        c.steer(*state, in);
        ASSERT_FALSE(in.up[1] || in.down[1]) << "tick " << t << " of red's winner screen";
    }
}

// The kiwis' sequence is the rules' own: the computer takes nothing from game_rand().
TEST(Computer, DrawsNoRandomNumbers) {
    game_srand(99);
    const int first = game_rand();
    game_srand(99);
    auto state = std::make_unique<cGameState>();
    state->create(5);
    cComputer blue, red;
    blue.create(0, kLevelEasy);
    red.create(1, kLevelHardest);
    for (int tick = 1; tick <= 3000; tick++) {
        cInput in = {};
        in.enter = tick == 201;
        blue.steer(*state, in);
        red.steer(*state, in);
        (void)state->step(in);
    }
    const cHorseKiwiCol &race = state->race;
    EXPECT_TRUE(race.blueWins || race.redWins || race.players[0].maxYSpeed + race.players[1].maxYSpeed < 200)
        << "the computers took hardly any kiwi";
    EXPECT_EQ(game_rand(), first);
}

// Its dice are seeded from the race: the same race plays the same, and the
// same playfield in another race (another place in the rules' sequence) is
// played otherwise.
TEST(Computer, ItsChancesFollowTheRace) {
    std::vector<std::vector<int>> seen;
    for (unsigned seed = 1; seed <= 8; seed++) {
        const auto state = race_with_one_kiwi(0, 100, 1500, 500, seed);
        const std::vector<int> keys = keys_seeing(*state, 0, kLevelEasy, 90);
        EXPECT_EQ(keys, keys_seeing(*state, 0, kLevelEasy, 90)) << "seed " << seed << " played two ways";
        seen.push_back(keys);
    }
    int kinds = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        bool repeat = false;
        for (size_t j = 0; j < i; j++) repeat = repeat || seen[j] == seen[i];
        kinds += !repeat;
    }
    EXPECT_GE(kinds, 3) << "eight races, and it went for the kiwi the same way in nearly all";
}

// A whole race of each level against the greedy rider, looked at as a hand:
// every press lasts 80 ms (5 ticks) or more, no key is tapped again sooner
// than a hand can, and the horse does not stand still most of the race.
TEST(Computer, PressesAsAHandDoes) {
    for (int level = 0; level < kLevelCount; level++) {
        auto state = std::make_unique<cGameState>();
        state->create(7);
        cComputer c;
        c.create(1, level);
        const cDriver rider = greedy_rider(0, 7);
        int pressTicks = 0, presses = 0, shortest = 1 << 30, still = 0, racing = 0;
        int last = 0, upSince = 100, lastLetGo = 0;
        int quickest = 1 << 30;  // the shortest time a key was up before it went down again
        for (int tick = 1; tick <= 60 * 60 && !state->race.redWins && !state->race.blueWins; tick++) {
            cInput in = {};
            in.enter = tick == 201;
            rider(*state, in);
            c.steer(*state, in);
            const int key = in.up[1] ? -1 : in.down[1] ? 1 : 0;
            if (key != last) {
                if (last != 0) {
                    shortest = std::min(shortest, pressTicks);
                    lastLetGo = last;
                    upSince = 0;
                }
                if (key != 0) {
                    presses++;
                    if (key == lastLetGo) quickest = std::min(quickest, upSince);
                }
                pressTicks = 0;
            }
            pressTicks++;
            upSince++;
            last = key;
            (void)state->step(in);
            if (state->title.playing) {
                racing++;
                still += state->race.players[1].ySpeed == 0;
            }
        }
        const char *name = level_name(level);
        std::printf("%s: %d presses in %.0f s, shortest %d ticks, standing still %d %% of the race\n", name,
                    presses, racing / 60.0, shortest, 100 * still / std::max(racing, 1));
        EXPECT_GT(presses, 20) << name;
        EXPECT_GE(shortest, 5) << name;
        EXPECT_GE(quickest, 4) << name << ": the same key tapped again after " << quickest << " ticks";
        EXPECT_LE(presses * 60 / std::max(racing, 1), 4) << name << ": more than four presses a second";
        EXPECT_LT(still * 2, racing) << name << ": standing still most of the race";
    }
}

TEST(Computer, LevelsByName) {
    struct Case {
        const char *name;
        int level;
    };
    const Case cases[] = {{"easy", kLevelEasy},     {"NORMAL", kLevelNormal}, {"Hard", kLevelHard},
                          {"hardest", kLevelHardest}, {"harder", -1},          {"", -1},
                          {"har", -1}};
    for (const Case &c : cases) EXPECT_EQ(level_from_name(c.name), c.level) << c.name;
    for (int l = 0; l < kLevelCount; l++) EXPECT_EQ(level_from_name(level_name(l)), l);
}

// One cheap cell a level against a rider that shares no code with it, with
// bounds loose enough to hold from run to run: HARDEST beats the greedy rider
// (about 80 % in the full evaluation), HARD the good player (about 65 %),
// NORMAL and EASY are about even with the average player and the beginner.
// A computer that stood still when no kiwi is in reach, or went for the wrong
// kiwis, falls out of these.
TEST(Computer, EachLevelAgainstItsRider) {
    struct Cell {
        int level;
        const char *rider;
        cDriverMaker maker;
        int races;  // on each horse
        int atLeast, atMost;  // the computer's share of wins, per cent
    };
    const Cell cells[] = {
        {kLevelHardest, "greedy", greedy_rider, 40, 62, 100},
        {kLevelHard, "good", good_rider, 40, 45, 90},
        {kLevelNormal, "average", average_rider, 40, 28, 72},
        {kLevelEasy, "beginner", beginner_rider, 40, 28, 72},
    };
    for (const Cell &c : cells) {
        const cEvaluation asBlue = evaluate(c.races, computer_at(c.level), c.maker, 4);
        const cEvaluation asRed = evaluate(c.races, c.maker, computer_at(c.level), 4);
        const int won = asBlue.wins[0] + asRed.wins[1], all = asBlue.races + asRed.races;
        std::printf("%s against %s: %d of %d\n", level_name(c.level), c.rider, won, all);
        EXPECT_EQ(asBlue.unfinished + asRed.unfinished, 0);
        EXPECT_GE(100 * won, c.atLeast * all) << level_name(c.level) << " against " << c.rider;
        EXPECT_LE(100 * won, c.atMost * all) << level_name(c.level) << " against " << c.rider;
    }
    // And every level wins every race against a horse nobody rides.
    for (int level = 0; level < kLevelCount; level++) {
        const cEvaluation e = evaluate(8, idle_driver, computer_at(level), 4);
        EXPECT_EQ(e.wins[1], 8) << level_name(level);
    }
}

}  // namespace
