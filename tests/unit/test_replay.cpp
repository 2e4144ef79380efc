// Recorded key scripts replayed through the game and checked tick by tick
// against their committed records (tests/replay/*.golden, written by
// tools/replay). Each script runs twice in one process to catch hidden state.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay/replay.h"

namespace {

namespace fs = std::filesystem;

// Plays each key script through the game and compares the state at every tick with the line of the
// same number in its record. replay() does the run and sums it up in an Outcome; the test that
// calls it decides what passes. The game states are static, so a script's second run meets
// whatever the first left behind. The remaining tests check the wording of mismatches and the
// script parser, whose messages are compared from their first character.
const fs::path replayDir = fs::path(KIWI_SOURCE_DIR) / "tests" / "replay";

struct Golden {
    std::string header;
    std::vector<std::string> lines;
};

// Appends to golden, so it needs an empty one. False means only that the file did not open; a
// blank line is kept as a record line and would shift the ticks after it.
bool load_golden(const fs::path &path, Golden &golden) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#')
            golden.header += line + "\n";
        else
            golden.lines.push_back(line);
    }
    return true;
}

// What happened in one replay, seen from the outside.
struct Outcome {
    // Empty as long as each tick agreed with the record.
    std::string firstMismatch;
    int touches = 0, wins = 0, restarts = 0;
};

Outcome replay(const ReplayScript &script, const Golden &golden) {
    Outcome out;
    static cGameState state;
    // The sounds are the rules' own output: a twin stepped beside the replay hears them.
    static cGameState twin;
    // The twin needs the script's seed, or its random numbers would part from the replay's and the
    // sounds counted would belong to another race.
    twin.create(script.seed);
    play_replay_script(script, state, [&](int tick, const cGameState &s) {
        if (tick > 0) {
            // Tick n shows the state after keys n - 1, so at tick 1 the twin takes ticks[0]. Tick
            // 0 comes before any key and has no step.
            const cTickSounds heard = twin.step(script.ticks[size_t(tick) - 1]);
            for (int i = 0; i < heard.count; i++) {
                out.touches += heard.sounds[i] == cSound::Kiwi;
                out.wins += heard.sounds[i] == cSound::Win;
            }
        }
        // y -160 is out of a horse's reach after a run: only the restart puts it there.
        if (s.title.playing && s.race.players[0].y == -160) out.restarts++;
        // Only the comparison stops at the first mismatch. The twin and the counts above go on to
        // the last tick.
        if (!out.firstMismatch.empty()) return;
        // A record of 100 lines covers ticks 0 to 99, so tick 100 is reported here. A record that
        // is too long passes unnoticed and is left to the caller's size check.
        if (tick >= static_cast<int>(golden.lines.size()))
            out.firstMismatch = "tick " + std::to_string(tick) + ": past the end of the record";
        else
            out.firstMismatch = replay_compare_line(golden.lines[tick], tick, s);
    });
    return out;
}

class Replay : public testing::Test {
protected:
};

TEST_F(Replay, RecordedScriptsMatchTheirRecords) {
    std::vector<fs::path> scripts;
    for (const fs::directory_entry &e : fs::directory_iterator(replayDir))
        if (e.path().extension() == ".keys") scripts.push_back(e.path());
    // Directory order is unspecified; sorting gives the same order of scripts on each run.
    std::sort(scripts.begin(), scripts.end());
    // With no scripts the loop below would check nothing.
    ASSERT_FALSE(scripts.empty()) << "no key scripts in " << replayDir;

    // Gathered over all scripts: one may win a race while another restarts it.
    bool sawWin = false, sawRestart = false, sawTouches = false;
    for (const fs::path &path : scripts) {
        SCOPED_TRACE(path.filename().string());
        ReplayScript script;
        std::string error;
        ASSERT_TRUE(load_replay_script(path.string(), script, error)) << error;
        Golden golden;
        fs::path goldenPath = fs::path(path).replace_extension(".golden");
        ASSERT_TRUE(load_golden(goldenPath, golden)) << "cannot read " << goldenPath;
        // Checked before any tick, because with another field order the lines would differ for
        // reasons that have nothing to do with the game.
        ASSERT_EQ(golden.header, replay_record_header())
            << goldenPath << " was recorded with another field order; record it again";
        // One line more than there are ticks, for the state before the first.
        EXPECT_EQ(golden.lines.size(), script.ticks.size() + 1)
            << goldenPath << " does not have one line per tick";

        Outcome first = replay(script, golden);
        EXPECT_EQ(first.firstMismatch, "") << "first run";
        Outcome second = replay(script, golden);
        EXPECT_EQ(second.firstMismatch, "") << "second run in the same process";
        EXPECT_EQ(second.touches, first.touches);

        sawWin |= first.wins >= 1;
        sawRestart |= first.restarts >= 1;
        sawTouches |= first.touches >= 20;
    }
    // The recordings are only worth their size if they reach the rules that matter.
    EXPECT_TRUE(sawWin) << "no script wins a race";
    EXPECT_TRUE(sawRestart) << "no script restarts a race";
    EXPECT_TRUE(sawTouches) << "no script has a horse take many kiwis";
}

TEST_F(Replay, MismatchNamesTheTickAndTheField) {
    static cGameState state;
    state.create(3);
    // No 317 ticks are played: the number is only handed to both calls and has to come back in the
    // message.
    const std::string recorded = replay_record_line(317, state);
    EXPECT_EQ(replay_compare_line(recorded, 317, state), "");

    state.race.players[1].ySpeed += 1;
    const std::string message = replay_compare_line(recorded, 317, state);
    EXPECT_EQ(message.rfind("tick 317: players[1].ySpeed differs (now ", 0), 0u) << message;
    EXPECT_EQ(message.find("kiwis"), std::string::npos) << message;
    // Put back, because the cases below copy this state and must differ from the record in one
    // value each.
    state.race.players[1].ySpeed -= 1;

    // Beyond the race: the title, a star in its group of a hundred, the random table.
    struct {
        // Lambdas without captures convert to plain function pointers. Star 250 falls into the
        // group 200 to 299, which is the name its case expects.
        void (*change)(cGameState &);
        const char *named;
    } cases[] = {
        {[](cGameState &s) { s.race.kiwis[7].angle += itofix(1); }, "kiwis[7].angle differs"},
        {[](cGameState &s) { s.title.showPrompt = !s.title.showPrompt; }, "title.showPrompt differs"},
        {[](cGameState &s) { s.stars[250].speed++; }, "stars[200..299] differs"},
        {[](cGameState &s) { s.random.numbers[5] ^= 1; }, "random differs"},
    };
    for (const auto &c : cases) {
        static cGameState changed;
        // The whole state is copied again for each case, so no change carries over into the next.
        changed = state;
        c.change(changed);
        const std::string m = replay_compare_line(recorded, 317, changed);
        EXPECT_NE(m.find(c.named), std::string::npos) << m;
        EXPECT_EQ(m.find(','), std::string::npos) << "only the changed value is named: " << m;
    }
}

TEST(ReplayScriptFile, ParsesRunsOfKeys) {
    // The comment, the blank line and the trailing note give no ticks. Three ticks of "W---E" fill
    // ticks[0] to ticks[2], two of "-S-D-" fill ticks[3] and ticks[4], five together.
    std::istringstream in("# a comment\nseed 42\n3 W---E\n\n2 -S-D-  # trailing note\n");
    ReplayScript script;
    std::string error;
    ASSERT_TRUE(parse_replay_script(in, "x.keys", script, error)) << error;
    EXPECT_EQ(script.seed, 42u);
    ASSERT_EQ(script.ticks.size(), 5u);
    EXPECT_TRUE(script.ticks[2].up[0] && script.ticks[2].enter);
    // The marks stand for up and down of the first player, up and down of the second, then enter.
    EXPECT_FALSE(script.ticks[2].down[0] || script.ticks[2].up[1] || script.ticks[2].down[1]);
    EXPECT_TRUE(script.ticks[3].down[0] && script.ticks[3].down[1]);
    EXPECT_FALSE(script.ticks[4].up[0] || script.ticks[4].up[1] || script.ticks[4].enter);
}

TEST(ReplayScriptFile, BadInputNamesFileAndLine) {
    const struct {
        // The first case has no line number, as the text ends without a seed line to point at.
        const char *text, *error;
    } cases[] = {
        {"# only a comment\n", "x.keys: no \"seed N\" line"},
        {"10 -----\n", "x.keys:1: expected \"seed N\" first"},
        {"seed -4\n", "x.keys:1: expected \"seed N\" first"},
        {"seed 1\n", "x.keys:1: no ticks after the seed"},
        {"seed 1\n0 -----\n", "x.keys:2: expected a tick count of 1 or more"},
        {"seed 1\nmany -----\n", "x.keys:2: expected a tick count of 1 or more"},
        {"seed 1\n5 W--\n", "x.keys:2: expected five key marks"},
        {"seed 1\n5 -----\n5 WSUDX\n", "x.keys:3: key mark 5 must be 'E' or '-', got 'X'"},
        {"seed 1\n5 SW---\n", "x.keys:2: key mark 1 must be 'W' or '-', got 'S'"},
        {"seed 1\n5 ----- 7\n", "x.keys:2: unexpected '7'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        ReplayScript script;
        std::string error;
        EXPECT_FALSE(parse_replay_script(in, "x.keys", script, error));
        // Only the start has to match, so a message may say more after it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }

    ReplayScript script;
    std::string error;
    EXPECT_FALSE(load_replay_script("/nonexistent/none.keys", script, error));
    // Compared whole: a file that never opened has no line to name.
    EXPECT_EQ(error, "/nonexistent/none.keys: cannot open the key script");
}

}  // namespace
