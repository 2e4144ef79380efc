// What the kept races check: a network match's two files are the same race,
// tick for tick; two files of a match gone out of step name the tick they part
// at; and the sync test catches a tick that a rollback does not give again.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/session.h"
#include "net_sim.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay/sync_test.h"
#include "replay_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Each side's keys, changing every few ticks; ENTER starts and restarts races.
uint8_t scripted(int side, uint32_t tick) {
    uint32_t h = (tick / (5 + 3 * uint32_t(side)) + 1) * 2654435761u ^ (uint32_t(side) + 7) * 40503u;
    h ^= h >> 15;
    uint8_t bits = uint8_t(h & (kNetUp | kNetDown));
    if (tick % 700 == 230 + 30 * uint32_t(side)) bits |= kNetEnter;
    return bits;
}

struct Folder : cScratchFolder {
    std::vector<uint8_t> only_file_bytes() const {
        std::vector<fs::path> files(fs::directory_iterator(dir), fs::directory_iterator{});
        EXPECT_EQ(files.size(), 1u);
        std::ifstream in(files.at(0), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

// A match over a simulated link, each side keeping its race as the game does.
struct KeptMatch {
    Folder folders[2];
    cReplay replays[2];
    cNetEnd ends[2];

    KeptMatch(const cSimLink &link, uint32_t ms, const cGameState *joinerStart = nullptr) {
        cSimMatch match(link, 1, 1, joinerStart);
        cReplayRecorder recorders[2];
        for (int s = 0; s < 2; s++) {
            cReplayHeader h;
            h.gameVersion = "test";
            h.side = s == 0 ? kSideHost : kSideJoiner;
            h.date = 1766112000 + s;  // the two machines' clocks differ
            std::string error;
            EXPECT_TRUE(recorders[s].start(folders[s].dir.string(), s ? "join" : "host", h, true, error)) << error;
            cNetSession &session = match.side(s);
            cReplayRecorder &recorder = recorders[s];
            session.on_confirmed = [&session, &recorder](uint32_t t, const cGameState &state) {
                recorder.tick(session.input_of(t - 1), state);
            };
        }
        match.run_to(ms, scripted);
        for (int s = 0; s < 2; s++) {
            ends[s] = match.side(s).end();
            if (ends[s] == cNetEnd::Desync) recorders[s].keep();
            EXPECT_EQ(recorders[s].finish(), "");
            std::string error;
            const std::vector<uint8_t> bytes = folders[s].only_file_bytes();
            EXPECT_TRUE(parse_replay(bytes.data(), bytes.size(), "side", replays[s], error)) << error;
        }
    }
};

TEST(NetworkReplays, BothSidesKeepTheSameRace) {
    cSimLink link;
    link.oneWayMs = 45;
    link.jitterMs = 20;
    link.loss = 0.05;
    link.holdBack = 0.05;
    link.seed = 26;
    KeptMatch m(link, 30000);
    ASSERT_GT(m.replays[0].bits.size(), 1500u);
    // Past their headers (their dates and sides) the two files are one.
    std::vector<uint8_t> a = m.folders[0].only_file_bytes(), b = m.folders[1].only_file_bytes();
    const size_t header = 8 + 2 + 1 + 4 + 8 + 4 + 8 + 4;
    ASSERT_GT(a.size(), header);
    // The sides stop a tick or two apart: all but the last chunk is the same.
    const size_t both = std::min(a.size(), b.size());
    ASSERT_GT(both, header + 400);
    EXPECT_TRUE(std::equal(a.begin() + long(header), a.begin() + long(both - 400), b.begin() + long(header)));
    std::string account;
    EXPECT_TRUE(compare_replays(m.replays[0], m.replays[1], account)) << account;

    // And each plays back, tick for tick, to the hashes the match had.
    static cGameState state;
    state.create(m.replays[0].header.seed);
    size_t check = 0;
    for (size_t t = 0; t < m.replays[0].bits.size(); t++) {
        (void)state.step(replay_input(m.replays[0].bits[t]));
        ASSERT_EQ(m.replays[0].checks[check].tick, t + 1);
        ASSERT_TRUE(replay_check_matches(m.replays[0].checks[check++], state.hash())) << "tick " << t + 1;
    }
}

TEST(NetworkReplays, TwoGamesOutOfStepNameTheFirstTickTheyPartAt) {
    // The joiner's game goes its own way from the start, as another build of the rules would.
    cGameState odd;
    odd.create();
    odd.race.players[1].maxYSpeed -= 1;
    cSimLink link;
    link.oneWayMs = 20;
    KeptMatch m(link, 5000, &odd);
    for (int s = 0; s < 2; s++) EXPECT_EQ(m.ends[s], cNetEnd::Desync) << "side " << s;
    for (const Folder &f : m.folders)
        for (const auto &e : fs::directory_iterator(f.dir))
            EXPECT_NE(e.path().filename().string().find("-desync.kdr"), std::string::npos) << e.path();
    std::string account;
    EXPECT_FALSE(compare_replays(m.replays[0], m.replays[1], account));
    EXPECT_EQ(account.rfind("the state's hash differs first at tick 1 ", 0), 0u) << account;

    // Records that part: the tick of the first one.
    cReplay changed = m.replays[0];
    changed.checks.clear();
    changed.bits[40] ^= 1;
    EXPECT_FALSE(compare_replays(m.replays[0], changed, account));
    EXPECT_EQ(account.rfind("the records differ first at tick 40,", 0), 0u) << account;
}

ReplayScript two_races() { return two_races_script(); }

// Runs the script through the sync test; its report, empty when every tick agreed.
std::string sync_test(const ReplayScript &script, size_t ticks, cSyncTest::Copy copy) {
    static cGameState state;
    cSyncTest test(kSyncRollback, copy);
    state.create(script.seed);
    test.start(state);
    for (size_t t = 0; t < ticks; t++) {
        (void)state.step(script.ticks[t]);
        if (!test.check(script.ticks[t], state)) break;
    }
    return test.report();
}

TEST(SyncTest, EveryTickOfARaceRunsTheSameAgain) {
    const ReplayScript script = two_races();
    EXPECT_EQ(sync_test(script, 1500, cSyncTest::copy_whole), "");
}

TEST(SyncTest, AFieldLeftOutOfTheCopyIsCaughtWithItsTick) {
    const ReplayScript script = two_races();
    const struct {
        const char *left_out;
        cSyncTest::Copy copy;
    } cases[] = {
        {"the random table",
         [](cGameState &to, const cGameState &from) {
             const cRandomTable kept = to.random;
             to = from;
             to.random = kept;
         }},
        {"the blue horse's forward speed",
         [](cGameState &to, const cGameState &from) {
             const int kept = to.race.players[0].xSpeed;
             to = from;
             to.race.players[0].xSpeed = kept;
         }},
        {"the title's intro count",
         [](cGameState &to, const cGameState &from) {
             const int kept = to.title.introTicks;
             to = from;
             to.title.introTicks = kept;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left_out);
        const std::string report = sync_test(script, script.ticks.size(), c.copy);
        ASSERT_EQ(report.rfind("tick ", 0), 0u) << "not caught: " << report;
        EXPECT_NE(report.find("when its last"), std::string::npos) << report;
    }
}

}  // namespace
