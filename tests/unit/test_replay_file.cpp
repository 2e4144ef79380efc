// Kept races: a session's records written through the recorder as the game
// writes them, read back and played to the very hashes the live game had; the
// folder kept to the newest files, touching nothing else; and the reader's
// answer to every damaged or hostile file it may be handed.
#include <allegro.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/keep_race.h"
#include "net/watch.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay_fixtures.h"

namespace {

namespace fs = std::filesystem;

using Scratch = cScratchFolder;

ReplayScript two_races() { return two_races_script(); }

cReplayHeader header_for(const ReplayScript &script) {
    cReplayHeader h;
    h.gameVersion = "1.2.3";
    h.assetHash = 0x1122334455667788ull;
    h.seed = script.seed;
    h.date = 1766112000;
    return h;
}

// The script played as the game plays it, every tick handed to the recorder;
// gives the live hashes, hashes[t] the state's after t ticks.
std::vector<uint64_t> record(const ReplayScript &script, cReplayRecorder &recorder, size_t ticks) {
    // The state outlives the call, so create() has to run before the first step, or a second
    // recording would start where the last one ended.
    static cGameState state;
    std::vector<uint64_t> hashes;
    state.create(script.seed);
    // Hashed before the first step, which makes the result one longer than the ticks: 150 ticks
    // give hashes[0] to hashes[150], and a check's tick can index it directly.
    hashes.push_back(state.hash());
    for (size_t t = 0; t < ticks; t++) {
        (void)state.step(script.ticks[t]);
        // Handed over after step(), so the recorder sees the state this input led to; before it,
        // the checks would be one tick behind the live hashes.
        recorder.tick(script.ticks[t], state);
        hashes.push_back(state.hash());
    }
    return hashes;
}

// Counts every entry, so a leftover beside the replay fails too. EXPECT is used because ASSERT
// cannot leave a function that returns a value; the empty folder is then answered apart, to keep
// names[0] in range.
std::string only_file(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : names[0];
}

TEST(ReplayFile, ARecordedRacePlaysBackToTheLiveHashes) {
    const ReplayScript script = two_races();
    for (bool perTick : {false, true}) {
        SCOPED_TRACE(perTick ? "every tick's hash" : "a hash a chunk");
        Scratch scratch;
        const fs::path folder = scratch.dir / "kiwi-derby" / "replays";
        cReplayRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.start(folder.string(), "local", header_for(script), perTick, error)) << error;
        const uint8_t computerRed[2] = {kSeatKeys, kSeatComputer};
        // Seats are given after start() but before the first tick, and must still reach the file's
        // header, as the check of seats[1] below shows.
        recorder.seats(computerRed, 0);
        const std::vector<uint64_t> live = record(script, recorder, script.ticks.size());
        // Only after finish() can the file be read as a whole: until then the ticks since the last
        // full chunk may not be on the disk.
        EXPECT_EQ(recorder.finish(), "");

        cReplay replay;
        ASSERT_TRUE(read_replay(only_file(folder), replay, error)) << error;
        EXPECT_FALSE(replay.cutShort);
        EXPECT_EQ(replay.header.gameVersion, "1.2.3");
        EXPECT_EQ(replay.header.assetHash, 0x1122334455667788ull);
        EXPECT_EQ(replay.header.date, 1766112000);
        EXPECT_EQ(replay.header.seats[1], kSeatComputer);
        ASSERT_EQ(replay.bits.size(), script.ticks.size());
        for (size_t t = 0; t < script.ticks.size(); t++)
            ASSERT_EQ(replay.bits[t], replay_bits(script.ticks[t])) << "tick " << t;
        // A check at least every second, each one the live game's hash at its tick.
        ASSERT_GE(replay.checks.size(), script.ticks.size() / kReplayChunkTicks);
        EXPECT_EQ(replay.checks.back().tick, script.ticks.size());
        for (const cReplay::Check &c : replay.checks)
            ASSERT_TRUE(replay_check_matches(c, live[c.tick])) << "tick " << c.tick;
        if (perTick) {
            EXPECT_EQ(replay.checks.size(), script.ticks.size());
        } else {
            // Runs of equal records: less than a byte a tick, a chunk's hash
            // included, for a race whose keys change every few ticks.
            EXPECT_LT(fs::file_size(only_file(folder)), script.ticks.size());
        }
    }
}

// A watched match goes out in chunks of a tenth of a second, and a flush
// puts the ticks so far in the stream at once: every byte of the stream
// reads as the race to that tick, and the file is the same race.
TEST(ReplayFile, AWatchedMatchStreamsInSmallChunksToItsLastTick) {
    const ReplayScript script = two_races();
    Scratch scratch;
    const fs::path folder = scratch.dir / "kiwi-derby" / "replays";
    cReplayRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(folder.string(), "host", header_for(script), true, error)) << error;
    recorder.chunk_every(kWatchChunkTicks);
    static cGameState state;
    state.create(script.seed);
    const size_t ticks = script.ticks.size() - 7;  // ends inside a chunk
    size_t mostBehind = 0;
    for (size_t t = 0; t < ticks; t++) {
        (void)state.step(script.ticks[t]);
        recorder.tick(script.ticks[t], state);
        cReplay sofar;
        ASSERT_TRUE(parse_replay(recorder.stream().data(), recorder.stream().size(), "the stream", sofar, error))
            << error;
        mostBehind = std::max(mostBehind, t + 1 - sofar.bits.size());
    }
    EXPECT_EQ(mostBehind, size_t(kWatchChunkTicks - 1)) << "the stream held back at most a chunk's ticks";
    recorder.flush();
    cReplay streamed;
    ASSERT_TRUE(parse_replay(recorder.stream().data(), recorder.stream().size(), "the stream", streamed, error));
    EXPECT_EQ(streamed.bits.size(), ticks) << "the last tick is in the stream before the file is finished";
    EXPECT_EQ(recorder.finish(), "");
    cReplay kept;
    ASSERT_TRUE(read_replay(only_file(folder), kept, error)) << error;
    EXPECT_EQ(kept.bits, streamed.bits);
    EXPECT_EQ(kept.checks.size(), ticks) << "every tick's hash, as a network match's file has";
}

TEST(ReplayFile, RecordsRoundTripEveryKey) {
    for (int bits = 0; bits <= kReplayAllBits; bits++) ASSERT_EQ(replay_bits(replay_input(uint8_t(bits))), bits);
}

TEST(ReplayFile, ASessionThatNeverLeftTheTitleKeepsNoFile) {
    Scratch scratch;
    ReplayScript script = two_races();
    cReplayRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(scratch.dir.string(), "local", header_for(script), false, error)) << error;
    record(script, recorder, 150);  // inside the intro
    recorder.finish();
    EXPECT_TRUE(fs::is_empty(scratch.dir));
}

// The process is killed in the middle of a race: the file holds every tick but
// the last second's, and reads as a whole replay.
TEST(ReplayFile, AKilledGameLosesAtMostTheLastSecond) {
    Scratch scratch;
    const ReplayScript script = two_races();
    const size_t ran = 777;
    // The recording runs in a child, since SIGKILL ends the whole process and the parent must live
    // on to read the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static cReplayRecorder recorder;
        std::string error;
        // _exit() leaves at once, without the exit handlers inherited from the parent. Its normal
        // exit makes WIFSIGNALED false, so a failed start is told apart from the kill.
        if (!recorder.start(scratch.dir.string(), "local", header_for(script), false, error)) _exit(3);
        record(script, recorder, ran);
        usleep(300 * 1000);  // the writer's turn, as the next ticks would give it
        kill(getpid(), SIGKILL);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get as far as the kill";
    cReplay replay;
    std::string error;
    ASSERT_TRUE(read_replay(only_file(scratch.dir), replay, error)) << error;
    EXPECT_GE(replay.bits.size(), ran - kReplayChunkTicks);
    EXPECT_LE(replay.bits.size(), ran);
}

void touch(const fs::path &p, int ageSeconds) {
    // The temporary stream closes at the end of this statement, before the times are set; a later
    // flush would bring the file's time back to now.
    std::ofstream(p) << "x";
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= ageSeconds;
    times[1] = times[0];
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The first tick after which the race is on.
size_t race_start(const ReplayScript &script) {
    static cGameState state;
    state.create(script.seed);
    for (size_t t = 0; t < script.ticks.size(); t++) {
        (void)state.step(script.ticks[t]);
        if (state.title.playing) return t + 1;
    }
    return script.ticks.size();
}

// The data home on a small tmpfs, filled to the last block when the race's
// file is made. With the space back mid-race the file holds the header and
// every tick; with it never back, no headless file is left, and the game says so.
TEST(ReplayFile, ADiskFullWhenTheFileIsMadeLosesNothingOnceSpaceIsBack) {
    const ReplayScript script = two_races();
    const size_t raceOn = race_start(script), ticks = raceOn + 600;
    ASSERT_LT(ticks, script.ticks.size());
    for (bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "space back mid-race" : "the disk full to the end");
        Scratch scratch;
        const fs::path disk = scratch.dir / "disk", out = scratch.dir / "out.kdr", said = scratch.dir / "said";
        fs::create_directory(disk);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A mount of the child's own, gone with it.
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
                _exit(77);
            const fs::path filler = disk / "filler";
            {
                std::vector<char> block(4096, 'x');
                std::ofstream f(filler, std::ios::binary);
                for (int i = 0; i < 64 && f; i++) f.write(block.data(), std::streamsize(block.size()));
            }
            const int probe = open((disk / "probe").c_str(), O_WRONLY | O_CREAT, 0600);
            if (probe < 0 || write(probe, "x", 1) >= 0 || errno != ENOSPC) _exit(78);
            close(probe);
            unlink((disk / "probe").c_str());
            static cReplayRecorder recorder;
            std::string error;
            if (!recorder.start(disk.string(), "local", header_for(script), false, error)) _exit(3);
            const std::string path = recorder.path();
            static cGameState state;
            state.create(script.seed);
            for (size_t t = 0; t < ticks; t++) {
                (void)state.step(script.ticks[t]);
                recorder.tick(script.ticks[t], state);
                if (t == raceOn + 120) {
                    usleep(200 * 1000);  // the writer tries, and the disk refuses
                    if (freed) unlink(filler.c_str());
                }
            }
            std::ofstream(said) << recorder.finish();
            if (fs::exists(path)) fs::copy_file(path, out);
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs of our own to fill (not root)";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "78: the tmpfs took more than it holds; 3: no file made";
        std::ifstream in(said);
        const std::string error((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (freed) {
            EXPECT_EQ(error, "");
            cReplay replay;
            std::string why;
            ASSERT_TRUE(read_replay(out.string(), replay, why)) << why;
            EXPECT_EQ(replay.header.seed, script.seed);
            ASSERT_EQ(replay.bits.size(), ticks);
            for (size_t t = 0; t < ticks; t++) ASSERT_EQ(replay.bits[t], replay_bits(script.ticks[t])) << "tick " << t;
        } else {
            EXPECT_FALSE(fs::exists(out)) << "a file with no header was left";
            EXPECT_NE(error.find("No space left"), std::string::npos) << error;
        }
    }
}

TEST(ReplayFolder, KeepsTheNewestFiftyAndTouchesNothingElse) {
    Scratch scratch;
    const fs::path d = scratch.dir;
    // Sixty of the game's own, oldest first, with names out of step with their times.
    for (int i = 0; i < 60; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "2026%04d-120000-local.kdr", 1300 - i);
        // i = 0 is 10000 seconds old and named 20261300, i = 59 is 9410 seconds old and named
        // 20261241. Newer files thus have lower names, and pruning by name would delete the wrong
        // ten.
        touch(d / name, 10000 - i * 10);
    }
    // This file and the two after it are older than all sixty, so a prune that went by age alone
    // would delete them first.
    touch(d / "20200101-000000-host-desync.kdr", 99999);  // kept after a desync
    touch(d / "notes.txt", 99999);
    touch(d / "20200101-000000-local.kdr.bak", 99999);
    // The name fits a replay but the entry is a folder, and the link below is no plain file
    // either. Both are new, so counting either among the fifty would cost the file i = 10 its
    // place.
    fs::create_directory(d / "20200101-000001-local.kdr");
    // The link's target lies outside the scratch folder, so the test itself has to remove it at
    // the end. The scratch folder's name within its own keeps it apart from other runs.
    touch(scratch.dir.parent_path() / (d.filename().string() + "-outside"), 99999);
    fs::create_symlink(scratch.dir.parent_path() / (d.filename().string() + "-outside"),
                       d / "20200101-000002-local.kdr");

    const int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    prune_replays(fd, kReplaysKept);
    close(fd);

    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(d)) left.insert(e.path().filename().string());
    for (int i = 0; i < 60; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "2026%04d-120000-local.kdr", 1300 - i);
        EXPECT_EQ(left.count(name), i >= 10 ? 1u : 0u) << name;
    }
    for (const char *other : {"20200101-000000-host-desync.kdr", "notes.txt", "20200101-000000-local.kdr.bak",
                              "20200101-000001-local.kdr", "20200101-000002-local.kdr"})
        EXPECT_EQ(left.count(other), 1u) << other;
    EXPECT_TRUE(fs::exists(scratch.dir.parent_path() / (d.filename().string() + "-outside")));
    fs::remove(scratch.dir.parent_path() / (d.filename().string() + "-outside"));
}

// Fifty races kept: a session that stays in the title takes none of their
// places, and one that races takes the oldest's.
TEST(ReplayFolder, OnlyASessionThatRacesTakesAnOldRacesPlace) {
    Scratch scratch;
    const ReplayScript script = two_races();
    const size_t raceOn = race_start(script);
    std::vector<std::string> old;
    for (int i = 0; i < kReplaysKept; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "2026%04d-120000-local.kdr", 1100 + i);
        old.push_back(name);
        touch(scratch.dir / name, 10000 - i * 10);
    }
    auto left = [&] {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(scratch.dir)) names.insert(e.path().filename().string());
        return names;
    };
    std::string error;
    {
        cReplayRecorder recorder;
        ASSERT_TRUE(recorder.start(scratch.dir.string(), "local", header_for(script), false, error)) << error;
        record(script, recorder, raceOn - 1);
        recorder.finish();
    }
    EXPECT_EQ(left(), std::set<std::string>(old.begin(), old.end())) << "the title-only session pruned";
    cReplayRecorder recorder;
    ASSERT_TRUE(recorder.start(scratch.dir.string(), "local", header_for(script), false, error)) << error;
    record(script, recorder, raceOn + 60);
    const fs::path mine = recorder.path();
    recorder.finish();
    std::set<std::string> want(old.begin() + 1, old.end());
    want.insert(mine.filename().string());
    EXPECT_EQ(left(), want);
}

// Two games started in the same second, both of this kind, keep two files.
TEST(ReplayFolder, TwoGamesStartedInOneSecondKeepTwoFiles) {
    Scratch scratch;
    const ReplayScript script = two_races();
    const size_t raceOn = race_start(script);
    cReplayRecorder first, second;
    std::string error;
    ASSERT_TRUE(first.start(scratch.dir.string(), "host", header_for(script), true, error)) << error;
    ASSERT_TRUE(second.start(scratch.dir.string(), "host", header_for(script), true, error)) << error;
    EXPECT_NE(first.path(), second.path());
    record(script, first, raceOn + 60);
    record(script, second, raceOn + 120);
    first.finish();
    second.finish();
    for (const auto &[path, ticks] : {std::pair{first.path(), raceOn + 60}, std::pair{second.path(), raceOn + 120}}) {
        cReplay replay;
        ASSERT_TRUE(read_replay(path, replay, error)) << path << ": " << error;
        EXPECT_EQ(replay.bits.size(), ticks) << path;
    }
}

// The game's own start names the file for today and dates the header now.
TEST(ReplayFolder, AKeptRaceIsNamedForToday) {
    Scratch scratch;
    const char *oldData = std::getenv("XDG_DATA_HOME");
    const std::string keepData = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", scratch.dir.c_str(), 1);
    cReplayRecorder recorder;
    cNetOptions local;
    const time_t before = time(nullptr);
    start_keeping(recorder, local, 7, 0);
    const time_t after = time(nullptr);
    oldData ? setenv("XDG_DATA_HOME", keepData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(recorder.recording());
    cReplay replay;
    std::string error;
    ASSERT_TRUE(parse_replay(recorder.stream().data(), recorder.stream().size(), "stream", replay, error)) << error;
    EXPECT_GE(replay.header.date, before);
    EXPECT_LE(replay.header.date, after);
    const std::string name = fs::path(recorder.path()).filename().string();
    bool today = false;
    for (time_t t = before; t <= after; t++) {
        tm local;
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S-local", &local);
        today |= name.rfind(stamp, 0) == 0;
    }
    EXPECT_TRUE(today) << name;
    recorder.finish();
}

TEST(ReplayFolder, FollowsTheDataHome) {
    const char *oldData = std::getenv("XDG_DATA_HOME");
    const char *oldHome = std::getenv("HOME");
    // Copied because the pointers from getenv() may not survive the setenv() calls below;
    // afterwards they serve only to tell unset from set.
    const std::string keepData = oldData ? oldData : "", keepHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/rider", 1);
    const struct {
        const char *data;  // NULL: unset
        const char *folder;
    } cases[] = {
        {"/data/me", "/data/me/kiwi-derby/replays"},
        {"/data/me/", "/data/me/kiwi-derby/replays"},
        {nullptr, "/home/rider/.local/share/kiwi-derby/replays"},
        {"", "/home/rider/.local/share/kiwi-derby/replays"},
        {"relative/path", "/home/rider/.local/share/kiwi-derby/replays"},
    };
    for (const auto &c : cases) {
        if (c.data)
            setenv("XDG_DATA_HOME", c.data, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(replay_folder(), c.folder) << (c.data ? c.data : "(unset)");
    }
    // The environment is the whole process's, so a variable that was unset is unset again, not
    // left empty, for the tests that follow. The loop's checks are EXPECTs, so a failed one does
    // not skip this.
    oldData ? setenv("XDG_DATA_HOME", keepData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    oldHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
}

TEST(ReplayFolder, ADesyncKeepsTheFileUnderAMarkedName) {
    Scratch scratch;
    const ReplayScript script = two_races();
    cReplayRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.start(scratch.dir.string(), "host", header_for(script), true, error)) << error;
    // A hundred ticks are still inside the intro, where finish() alone would keep no file, as the
    // test with 150 ticks shows. keep() has to hold on to it nevertheless.
    record(script, recorder, 100);
    const std::string kept = recorder.keep();
    recorder.finish();
    EXPECT_NE(kept.find("-host-desync.kdr"), std::string::npos) << kept;
    EXPECT_EQ(only_file(scratch.dir), kept);
}

// A small valid file: the header and two chunks of ten ticks.
std::vector<uint8_t> small_file() {
    cReplayHeader h;
    h.gameVersion = "1.0.0";
    std::vector<uint8_t> out;
    encode_replay_header(h, out);
    cReplayChunker chunker(false);
    for (int chunk = 0; chunk < 2; chunk++) {
        // Four ticks of 0 and six of 17 make two runs, so a chunk is its kind, the run count 2,
        // then 4, 0, 6, 17, and the hash's kind at offset 6. The hash can be any number here, as
        // parsing plays no game.
        for (int t = 0; t < 10; t++) chunker.add(t < 4 ? 0 : 17, 0xabcdef);
        chunker.chunk(out);
    }
    return out;
}

constexpr size_t kHeaderBytes = 8 + 2 + 1 + 5 + 8 + 4 + 8 + 4 + 1;

TEST(ReplayReader, RefusesDamagedAndHostileBytes) {
    const std::vector<uint8_t> good = small_file();
    cReplay replay;
    std::string error;
    ASSERT_TRUE(parse_replay(good.data(), good.size(), "r.kdr", replay, error)) << error;
    ASSERT_EQ(replay.bits.size(), 20u);

    const size_t chunk2 = kHeaderBytes + (good.size() - kHeaderBytes) / 2;
    const struct {
        const char *what;
        size_t at;                  // where the bytes change (or the file is cut)
        std::vector<uint8_t> with;  // the bytes written there; none: the file ends there
        const char *error;
    } cases[] = {
        {"empty", 0, {}, "r.kdr: not a Kiwi Derby replay"},
        {"another kind of file", 0, {'G', 'I', 'F', '8'}, "r.kdr: not a Kiwi Derby replay"},
        {"header cut short", 20, {}, "r.kdr: the replay's header is cut short"},
        {"a later format", 8, {3, 0}, "r.kdr: a replay of format 3, which this game (format 2) cannot read"},
        {"a huge version length", 10, {200}, "r.kdr: damaged at byte 10: a game version of 200 characters"},
        {"an unprintable version", 11, {7}, "r.kdr: damaged at byte 11: the game version is not printable"},
        {"no such side", kHeaderBytes - 5, {9}, "r.kdr: damaged at byte 36: no such side 9"},
        {"no such player", kHeaderBytes - 4, {'X'}, "r.kdr: damaged at byte 37: no such player"},
        {"no such match length", kHeaderBytes - 1, {4}, "r.kdr: damaged at byte 40: no such match length 4"},
        {"no such chunk", kHeaderBytes, {'Z'}, "r.kdr: damaged at byte 41: no such chunk"},
        {"a match chunk of no such length", kHeaderBytes, {'M', 2}, "r.kdr: damaged at byte 42: no such match length 2"},
        {"no runs", kHeaderBytes + 1, {0}, "r.kdr: damaged at byte 41: a chunk of 0 runs"},
        {"a huge run count", kHeaderBytes + 1, {0xff, 0xff, 0xff, 0xff, 0x0f}, "r.kdr: damaged at byte 41: a chunk of"},
        {"a varint that never ends", kHeaderBytes + 1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         "r.kdr: damaged at byte 41: a chunk's run count is too long"},
        {"a huge tick count", kHeaderBytes + 2, {0xff, 0xff, 0x03}, "a run of 65535 ticks in a chunk of at most 600"},
        {"a zero tick count", kHeaderBytes + 2, {0}, "a run of 0 ticks"},
        {"bits no key gives", kHeaderBytes + 3, {0x80}, "r.kdr: damaged at byte 44: a record with bits no key gives"},
        {"no such hash kind", kHeaderBytes + 6, {5}, "no such kind of state hash 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad(good.begin(), good.begin() + long(std::min(c.at, good.size())));
        if (!c.with.empty()) {
            bad.insert(bad.end(), c.with.begin(), c.with.end());
            if (c.at + c.with.size() < good.size()) bad.insert(bad.end(), good.begin() + long(c.at + c.with.size()), good.end());
        }
        cReplay r;
        std::string e;
        EXPECT_FALSE(parse_replay(bad.data(), bad.size(), "r.kdr", r, e));
        EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }

    // Cut anywhere in a chunk: the chunks before it play, no more.
    for (size_t cut = kHeaderBytes; cut < good.size(); cut++) {
        cReplay r;
        std::string e;
        ASSERT_TRUE(parse_replay(good.data(), cut, "r.kdr", r, e)) << "cut at " << cut << ": " << e;
        EXPECT_EQ(r.bits.size(), cut < chunk2 ? 0u : 10u) << "cut at " << cut;
        EXPECT_EQ(r.checks.size(), cut < chunk2 ? 0u : 1u) << "cut at " << cut;
        EXPECT_EQ(r.cutShort, cut != kHeaderBytes && cut != chunk2) << "cut at " << cut;
    }
}

// The match's length: the header's from the first tick, a chunk's from the
// tick after the ticks before it; a file of the first format, which has
// neither, plays as one endless match and knows no such chunk.
TEST(ReplayReader, TheMatchLengthFromTheHeaderAndAsItChanges) {
    cReplayHeader h;
    h.gameVersion = "1.0.0";
    h.firstTo = 3;
    std::vector<uint8_t> file;
    encode_replay_header(h, file);
    cReplayChunker chunker(false);
    for (int t = 0; t < 10; t++) chunker.add(64, 1);  // the way back is a record's bit
    chunker.chunk(file);
    encode_replay_match(5, file);
    chunker.add(0, 2);
    chunker.chunk(file);
    encode_replay_match(0, file);
    cReplay r;
    std::string e;
    ASSERT_TRUE(parse_replay(file.data(), file.size(), "r.kdr", r, e)) << e;
    EXPECT_EQ(r.header.firstTo, 3);
    ASSERT_EQ(r.lengths.size(), 2u);
    EXPECT_EQ(r.lengths[0].tick, 10u);
    EXPECT_EQ(r.lengths[0].firstTo, 5);
    EXPECT_EQ(r.lengths[1].tick, 11u);
    EXPECT_EQ(r.lengths[1].firstTo, 0);
    EXPECT_TRUE(replay_input(r.bits[0]).back);
    // Cut inside the last chunk: the change it carried is not there.
    ASSERT_TRUE(parse_replay(file.data(), file.size() - 1, "r.kdr", r, e)) << e;
    EXPECT_EQ(r.lengths.size(), 1u);

    // The first format: the header one byte shorter, no match chunks.
    std::vector<uint8_t> old = small_file();
    old[8] = 1;
    old.erase(old.begin() + long(kHeaderBytes - 1));
    ASSERT_TRUE(parse_replay(old.data(), old.size(), "old.kdr", r, e)) << e;
    EXPECT_EQ(r.header.firstTo, 0);
    EXPECT_EQ(r.bits.size(), 20u);
    old.push_back('M');
    old.push_back(3);
    EXPECT_FALSE(parse_replay(old.data(), old.size(), "old.kdr", r, e));
    EXPECT_NE(e.find("no such chunk"), std::string::npos) << e;
}

TEST(ReplayReader, RefusesWhatIsNoFileWithoutWaiting) {
    Scratch scratch;
    const fs::path fifo = scratch.dir / "pipe.kdr", folder = scratch.dir / "folder.kdr", big = scratch.dir / "big.kdr";
    // Nothing ever opens the pipe's other end, so a reader that opened it plainly would block the
    // test for good.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    {
        std::ofstream(big.string()) << "KDREPLAY";
        fs::resize_file(big, kReplayMostBytes + 1);  // sparse: no disk taken
    }
    const struct {
        fs::path path;
        const char *error;
    } cases[] = {
        {fifo, "not a regular file, so not a replay"},
        {folder, "a folder, not a replay file"},
        {big, "too large for a replay (67108865 bytes)"},
        {scratch.dir / "none.kdr", "cannot open the replay: No such file or directory"},
    };
    for (const auto &c : cases) {
        cReplay r;
        std::string e;
        EXPECT_FALSE(read_replay(c.path.string(), r, e));
        EXPECT_EQ(e, c.path.string() + ": " + c.error);
    }
}

}  // namespace
