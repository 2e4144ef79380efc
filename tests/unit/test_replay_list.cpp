// R on the title: the kept races newest first, with their date, riders and
// score (worked out over a few frames), the ones that cannot play here named
// so; W/S choose, ENTER plays, BACKSPACE goes back.
#include <allegro.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/replay_list.h"
#include "game/computer.h"
#include "game/match.h"
#include "game/playfield.h"
#include "replay/evaluation.h"
#include "shipped_assets.h"

namespace fs = std::filesystem;

namespace {

// Each file written here carries this asset hash. A list shown with the same hash can play them,
// and the last test passes kHash + 1 to get a mismatch.
const uint64_t kHash = 0x1234;

// A kept race as the recorder writes it: the header, then the ticks in chunks.
void write_kept(const fs::path &path, int64_t date, const std::vector<uint8_t> &bits, const char *version = "v1",
                uint8_t redSeat = kSeatKeys, uint8_t level = 0) {
    // Only red's seat is set. Blue keeps the header's default, which the expected rows below read
    // as PLAYER.
    cReplayHeader h;
    h.gameVersion = version;
    h.assetHash = kHash;
    h.date = date;
    h.seats[1] = redSeat;
    h.level = level;
    std::vector<uint8_t> out;
    encode_replay_header(h, out);
    cReplayChunker chunker(false);
    static cGameState s;
    // The state is static and so outlives the call. Creating it anew from the header's seed makes
    // each file's hashes start from tick 0.
    s.create(h.seed);
    for (size_t i = 0; i < bits.size(); i++) {
        (void)s.step(replay_input(bits[i]));
        // The hash is taken after the step, so each record is paired with the state it leads to.
        chunker.add(bits[i], s.hash());
        if (chunker.pending() == 60) chunker.chunk(out);
    }
    // Writes the ticks left over from the loop. A race of 30 ticks never reaches 60 pending, so
    // this call alone writes them.
    chunker.chunk(out);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
}

// Two races, the computer at HARDEST on both horses, and the score they end on.
std::vector<uint8_t> two_races(int wins[2]) {
    std::vector<uint8_t> bits;
    static cGameState s;
    s.create(1);
    cDriver drivers[2] = {computer_at(kLevelHardest)(0, 1), computer_at(kLevelHardest)(1, 1)};
    // Callers pass an array they have not set, so the count starts here.
    wins[0] = wins[1] = 0;
    int races = 0, sinceWin = 0;
    while (races < 2) {
        cInput in = {};
        if (!s.title.playing) in.enter = s.title.introTicks > 199;
        else if (s.race.blueWins || s.race.redWins) in.enter = ++sinceWin == 30;
        else
            for (cDriver &d : drivers) d(s, in);
        // Asked before the step, while the state is still the one the step starts from. The win is
        // counted only once that tick is recorded and run.
        const int winner = winner_of_step(s);
        bits.push_back(replay_bits(in));
        (void)s.step(in);
        // A negative winner means the tick won nothing. The second win ends the loop at once, so
        // the record stops on the winning tick with no winner's screen after it.
        if (winner >= 0) wins[winner]++, races++, sinceWin = 0;
    }
    return bits;
}

struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/kiwi-list-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

// One list goes through the whole test: five files are put down out of date order, the rows are
// read before and after the scoring ticks, and then a chain of key presses runs on the same rows.
TEST(ReplayList, NewestFirstWithDateRidersAndScore) {
    Folder f;
    int wins[2];
    const std::vector<uint8_t> raced = two_races(wins);
    const int64_t day = 1800000000;  // 2027-01-15
    // The header's level is one above the level constant. The row says HARD although the computer
    // rode at HARDEST, because the label comes from the header and not from the riding.
    write_kept(f.path / "20270115-080000-local.kdr", day, raced, "v1", kSeatComputer, kLevelHard + 1);
    // Thirty ticks without ENTER never leave the title, hence the 0-0 expected once it is scored.
    write_kept(f.path / "20270115-090000-local.kdr", day + 3600, std::vector<uint8_t>(30, 0));
    write_kept(f.path / "20270115-070000-local.kdr", day - 3600, std::vector<uint8_t>(30, 0), "v0");
    // It cannot be decoded but still gets a row, the last one, while notes.txt gets none: five
    // files, four rows.
    std::ofstream(f.path / "20270115-060000-local.kdr") << "not a kept race";
    std::ofstream(f.path / "notes.txt") << "not ours";

    cReplayList list;
    list.show(f.path.string(), "v1", kHash);
    ASSERT_TRUE(list.open);
    ASSERT_EQ(list.menu.rows.size(), 4u);
    EXPECT_EQ(list.menu.rows[0].label, kept_race_date(day + 3600));
    EXPECT_EQ(list.menu.rows[1].label, kept_race_date(day));
    EXPECT_EQ(list.menu.rows[1].value, "PLAYER - CPU, HARD  ...") << "scored over the frames to come";
    EXPECT_EQ(list.menu.rows[2].value, "PLAYER - PLAYER  --");
    EXPECT_EQ(list.menu.rows[3].value, "PLAYER - PLAYER  --");
    // Scoring is spread over ticks. Twenty must be enough for both playable files, the longer one
    // holding two full races.
    for (int i = 0; i < 20; i++) list.tick();
    EXPECT_EQ(list.menu.rows[0].value, "PLAYER - PLAYER  0-0");
    EXPECT_EQ(list.menu.rows[1].value,
              "PLAYER - CPU, HARD  " + std::to_string(wins[0]) + "-" + std::to_string(wins[1]));
    EXPECT_EQ(wins[0] + wins[1], 2);
    EXPECT_EQ(kept_race_date(day).size(), 16u);  // "2027-01-15 08:00" in local time

    struct Press {
        int key;
        int chosen;
        bool stillOpen;
        bool plays;
        const char *note;
    };
    const Press presses[] = {
        {KEY_W, 0, true, false, ""},          // stops at the newest
        {KEY_S, 1, true, false, ""},
        {KEY_DOWN, 2, true, false, "THIS RACE DOES NOT PLAY HERE: ANOTHER VERSION"},
        {KEY_ENTER, 2, true, false, "THIS RACE DOES NOT PLAY HERE: ANOTHER VERSION"},
        {KEY_S, 3, true, false, "THIS RACE DOES NOT PLAY HERE: DAMAGED"},
        {KEY_S, 3, true, false, "THIS RACE DOES NOT PLAY HERE: DAMAGED"},  // and at the oldest
        {KEY_UP, 2, true, false, "THIS RACE DOES NOT PLAY HERE: ANOTHER VERSION"},
        {KEY_W, 1, true, false, ""},
        {KEY_ENTER, 1, false, true, ""},
    };
    // The presses build on each other, so each expected row depends on where the press before left
    // the choice. Adding or moving one shifts those after it.
    for (const Press &p : presses) {
        const cKeptRace *race = list.press(p.key);
        SCOPED_TRACE("key " + std::to_string(p.key) + " to row " + std::to_string(p.chosen));
        EXPECT_EQ(list.chosen(), p.chosen);
        EXPECT_EQ(list.menu.selected, p.chosen);
        EXPECT_EQ(list.open, p.stillOpen);
        EXPECT_EQ(race != nullptr, p.plays);
        EXPECT_EQ(list.menu.note, p.note);
        // Null for each press but the last, where ENTER on a playable race closes the list and
        // hands that race over.
        if (race) {
            EXPECT_EQ(race->replay.bits, raced);
        }
    }
    // The last ENTER closed the list, so it is shown again before BACKSPACE can be tried.
    list.show(f.path.string(), "v1", kHash);
    EXPECT_EQ(list.press(KEY_BACKSPACE), nullptr);
    EXPECT_FALSE(list.open);
}

TEST(ReplayList, ALongListScrollsAndAnEmptyOneSaysSo) {
    Folder f;
    for (int i = 0; i < 14; i++) {
        char name[64];
        // Names rise with the dates: i = 9 gives 20270110-000009 and i = 12 gives 20270111-000012.
        std::snprintf(name, sizeof name, "2027011%d-%06d-local.kdr", i / 10, i);
        write_kept(f.path / name, 1800000000 + 60 * i, std::vector<uint8_t>(5, 0));
    }
    cReplayList list;
    list.show(f.path.string(), "v1", kHash);
    ASSERT_EQ(int(list.menu.rows.size()), cReplayList::kRowsShown);
    for (int i = 0; i < 12; i++) list.press(KEY_S);
    EXPECT_EQ(list.chosen(), 12);
    EXPECT_EQ(list.menu.selected, cReplayList::kRowsShown - 1) << "the chosen race stays on screen";
    // Row 0 is the newest, i = 13, so twelve steps down reach i = 13 - 12 = 1, which is now the
    // bottom row on screen.
    EXPECT_EQ(list.menu.rows.back().label, kept_race_date(1800000000 + 60 * 1));

    Folder empty;
    list.show(empty.path.string(), "v1", kHash);
    EXPECT_TRUE(list.menu.rows.empty());
    EXPECT_EQ(list.menu.note, "NO RACES KEPT YET");
    // With no row to choose, ENTER plays nothing and leaves the list open.
    EXPECT_EQ(list.press(KEY_ENTER), nullptr);
    EXPECT_TRUE(list.open);
    list.show((empty.path / "none").string(), "v1", kHash);  // no folder yet: no race kept
    EXPECT_EQ(list.menu.note, "NO RACES KEPT YET");
}

// Every row fits the playfield in the game's font, whoever rode (any seats a
// file can hold, any level byte) and whatever the score: a day of ticks is a
// few thousand races at most, so four digits a side is the widest. The date
// keeps clear of the riders, and the notes and the hint fit too.
TEST(ReplayList, EveryRowFitsThePlayfieldWhoeverRodeAndWhateverTheScore) {
    FONT *font = shipped_frame_assets().font;
    ASSERT_NE(font, nullptr);
    const uint8_t seats[] = {kSeatKeys, kSeatComputer, kSeatPeer, 0};
    std::string widest;
    for (uint8_t blue : seats)
        for (uint8_t red : seats)
            for (int level = 0; level <= kLevelCount + 1; level++) {
                cKeptRace race;
                race.replay.header.seats[0] = blue;
                race.replay.header.seats[1] = red;
                race.replay.header.level = uint8_t(level);
                for (int state = 0; state < 3; state++) {  // scored, still scoring, does not play here
                    race.scored = state == 0;
                    race.problem = state == 2 ? "DAMAGED" : "";
                    race.wins[0] = race.wins[1] = 9999;
                    const std::string row = kept_race_row(race);
                    // Compared by drawn width in the font, not by number of letters. The widest
                    // row is kept so that a failure can print it.
                    if (text_length(font, row.c_str()) > text_length(font, widest.c_str())) widest = row;
                }
            }
    EXPECT_LE(kMenuValueX + text_length(font, widest.c_str()), kPlayfieldWidth) << widest;

    const std::string date = kept_race_date(1800000000);
    EXPECT_LT(kMenuRowX + text_length(font, date.c_str()), kMenuValueX) << date;

    Folder f;
    write_kept(f.path / "20270115-080000-local.kdr", 1800000000, std::vector<uint8_t>(5, 0), "v1");
    cReplayList list;
    // The file was written as v1 with kHash, so of the four pairs only that one matches. The other
    // three bring up the notes to be measured.
    for (const char *version : {"v0", "v1"})
        for (uint64_t hash : {kHash, kHash + 1}) {
            list.show(f.path.string(), version, hash);
            EXPECT_LE(kMenuRowX + text_length(font, list.menu.note.c_str()), kPlayfieldWidth) << list.menu.note;
        }
    EXPECT_LE(kMenuHeadingX + text_length(font, list.menu.hint.c_str()), kPlayfieldWidth) << list.menu.hint;
}

}  // namespace
