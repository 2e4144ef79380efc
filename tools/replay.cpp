// Recorded races, headless:
//     replay SCRIPT.keys > SCRIPT.golden     one record line per tick of a key script
//     replay info FILE                       a kept race: its header, and whether it plays
//                                            to the hashes it was recorded with
//     replay compare FILE1 FILE2             the first tick at which two kept races part
//     replay sync-test SCRIPT.keys|FILE      every tick run again after a rollback
//     replay frame FILE TICK W H OUT.bmp [--paused]
//                                            the game's frame after TICK ticks at W x H,
//                                            from the data files in the working directory
//
// Record a golden on purpose (after a deliberate change to the rules), from
// the source tree:
//     cmake --build build --target replay
//     build/tools/replay tests/replay/NAME.keys > tests/replay/NAME.golden
// Status: 0 as expected, 1 a difference or a file refused, 2 a bad command line.
#include <allegro.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>

#include "app/replay_view.h"
#include "frame/frame.h"
#include "game/computer.h"
#include "game/match.h"
#include "frame/frame_assets.h"
#include "replay/replay.h"
#include "replay/replay_file.h"
#include "replay/sync_test.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: replay SCRIPT.keys > SCRIPT.golden\n"
                 "       replay info FILE\n"
                 "       replay compare FILE1 FILE2\n"
                 "       replay sync-test SCRIPT.keys|FILE\n"
                 "       replay frame FILE TICK WIDTH HEIGHT OUT.bmp [--paused]\n");
}

// The length test comes first because s.size() - n is unsigned and would wrap for a string shorter
// than the tail. For "a.keys" and ".keys" it compares the 5 characters from index 1.
bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A key script or a kept race, as the records of its ticks from its seed.
bool load_records(const std::string &path, ReplayScript &script, std::string &error) {
    // The file name alone decides the format: whatever does not end in .keys is read as a kept
    // race.
    if (ends_with(path, ".keys")) return load_replay_script(path, script, error);
    cReplay replay;
    if (!read_replay(path, replay, error)) return false;
    script.seed = replay.header.seed;
    // The caller owns the script, and push_back only appends, so old ticks have to go first.
    script.ticks.clear();
    for (uint8_t bits : replay.bits) script.ticks.push_back(replay_input(bits));
    return true;
}

int golden(const char *path) {
    ReplayScript script;
    std::string error;
    if (!load_replay_script(path, script, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    std::fputs(replay_record_header().c_str(), stdout);
    static cGameState state;
    play_replay_script(script, state, [](int tick, const cGameState &s) {
        // puts ends each record with a newline of its own, while the fputs above adds none to the
        // header.
        std::puts(replay_record_line(tick, s).c_str());
    });
    // Standard output is buffered, so a full disk may show only at the flush. ferror also catches
    // a write that failed earlier, so a truncated golden does not end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "replay: cannot write the record to standard output\n");
        return 1;
    }
    return 0;
}

// Any value other than the two named seats reads as the keys.
const char *seat_name(uint8_t seat) {
    return seat == kSeatComputer ? "the computer" : seat == kSeatPeer ? "the other machine" : "the keys";
}

// Plays the replay from its seed; gives the first tick whose state is not the
// one recorded, 0 when every check holds.
uint32_t first_unlike_recorded(const cReplay &replay, int wins[2]) {
    static cGameState state;
    state.create(replay.header.seed);
    // An index into replay.checks that only moves forward, so the checks have to stand in rising
    // order of tick.
    size_t check = 0;
    wins[0] = wins[1] = 0;
    for (size_t t = 0; t < replay.bits.size(); t++) {
        // The winner is asked of the state as it stands before the step, so this call has to stay
        // ahead of step().
        const int winner = winner_of_step(state);
        (void)state.step(replay_input(replay.bits[t]));
        if (winner >= 0) wins[winner]++;
        // Record t leads to tick t + 1: with a check at tick 60, the hash is compared once record
        // 59 has been stepped. Checks for earlier ticks, tick 0 among them, are passed over
        // without comparing, and those beyond the last record are never reached. As ticks count
        // from 1 here, 0 is free to mean no difference. An early return leaves wins counted only
        // up to that tick.
        for (; check < replay.checks.size() && replay.checks[check].tick <= t + 1; check++)
            if (replay.checks[check].tick == t + 1 && !replay_check_matches(replay.checks[check], state.hash()))
                return uint32_t(t + 1);
    }
    return 0;
}

int info(const char *path) {
    cReplay replay;
    std::string error;
    if (!read_replay(path, replay, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    const cReplayHeader &h = replay.header;
    // Indexed by h.side, so the order of the texts is tied to its values 0, 1 and 2.
    const char *sides[] = {"at one machine", "over the network, as its host", "over the network, as its joiner"};
    // The question mark stays when gmtime_r cannot convert the time.
    char date[32] = "?";
    const time_t when = time_t(h.date);
    tm utc;
    if (gmtime_r(&when, &utc)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
    int wins[2];
    const uint32_t unlike = first_unlike_recorded(replay, wins);
    std::printf("%s: Kiwi Derby %s, data files %016" PRIx64 ", seed %" PRIu32 ", %s, played %s\n", path,
                h.gameVersion.c_str(), h.assetHash, h.seed, date, sides[h.side]);
    for (int horse = 0; horse < 2; horse++) {
        std::printf("%s: %s", horse ? ", red" : "blue", seat_name(h.seats[horse]));
        // Levels are kept counting from 1 but named from 0: a kept 1 asks for level_name(0). With
        // 0, or a level above kLevelCount, the seat is printed without a level.
        if (h.seats[horse] == kSeatComputer && h.level > 0 && h.level <= kLevelCount)
            std::printf(" at %s", level_name(h.level - 1));
    }
    std::printf("\n");
    std::printf("%zu ticks%s, %zu state hashes; the races end blue %d, red %d\n", replay.bits.size(),
                replay.cutShort ? " (cut short)" : "", replay.checks.size(), wins[0], wins[1]);
    if (unlike) {
        std::printf("plays differently here from tick %" PRIu32 " on\n", unlike);
        return 1;
    }
    std::printf("plays here as it was recorded\n");
    return 0;
}

int compare(const char *pathA, const char *pathB) {
    cReplay a, b;
    std::string error;
    // The second file is not read when the first is refused, so the error is about the first one
    // that failed.
    if (!read_replay(pathA, a, error) || !read_replay(pathB, b, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 2;
    }
    std::string account;
    const bool same = compare_replays(a, b, account);
    std::printf("%s\n", account.c_str());
    return same ? 0 : 1;
}

int sync_test(const char *path) {
    ReplayScript script;
    std::string error;
    if (!load_records(path, script, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    static cGameState state;
    static cSyncTest test;
    state.create(script.seed);
    // The test has to be given the state at tick 0, after create() and before any step.
    test.start(state);
    for (const cInput &record : script.ticks) {
        (void)state.step(record);
        // The state has already taken this record when check() gets both, so the step and the
        // check must stay in this order and use the same record.
        if (!test.check(record, state)) {
            std::printf("%s: sync test: %s\n", path, test.report().c_str());
            return 1;
        }
    }
    std::printf("%s: sync test: %u ticks, each the same when its last %d are run again\n", path,
                unsigned(test.ticks()), kSyncRollback);
    return 0;
}

// Takes the whole text as a decimal number from least to most, and leaves value alone on failure.
// "640x" fails on the leftover x, and an empty text because end never moves.
bool parse_int(const char *text, int &value, int least, int most) {
    char *end;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < least || v > most) return false;
    value = int(v);
    return true;
}

int frame(int argc, char **argv) {
    int tick, w, h;
    const bool paused = argc == 7 && std::strcmp(argv[6], "--paused") == 0;
    if ((argc != 6 && !paused) || !parse_int(argv[2], tick, 0, int(kReplayMostTicks)) ||
        !parse_int(argv[3], w, 16, 8192) || !parse_int(argv[4], h, 16, 8192)) {
        usage();
        return 2;
    }
    ReplayScript script;
    std::string error;
    if (!load_records(argv[1], script, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    if (size_t(tick) > script.ticks.size()) {
        std::fprintf(stderr, "replay: %s has %zu ticks, not %d\n", argv[1], script.ticks.size(), tick);
        return 1;
    }
    cFrameAssets assets;
    if (!load_frame_assets(assets)) return 1;
    static cGameState state;
    state.create(script.seed);
    int wins[2] = {0, 0};
    // A kept race as the game plays it back, its corner too; a key script as it ran.
    static cReplay kept;
    std::unique_ptr<cReplayTicks> playback;
    std::string notKept;
    if (read_replay(argv[1], kept, notKept)) {
        playback = std::make_unique<cReplayTicks>(state, kept, cGameSounds{nullptr, nullptr, nullptr});
        playback->go_to_tick(size_t(tick));
        wins[0] = playback->wins()[0], wins[1] = playback->wins()[1];
    } else {
        for (int t = 0; t < tick; t++) {
            const int winner = winner_of_step(state);
            (void)state.step(script.ticks[size_t(t)]);
            if (winner >= 0) wins[winner]++;
        }
    }
    BITMAP *buffer = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    BITMAP *out = create_bitmap(w, h);
    if (!buffer || !out) {
        std::fprintf(stderr, "replay: not enough memory for the frame\n");
        return 1;
    }
    clear_bitmap(buffer);
    clear_bitmap(out);
    cFrameSource source = {&state, buffer, &assets, w, h, wins};
    if (playback) playback->over_the_race(source.overlay);
    source.overlay.held = paused;
    cShown shown;
    make_frame(source, shown, out);
    if (save_bitmap(argv[5], out, NULL) != 0) {
        std::fprintf(stderr, "replay: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const std::string verb = argv[1];
    // SYSTEM_NONE starts Allegro without a window or a display, which is enough for bitmaps in
    // memory.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "replay: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    // Has to come before frame() creates its bitmaps, since create_bitmap uses the depth in force
    // at the time.
    set_color_depth(32);
    // Each verb is matched together with its argument count, so a wrong count falls through to the
    // usage text. frame checks its own count, having two valid ones.
    if (verb == "info" && argc == 3) return info(argv[2]);
    if (verb == "compare" && argc == 4) return compare(argv[2], argv[3]);
    if (verb == "sync-test" && argc == 3) return sync_test(argv[2]);
    if (verb == "frame") return frame(argc - 1, argv + 1);
    if (argc == 2 && ends_with(verb, ".keys")) return golden(argv[1]);
    usage();
    return 2;
}
