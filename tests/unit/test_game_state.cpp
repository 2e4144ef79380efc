// The game's state as one value: its own random table gives glibc rand()'s
// very sequence, a copy taken at a tick replays the same ticks from there, and the
// input record steers exactly as the keyboard does.
#include <allegro.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game_state.h"

namespace {

#ifdef __GLIBC__
// rand()'s own numbers from a table of its default size, seeded as srand
// would, on its own: the C library's sequence is left where it was.
std::vector<int> glibc_rand(unsigned seed, int n) {
    static char table[128];
    char *before = initstate(seed, table, sizeof table);
    std::vector<int> out;
    for (int i = 0; i < n; i++) out.push_back(rand());
    setstate(before);
    return out;
}

// The races the game has always played came from glibc's rand(); the
// game's own generator must go on giving that very sequence, whatever the
// C library, from any seed, drawn directly or through a table in use.
TEST(RandomTable, GivesGlibcRandsSequence) {
    for (unsigned seed : {0u, 1u, 7u, 20240611u, 2147483647u, 2147483648u, 4294967295u}) {
        cRandomTable t;
        t.seed(seed);
        std::vector<int> got;
        for (int piece = 0; piece < 4; piece++) {
            {
                cRandomUse use(t);
                for (int i = 0; i < 250; i++) got.push_back(game_rand());
            }
            (void)game_rand();  // the default table drawn from in between
            for (int i = 0; i < 250; i++) got.push_back(t.next());
        }
        EXPECT_EQ(got, glibc_rand(seed, 2000)) << "seed " << seed;
    }
}
#endif

TEST(RandomTable, TheDefaultTableIsSeededAsRandIs) {
    cRandomTable t;
    t.seed(5);
    game_srand(5);
    for (int i = 0; i < 100; i++) ASSERT_EQ(game_rand(), t.next());
    {
        cRandomTable other;
        other.seed(9);
        cRandomUse use(other);
        (void)game_rand();
    }
    EXPECT_EQ(game_rand(), t.next()) << "a table in use leaves the default one where it was";
}

// Keys as the tests script them: steering that changes often, ENTER now and then.
cInput scripted(int tick) {
    cInput in = {};
    in.up[0] = tick % 90 > 60;
    in.down[0] = tick % 90 < 30;
    in.up[1] = tick % 70 < 20;
    in.down[1] = tick % 70 > 50;
    in.enter = tick % 400 == 230;
    return in;
}

struct GameState : testing::Test {
    SAMPLE *music = create_sample(8, 0, 11025, 1), *kiwi = create_sample(8, 0, 11025, 1),
           *win = create_sample(8, 0, 11025, 1);
    void TearDown() override {
        for (SAMPLE *s : {music, kiwi, win}) destroy_sample(s);
    }
};

TEST_F(GameState, ACopyReplaysTheSameTicks) {
    auto live = std::make_unique<cGameState>();
    live->create();
    std::unique_ptr<cGameState> saved;
    std::vector<int> heard, heardAgain;  // the sounds from tick 700 on, with their ticks
    auto note = [](std::vector<int> &to, int tick, const cTickSounds &s) {
        for (int i = 0; i < s.count; i++) to.push_back(tick * 4 + int(s.sounds[i]));
    };
    for (int tick = 1; tick <= 1500; tick++) {
        if (tick == 700) saved = std::make_unique<cGameState>(*live);
        const cTickSounds s = live->step(scripted(tick));
        if (tick >= 700) note(heard, tick, s);
        (void)game_rand();  // someone else drawing in between changes nothing
    }
    EXPECT_TRUE(live->title.playing);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->hash(), live->hash());
    for (int tick = 700; tick <= 1500; tick++) note(heardAgain, tick, saved->step(scripted(tick)));
    EXPECT_TRUE(*saved == *live);
    EXPECT_FALSE(heard.empty()) << "no kiwi taken, no win";
    EXPECT_EQ(heardAgain, heard) << "the same ticks ask for the same sounds";
    EXPECT_EQ(saved->hash(), live->hash());
}

// What waits for the next race (the sound, found again after its server
// went away) waits through the title and the winner screen, and no longer.
TEST_F(GameState, ARaceBeginsFromTheTitleAndAgainAfterAWin) {
    auto s = std::make_unique<cGameState>();
    s->create();
    int begun = 0, tick = 0;
    auto step = [&](bool enter) {
        cInput in = {};
        in.enter = enter;
        const bool waited = between_races(*s);
        s->step(in);
        begun += waited && !between_races(*s);
        tick++;
    };
    while (tick < 400) step(false);  // the intro and the title
    EXPECT_TRUE(between_races(*s));
    EXPECT_EQ(begun, 0);
    step(true);
    EXPECT_FALSE(between_races(*s));
    EXPECT_EQ(begun, 1) << "from the title";
    for (int i = 0; i < 100; i++) step(i % 2 == 0);  // ENTER in a race starts nothing
    EXPECT_EQ(begun, 1);
    s->race.players[1].x = 1921;  // red over the line
    step(false);
    EXPECT_TRUE(s->race.redWins);
    for (int i = 0; i < 30; i++) step(false);
    EXPECT_EQ(begun, 1) << "the winner screen is no race";
    step(true);
    EXPECT_FALSE(between_races(*s));
    EXPECT_EQ(begun, 2) << "the next race after a win";
}

TEST_F(GameState, OneFieldApartHashesApart) {
    cGameState a;
    a.create();
    cGameState b = a;
    EXPECT_EQ(a.hash(), b.hash());
    b.stars[999].y++;
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.hash(), b.hash());
    b = a;
    b.random.numbers[5]++;
    EXPECT_NE(a.hash(), b.hash());
    b = a;
    b.random.front++;
    EXPECT_NE(a.hash(), b.hash());
}

// The record and the keyboard are two ways in to the same rules: the same
// ticks with the same keys give the same race, field for field.
TEST_F(GameState, TheRecordSteersAsTheKeyboardDoes) {
    auto byRecord = std::make_unique<cGameState>();
    byRecord->create(3);
    game_srand(3);
    cTitle title;
    title.create();
    auto race = std::make_unique<cHorseKiwiCol>();
    race->create();
    auto stars = std::make_unique<cStar[]>(kStarCount);
    for (int i = 0; i < kStarCount; i++) stars[i].create();

    for (int tick = 1; tick <= 1200; tick++) {
        const cInput in = scripted(tick);
        if (tick == 900) byRecord->race.players[0].x = race->players[0].x = 1921;
        (void)byRecord->step(in);
        key[KEY_W] = in.up[0];
        key[KEY_S] = in.down[0];
        key[KEY_UP] = in.up[1];
        key[KEY_DOWN] = in.down[1];
        key[KEY_ENTER] = in.enter;
        title.run(music);
        if (title.playing) race->run(kiwi, win);
        for (int i = 0; i < kStarCount; i++) stars[i].run();
        ASSERT_EQ(std::memcmp(&byRecord->race, race.get(), sizeof *race), 0) << "tick " << tick;
    }
    for (int code : {KEY_W, KEY_S, KEY_UP, KEY_DOWN, KEY_ENTER}) key[code] = 0;
    for (int i = 0; i < kStarCount; i++) ASSERT_EQ(byRecord->stars[i].x, stars[i].x);
}

// A state sent to another game and read back there is the same value and
// steps the same, tick for tick, sounds and all.
TEST(GameStateBytes, AStateReadBackStepsAsTheOneSent) {
    auto sent = std::make_unique<cGameState>();
    sent->create(7);
    for (int tick = 1; tick <= 700; tick++) (void)sent->step(scripted(tick));
    ASSERT_TRUE(sent->title.playing) << "the race is on";
    std::vector<uint8_t> bytes;
    state_to_bytes(*sent, bytes);
    ASSERT_EQ(bytes.size(), kStateBytes);
    auto read = std::make_unique<cGameState>();
    read->create(99);  // any state before: every field is written over
    std::string problem;
    ASSERT_TRUE(state_from_bytes(bytes.data(), bytes.size(), *read, problem)) << problem;
    EXPECT_TRUE(*read == *sent);
    for (int tick = 701; tick <= 1100; tick++) {
        const cTickSounds a = sent->step(scripted(tick)), b = read->step(scripted(tick));
        ASSERT_EQ(a.count, b.count) << "tick " << tick;
        ASSERT_TRUE(*read == *sent) << "tick " << tick;
    }
    EXPECT_EQ(read->hash(), sent->hash());
}

// Bytes that are no state the rules keep are refused with the field named,
// and the state read into is left as it was; the edges of each range are taken.
TEST(GameStateBytes, BytesNoRulesMakeAreRefusedByField) {
    // Fields by place: the title's 4, 8 kiwis of 4, 2 horses of 5, the race's
    // 3 flags, 1000 stars of 3, the random table's 31 and its 2 indices.
    const struct {
        size_t field;
        int32_t value;
        const char *says;  // nullptr: taken
    } table[] = {
        {1, 2, "field 1 (a flag) holds 2"},
        {7, -1, "field 7 (a flag)"},
        {46, 1, nullptr},
        {0, -1, "a count of ticks"},
        {0, 1 << 20, nullptr},
        {4, 1 << 16, nullptr},
        {4, (1 << 16) + 1, "field 4 (a place)"},
        {37, -(1 << 16) - 1, "a place"},
        {6, 1 << 30, nullptr},
        {6, INT32_MIN, "a turn"},
        {38, 1 << 12, nullptr},
        {40, -(1 << 12) - 1, "a speed"},
        {51, 64, nullptr},
        {51, 65, "a star's pace"},
        {51, -1, "a star's pace"},
        {3049, INT32_MIN, nullptr},
        {3080, 30, nullptr},
        {3080, 31, "field 3080 (an index into the random table)"},
        {3081, -1, "an index into the random table"},
    };
    auto good = std::make_unique<cGameState>();
    good->create(3);
    std::vector<uint8_t> honest;
    state_to_bytes(*good, honest);
    for (const auto &row : table) {
        SCOPED_TRACE(row.field);
        std::vector<uint8_t> bytes = honest;
        for (int i = 0; i < 4; i++) bytes[4 * row.field + size_t(i)] = uint8_t(uint32_t(row.value) >> (8 * i));
        auto into = std::make_unique<cGameState>();
        into->create(5);
        const cGameState before = *into;
        std::string problem;
        const bool taken = state_from_bytes(bytes.data(), bytes.size(), *into, problem);
        if (!row.says) {
            EXPECT_TRUE(taken) << problem;
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
        EXPECT_TRUE(*into == before) << "a refused state changed the one read into";
    }
    for (size_t size : {size_t(0), kStateBytes - 1, kStateBytes + 4}) {
        std::vector<uint8_t> bytes(size, 0);
        cGameState into;
        std::string problem;
        EXPECT_FALSE(state_from_bytes(bytes.data(), bytes.size(), into, problem));
        EXPECT_NE(problem.find("not " + std::to_string(kStateBytes)), std::string::npos) << problem;
    }
}

// Any state the reader takes, however far out its fields (each at an edge
// of its range, or anywhere in it), steps on for a minute of ticks with no
// sum overflowing: under the sanitizers this is where one would show.
TEST(GameStateBytes, StatesAtTheEdgesOfTheRangesStepOnSafely) {
    auto honest = std::make_unique<cGameState>();
    honest->create(1);
    std::vector<uint8_t> base;
    state_to_bytes(*honest, base);
    std::mt19937 rng(21);
    // Each field's range, found from the reader itself: the widest value it takes each way.
    std::vector<std::pair<int32_t, int32_t>> ranges(kStateFields);
    auto takes = [&](size_t field, int32_t v) {
        std::vector<uint8_t> b = base;
        for (int i = 0; i < 4; i++) b[4 * field + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        cGameState g;
        std::string problem;
        return state_from_bytes(b.data(), b.size(), g, problem);
    };
    for (size_t f = 0; f < kStateFields; f = f == 59 ? 3040 : f + 1) {  // the stars but the first few alike
        int32_t lo = 0, hi = 0;
        for (int32_t v : {INT32_MIN, -(1 << 30), -(1 << 16), -(1 << 12), -1})
            if (takes(f, v)) { lo = v; break; }
        for (int32_t v : {INT32_MAX, 1 << 30, 1 << 20, 1 << 16, 1 << 12, 64, 30, 1})
            if (takes(f, v)) { hi = v; break; }
        ranges[f] = {lo, hi};
    }
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> b = base;
        for (size_t f = 0; f < kStateFields; f++) {
            const size_t like = f >= 60 && f < 3040 ? 49 + (f - 49) % 3 : f;  // a star like the first
            const auto [lo, hi] = ranges[like];
            const int32_t v = round % 3 == 0 ? lo : round % 3 == 1 ? hi
                                                                    : int32_t(lo + int64_t(rng() % (uint64_t(int64_t(hi) - lo) + 1)));
            for (int i = 0; i < 4; i++) b[4 * f + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        }
        auto g = std::make_unique<cGameState>();
        std::string problem;
        ASSERT_TRUE(state_from_bytes(b.data(), b.size(), *g, problem)) << problem;
        for (int tick = 0; tick < 3600; tick++) (void)g->step(scripted(tick + round));
    }
}

}  // namespace
