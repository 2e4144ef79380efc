// The session around the rules: who plays against whom once the title is left,
// and the score of the races won.
#include <allegro.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/replay_view.h"
#include "game/match.h"
#include "replay/evaluation.h"
#include "riders.h"

namespace {

struct Match : testing::Test {
    std::unique_ptr<cGameState> state = std::make_unique<cGameState>();
    cMatch match;
    void SetUp() override { state->create(7); }
    // Ticks with the same record, the match's way.
    void ticks(int n, const cInput &in) {
        for (int i = 0; i < n; i++) (void)match.step(*state, in);
    }
};

cInput keys(bool enter, bool onePlayer) {
    cInput in = {};
    in.enter = enter;
    in.onePlayer = onePlayer;
    return in;
}

TEST_F(Match, TheTitleKeysChooseWhoSteers) {
    struct Case {
        const char *what;
        int enterComputer;
        bool enter, onePlayer;
        int computer;
    };
    const Case cases[] = {
        {"ENTER", -1, true, false, -1},
        {"1", -1, false, true, 1},
        {"1 with ENTER", -1, true, true, 1},
        {"ENTER with --computer blue", 0, true, false, 0},
        {"ENTER with --computer red", 1, true, false, 1},
        {"1 with --computer blue", 0, false, true, 0},
    };
    for (const Case &c : cases) {
        state->create(7);
        match.create(c.enterComputer);
        ticks(150, keys(c.enter, c.onePlayer));  // the intro takes no notice
        EXPECT_FALSE(state->title.playing) << c.what;
        ticks(51, keys(false, false));
        ASSERT_FALSE(state->title.playing) << c.what;
        ticks(1, keys(c.enter, c.onePlayer));
        EXPECT_TRUE(state->title.playing) << c.what;
        EXPECT_EQ(match.computerHorse, c.computer) << c.what;
        // The keys do not change it again on the winner screen or in later races.
        ticks(30, keys(true, !c.onePlayer));
        EXPECT_EQ(match.computerHorse, c.computer) << c.what;
    }
}

TEST_F(Match, TheComputerHasItsHorseAndThePlayerTheOther) {
    match.create(-1);
    ticks(201, keys(false, false));
    ticks(1, keys(false, true));
    ASSERT_EQ(match.computerHorse, 1);
    // The player holds every steering key: blue goes where its keys say (up
    // and down together cancel), red where the computer steers it.
    cInput held = {};
    held.up[0] = held.down[0] = held.up[1] = held.down[1] = true;
    auto alone = std::make_unique<cGameState>(*state);
    cComputer computer = match.computer;
    for (int tick = 0; tick < 300; tick++) {
        cInput expected = held;
        computer.steer(*alone, expected);
        (void)alone->step(expected);
        (void)match.step(*state, held);
        ASSERT_TRUE(*alone == *state) << "tick " << tick;
    }
}

// The score counts the horse that won, whoever steers it: key 1 and
// --computer blue or red change who rides, never which horse a win is for.
TEST_F(Match, TheScoreCountsTheWinningHorseWhoeverRidesIt) {
    struct Case {
        const char *what;
        int enterComputer;
        bool onePlayer;
    };
    const Case cases[] = {
        {"two players", -1, false},
        {"1", -1, true},
        {"ENTER with --computer blue", 0, false},
        {"ENTER with --computer red", 1, false},
        {"1 with --computer blue", 0, true},
        {"1 with --computer red", 1, true},
    };
    for (const Case &c : cases) {
        for (int winner = 0; winner < 2; winner++) {
            SCOPED_TRACE(testing::Message() << c.what << ", horse " << winner << " wins");
            state->create(7);
            match.create(c.enterComputer);
            ticks(201, keys(false, false));
            ticks(1, keys(!c.onePlayer, c.onePlayer));
            ASSERT_TRUE(state->title.playing);
            state->race.players[winner].x = 1921;
            ticks(1, keys(false, false));
            ASSERT_TRUE(winner == 0 ? state->race.blueWins : state->race.redWins);
            EXPECT_EQ(match.wins[winner], 1);
            EXPECT_EQ(match.wins[1 - winner], 0);
        }
    }
}

// With ENTER only and no --computer, the match is the rules' own title flow.
TEST_F(Match, TwoPlayersStepExactlyAsTheStateAlone) {
    match.create(-1);
    auto alone = std::make_unique<cGameState>(*state);
    for (int tick = 1; tick <= 2000; tick++) {
        cInput in = {};
        in.up[0] = tick % 50 < 20;
        in.down[1] = tick % 70 < 30;
        in.enter = tick % 400 == 230;
        const cTickSounds heard = match.step(*state, in), heardAlone = alone->step(in);
        ASSERT_EQ(heard.count, heardAlone.count) << "tick " << tick;
        ASSERT_TRUE(*alone == *state) << "tick " << tick;
    }
    EXPECT_EQ(match.computerHorse, -1);
}

// Every win sound is a race won, ENTER held through the win included, when
// the winner screen lasts not even one tick.
TEST_F(Match, CountsEveryRaceWonFromNilAll) {
    match.create(-1);
    EXPECT_EQ(match.wins[0] + match.wins[1], 0);
    ticks(201, keys(false, false));
    ticks(1, keys(false, true));
    const cDriver blue = greedy_rider(0, 1);
    int winsSeen[2] = {0, 0}, winSounds = 0;
    for (int tick = 0; tick < 60 * 60 * 8; tick++) {
        cInput in = {};
        blue(*state, in);
        in.enter = tick / 600 % 2 == 0;  // held through about half of the wins
        const bool before[2] = {state->race.blueWins, state->race.redWins};
        const cTickSounds heard = match.step(*state, in);
        for (int i = 0; i < heard.count; i++) winSounds += heard.sounds[i] == cSound::Win;
        if (!before[0] && state->race.blueWins) winsSeen[0]++;
        if (!before[1] && state->race.redWins) winsSeen[1]++;
    }
    EXPECT_GE(winSounds, 4);
    EXPECT_EQ(match.wins[0] + match.wins[1], winSounds);
    EXPECT_GE(match.wins[0], winsSeen[0]);
    EXPECT_GE(match.wins[1], winsSeen[1]);
    EXPECT_LT(winsSeen[0] + winsSeen[1], winSounds) << "no win fell on a tick with ENTER held";
}

}  // namespace

namespace {

// A win for the horse given, on the next tick, and the winner's screen.
void win_for(cGameState &state, cMatch &match, int horse) {
    state.race.players[horse].x = 1921;
    (void)match.step(state, keys(false, false));
    ASSERT_TRUE(horse == 0 ? state.race.blueWins : state.race.redWins);
}

// Two wins in a row at a level offer the next one on the winner's screen;
// key 1 takes it and starts the next race, ENTER goes on at the same level,
// and nothing else ever changes it. A loss starts the count again.
TEST_F(Match, TwoWinsInARowOfferTheNextLevel) {
    match.create(-1, kLevelNormal);
    ticks(201, keys(false, false));
    ticks(1, keys(false, true));  // 1: the computer rides red, the player blue
    ASSERT_EQ(match.computerHorse, 1);
    EXPECT_EQ(match.raceTicks, 0);
    win_for(*state, match, 0);
    EXPECT_EQ(match.raceTicks, -1);
    EXPECT_FALSE(match.offers_next_level()) << "after one win";
    ticks(1, keys(true, false));
    EXPECT_EQ(match.raceTicks, 0) << "the next race counts from its start";
    win_for(*state, match, 1);  // the computer wins: the count starts again
    ticks(1, keys(true, false));
    win_for(*state, match, 0);
    ticks(1, keys(true, false));
    EXPECT_FALSE(match.offers_next_level()) << "a loss came between the wins";
    win_for(*state, match, 0);
    EXPECT_TRUE(match.offers_next_level());
    ticks(600, keys(false, false));  // ten seconds on the winner's screen
    EXPECT_EQ(match.level, kLevelNormal) << "changed without the key";
    ticks(1, keys(false, true));
    EXPECT_EQ(match.level, kLevelHard);
    EXPECT_EQ(match.computer.level, kLevelHard);
    EXPECT_FALSE(state->race.blueWins || state->race.redWins) << "key 1 did not start the next race";
    EXPECT_FALSE(match.offers_next_level());

    // ENTER goes on at the same level; at the top there is nothing to offer.
    win_for(*state, match, 0);
    ticks(1, keys(true, false));
    win_for(*state, match, 0);
    ticks(1, keys(true, false));
    EXPECT_EQ(match.level, kLevelHard);
    match.level = kLevelHardest;
    win_for(*state, match, 0);
    EXPECT_FALSE(match.offers_next_level());
    ticks(1, keys(false, true));
    EXPECT_EQ(match.level, kLevelHardest);
}


// First to N: the race that gives a horse its Nth win takes the match and
// the winner's screen says so; ENTER then starts the next match at 0-0.
// ENDLESS never ends. Against the computer the words are the player's.
TEST_F(Match, TheFirstToItsWinsTakesTheMatch) {
    struct Case {
        int firstTo;
        int enterComputer;  // --computer, -1 none
        bool onePlayer;     // started with 1
        const char *winners;
        const char *words;  // after the last win; none before it
    };
    const Case cases[] = {
        {0, -1, false, "0000001", ""},
        {3, -1, false, "01010", "BLUE TAKES THE MATCH 3-2"},
        {3, -1, false, "111", "RED TAKES THE MATCH 3-0"},
        {5, -1, false, "000011110", "BLUE TAKES THE MATCH 5-4"},
        {3, -1, true, "0100", "YOU TAKE THE MATCH 3-1"},
        {3, -1, true, "10101", "THE COMPUTER TAKES THE MATCH"},
        {5, 0, false, "11111", "YOU TAKE THE MATCH 5-0"},
        {3, 0, true, "000", "THE COMPUTER TAKES THE MATCH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "first to " << c.firstTo << ", " << c.winners
                                        << (c.onePlayer || c.enterComputer >= 0 ? " against the computer" : ""));
        state->create(7);
        match.create(c.enterComputer, kLevelNormal, c.firstTo);
        ticks(201, keys(false, false));
        ticks(1, keys(!c.onePlayer, c.onePlayer));
        const std::string winners = c.winners;
        char words[48];
        for (size_t i = 0; i < winners.size(); i++) {
            if (i > 0) ticks(1, keys(true, false));
            win_for(*state, match, winners[i] - '0');
            match_words(match.wins, match.firstTo, match.computerHorse, words);
            if (i + 1 < winners.size()) {
                EXPECT_STREQ(words, "") << "after race " << i + 1;
            }
        }
        EXPECT_STREQ(words, c.words);
        EXPECT_EQ(match_won(match.wins, match.firstTo), *c.words != 0);
        ticks(300, keys(false, false));  // the words stay until ENTER
        match_words(match.wins, match.firstTo, match.computerHorse, words);
        EXPECT_STREQ(words, c.words);
        // ENTER: the next race, and a match taken makes way for one at 0-0.
        const int before[2] = {match.wins[0], match.wins[1]};
        ticks(1, keys(true, false));
        EXPECT_FALSE(between_races(*state));
        EXPECT_EQ(match.wins[0], *c.words ? 0 : before[0]);
        EXPECT_EQ(match.wins[1], *c.words ? 0 : before[1]);
    }
}

// ENTER held as the match's last race is won: the winner's screen never
// shows, and the race that starts at once is the next match's first.
TEST_F(Match, AMatchWonWithEnterHeldStartsTheNextAtNilAll) {
    match.create(-1, kLevelNormal, 3);
    ticks(202, keys(true, false));
    for (int race = 0; race < 3; race++) {
        state->race.players[1].x = 1921;
        ticks(1, keys(true, false));
        ASSERT_FALSE(between_races(*state));
    }
    EXPECT_EQ(match.wins[0], 0);
    EXPECT_EQ(match.wins[1], 0);
    win_for(*state, match, 1);
    EXPECT_EQ(match.wins[1], 1);
}

// BACKSPACE on the winner's screen: the title again as at the start, its
// music not started again, a fresh race and a fresh session from it.
TEST_F(Match, TheWayBackGoesToTheTitleWithAFreshRace) {
    auto fresh = std::make_unique<cGameState>();
    fresh->create(7);
    match.create(-1, kLevelNormal, 3);
    ticks(201, keys(false, false));
    ticks(1, keys(false, true));  // against the computer
    ASSERT_EQ(match.computerHorse, 1);
    win_for(*state, match, 0);
    ticks(1, keys(true, false));
    win_for(*state, match, 0);
    ASSERT_EQ(match.streak, 2);
    cInput back = keys(false, false);
    back.back = true;
    const cTickSounds heard = match.step(*state, back);
    EXPECT_EQ(heard.count, 0) << "the title music loops on from its first start";
    EXPECT_FALSE(state->title.playing);
    EXPECT_TRUE(state->title.showPrompt);
    EXPECT_TRUE(state->title.titleMusicStarted);
    const cHorseKiwiCol &race = state->race;
    EXPECT_FALSE(race.blueWins || race.redWins || race.restart);
    for (int h = 0; h < 2; h++) {
        EXPECT_EQ(race.players[h].x, fresh->race.players[h].x);
        EXPECT_EQ(race.players[h].y, fresh->race.players[h].y);
        EXPECT_EQ(race.players[h].xSpeed, fresh->race.players[h].xSpeed);
        EXPECT_EQ(race.players[h].maxYSpeed, fresh->race.players[h].maxYSpeed);
    }
    EXPECT_EQ(match.wins[0] + match.wins[1], 0);
    EXPECT_EQ(match.streak, 0);
    EXPECT_EQ(match.computerHorse, -1);
    // The title waits: the way back again changes nothing, ENTER starts two players.
    const cGameState atTitle = *state;
    ticks(60, back);
    EXPECT_FALSE(state->title.playing);
    EXPECT_EQ(state->race.players[0].x, atTitle.race.players[0].x);
    ticks(1, keys(true, false));
    EXPECT_TRUE(state->title.playing);
    EXPECT_EQ(match.computerHorse, -1);
    EXPECT_FALSE(state->title.showPrompt);
}


// A kept race plays its match back as it was played: the replay counts the
// score by the length the file keeps (its header's, or a change's from its
// tick on), and a file without one plays as one endless match.
TEST(MatchReplay, AKeptRaceCountsItsMatchAsItWasPlayed) {
    auto state = std::make_unique<cGameState>();
    state->create(3);
    cMatch match;
    match.create(-1, kLevelNormal, 3);
    cReplay kept;
    kept.header.seed = 3;
    const cDriver blue = greedy_rider(0, 3);
    std::vector<std::pair<int, int>> scores;
    int taken = -1;  // the tick on which blue took the match
    for (int tick = 0; tick < 60 * 60 * 10 && !(taken >= 0 && match.wins[0] == 1); tick++) {
        cInput in = {};
        if (state->title.playing) blue(*state, in);
        in.enter = tick == 210 || (state->race.blueWins && tick % 120 == 0);
        (void)match.step(*state, in);
        kept.bits.push_back(replay_bits(match.fed));
        scores.push_back({match.wins[0], match.wins[1]});
        if (taken < 0 && match_won(match.wins, 3)) taken = tick;
    }
    ASSERT_GE(taken, 0) << "blue never took the match";
    ASSERT_EQ(scores.back(), std::make_pair(1, 0)) << "the next match's first race";

    SAMPLE *sound = create_sample(8, 0, 11025, 1);
    const cGameSounds sounds = {sound, sound, sound};
    struct Case {
        const char *what;
        uint8_t header;
        std::vector<cReplay::Length> lengths;
        int lastBlue;  // blue's wins at the end
    };
    const Case cases[] = {
        {"first to 3 in the header", 3, {}, 1},
        {"first to 3 from the first tick", 0, {{0, 3}}, 1},
        {"endless, as a file of the first format", 0, {}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cReplay r = kept;
        r.header.firstTo = c.header;
        r.lengths = c.lengths;
        auto played = std::make_unique<cGameState>();
        cReplayTicks ticks(*played, r, sounds);
        while (!ticks.ended()) {
            ticks.tick(cInput{});
            const size_t t = ticks.ticks_played() - 1;  // it may open past the title
            if (c.lastBlue == 1) {
                ASSERT_EQ(std::make_pair(ticks.wins()[0], ticks.wins()[1]), scores[t]) << "tick " << t;
            }
        }
        cScreenOverlay overlay;
        ticks.over_the_race(overlay);
        EXPECT_EQ(overlay.firstTo, c.lastBlue == 1 ? 3 : 0);
        EXPECT_EQ(ticks.wins()[0], c.lastBlue);
        EXPECT_EQ(ticks.wins()[1], 0);
    }
    destroy_sample(sound);
}

}  // namespace
