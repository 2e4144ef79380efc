// A kept race played back: it opens at the first race with the title music
// started once, SPACE and P hold it, N and B jump between the races' starts
// (the state then as a straight run has it), and the corner says which race
// and who rode.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/replay_view.h"
#include "game/computer.h"
#include "replay/evaluation.h"
#include "sound_spy.h"

namespace {

// A session of three races, the computer at HARD on both horses, ENTER a
// second after each win; kept as the recorder keeps it, red's seat the computer's.
const cReplay &three_races() {
    static cReplay r;
    if (!r.bits.empty()) return r;
    r.header.seats[1] = kSeatComputer;
    r.header.level = kLevelHard + 1;
    static cGameState s;
    s.create(r.header.seed);
    cDriver drivers[2] = {computer_at(kLevelHard)(0, 1), computer_at(kLevelHard)(1, 1)};
    int races = 0, sinceWin = 0;
    while (races < 3) {
        cInput in = {};
        if (!s.title.playing) in.enter = s.title.introTicks > 199;
        else if (s.race.blueWins || s.race.redWins) in.enter = ++sinceWin == 60;
        else
            for (cDriver &d : drivers) d(s, in);
        const bool racing = s.title.playing && !s.race.blueWins && !s.race.redWins;
        r.bits.push_back(replay_bits(in));
        (void)s.step(in);
        if (racing && (s.race.blueWins || s.race.redWins)) races++, sinceWin = 0;
    }
    for (int i = 0; i < 30; i++) r.bits.push_back(0);  // the third winner's screen a while
    return r;
}

// The state after the first n records, as a straight run has it.
uint64_t hash_after(const cReplay &r, size_t n) {
    static cGameState s;
    s.create(r.header.seed);
    for (size_t i = 0; i < n; i++) (void)s.step(replay_input(r.bits[i]));
    return s.hash();
}

struct Samples {
    SAMPLE *music = create_sample(8, 0, 22050, 8), *kiwi = create_sample(8, 0, 22050, 8),
           *win = create_sample(8, 0, 22050, 8);
    ~Samples() {
        for (SAMPLE *s : {music, kiwi, win}) destroy_sample(s);
    }
    int times(const SAMPLE *which) const {
        return int(std::count_if(played_samples().begin(), played_samples().end(),
                                 [&](const PlayedSample &p) { return p.sample == which; }));
    }
};

// One tick with these keys down (and every other key up).
void tick_with(cReplayTicks &ticks, std::initializer_list<int> down) {
    for (int k : {KEY_SPACE, KEY_P, KEY_N, KEY_B, KEY_RIGHT}) key[k] = 0;
    for (int k : down) key[k] = 1;
    ticks.tick(cInput{});
    for (int k : down) key[k] = 0;
}

TEST(ReplayView, OpensAtTheFirstRaceWithTheMusicStartedOnce) {
    const cReplay &r = three_races();
    Samples sm;
    static cGameState state;
    played_samples().clear();
    cReplayTicks ticks(state, r, {sm.music, sm.kiwi, sm.win});
    ASSERT_EQ(ticks.race_starts().size(), 3u);
    EXPECT_EQ(ticks.race_showing(), 0);
    EXPECT_EQ(ticks.ticks_played(), ticks.race_starts()[0]);
    EXPECT_TRUE(state.title.playing);
    EXPECT_EQ(state.hash(), hash_after(r, ticks.race_starts()[0]));
    EXPECT_EQ(sm.times(sm.music), 1) << "the title's ticks run unheard but for the music";
    EXPECT_EQ(played_samples().size(), 1u);

    // Chosen on the title, where the music loops already: not again.
    played_samples().clear();
    cReplayTicks again(state, r, {sm.music, sm.kiwi, sm.win}, true);
    EXPECT_TRUE(played_samples().empty());
}

TEST(ReplayView, KeysHoldAndJumpBetweenRaces) {
    const cReplay &r = three_races();
    Samples sm;
    static cGameState state;
    cReplayTicks ticks(state, r, {sm.music, sm.kiwi, sm.win});
    const std::vector<size_t> starts = ticks.race_starts();
    struct Press {
        std::initializer_list<int> keys;
        size_t ticksAfter;  // where the replay stands after that tick
        bool held;
    };
    const Press presses[] = {
        {{}, starts[0] + 1, false},                // plays on
        {{KEY_RIGHT}, starts[0] + 5, false},       // four at a time
        {{KEY_SPACE}, starts[0] + 5, true},        // held still
        {{}, starts[0] + 5, true},
        {{KEY_SPACE}, starts[0] + 6, false},       // and let go
        {{KEY_P}, starts[0] + 6, true},            // P as SPACE
        {{KEY_N}, starts[1], true},                // the next race's start, still held
        {{KEY_P}, starts[1] + 1, false},
        {{KEY_N}, starts[2] + 1, false},
        {{}, starts[2] + 2, false},
        {{KEY_N}, starts[2] + 3, false},           // no race after the last: plays on
        {{KEY_B}, starts[1] + 1, false},           // the race before
        {{}, starts[1] + 2, false},
        {{KEY_B}, starts[0] + 1, false},
        {{}, starts[0] + 2, false},
        {{KEY_B}, starts[0] + 1, false},           // the first race's start again
    };
    for (const Press &p : presses) {
        const size_t at = ticks.ticks_played();
        tick_with(ticks, p.keys);
        SCOPED_TRACE("from tick " + std::to_string(at));
        EXPECT_EQ(ticks.ticks_played(), p.ticksAfter);
        EXPECT_EQ(ticks.held(), p.held);
    }
    EXPECT_EQ(state.hash(), hash_after(r, ticks.ticks_played())) << "a jump back runs the records again";

    // A key held down counts once.
    tick_with(ticks, {KEY_N});
    key[KEY_N] = 1;
    ticks.tick(cInput{});
    key[KEY_N] = 0;
    EXPECT_EQ(ticks.race_showing(), 1);
}

TEST(ReplayView, TheCornerSaysWhichRaceAndWhoRode) {
    const cReplay &r = three_races();
    Samples sm;
    static cGameState state;
    cReplayTicks ticks(state, r, {sm.music, sm.kiwi, sm.win});
    tick_with(ticks, {});
    tick_with(ticks, {KEY_N});
    cScreenOverlay overlay;
    ticks.over_the_race(overlay);
    ASSERT_EQ(overlay.cornerLines, 2);
    EXPECT_STREQ(overlay.corner[0], "REPLAY  RACE 2 OF 3");
    EXPECT_STREQ(overlay.corner[1], "BLUE: PLAYER  RED: COMPUTER, HARD");

    cReplayHeader h;
    h.seats[0] = kSeatPeer;
    EXPECT_EQ(replay_riders(h), "BLUE: NETWORK PLAYER  RED: PLAYER");
}

}  // namespace
