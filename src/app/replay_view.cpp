/*
 * Plays a recorded race by feeding its records, one a tick, to cGameState::step(). The constructor
 * first runs the whole recording on a separate state to find where the races begin; after that the
 * shown state moves only through step(), called by tick() at the viewer's pace and by go_to_tick()
 * for jumps. There is no stepping back: an earlier tick is reached by creating the state again
 * from the seed and running forward. That works only if the same input gives the same race, which
 * is why replay_made_here() refuses another version or other data files.
 */
#include "app/replay_view.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/close_request.h"
#include "app/play_sounds.h"
#include "game/computer.h"
#include "game/match.h"
#include "platform/asset_hash.h"

#ifndef KIWI_VERSION
// A build given no version matches only recordings whose header says "unknown" too.
#define KIWI_VERSION "unknown"
#endif


// state and replay are held by reference and must outlive this object. The constructor already
// plays up to the first race, so the title music can start here.
cReplayTicks::cReplayTicks(cGameState &state, const cReplay &replay, const cGameSounds &sounds, bool musicPlaying)
    : state_(state), replay_(replay), sounds_(sounds), firstTo_(replay.header.firstTo), musicPlaying_(musicPlaying) {
    // Where each race begins, from a run of the records of its own.
    static cGameState ahead;  // a thousand stars: kept off the stack
    ahead.create(replay.header.seed);
    for (size_t i = 0; i < replay.bits.size(); i++) {
        const bool waited = between_races(ahead);
        (void)ahead.step(replay_input(replay.bits[i]));
        // A start is kept as the count of records played, not an index: if the record at index 119
        // ends the waiting, the start is 120, which is next_ once that record is played.
        if (waited && !between_races(ahead)) raceStarts_.push_back(i + 1);
    }
    state_.create(replay.header.seed);
    go_to_race(0);
    std::snprintf(corner_[1], sizeof corner_[1], "%s", replay_riders(replay.header).c_str());
}

// With starts at 120 and 900, next_ 60 gives -1, 500 gives 0 and 900 gives 1.
int cReplayTicks::race_showing() const {
    int race = -1;
    for (size_t i = 0; i < raceStarts_.size() && raceStarts_[i] <= next_; i++) race = int(i);
    return race;
}

void cReplayTicks::go_to_race(int race) {
    if (raceStarts_.empty()) return;
    // Out of range numbers are drawn in, so going back from race 0 asks for -1 and starts race 0
    // again.
    race = std::max(0, std::min(race, int(raceStarts_.size()) - 1));
    go_to_tick(raceStarts_[size_t(race)]);
}

void cReplayTicks::go_to_tick(size_t to) {
    to = std::min(to, replay_.bits.size());
    // Everything step() counts up goes back with the state; a field left out here would carry
    // values from later in the replay. From tick 900 to 120 this means a new state and 120 steps.
    if (to < next_) {
        state_.create(replay_.header.seed);
        next_ = check_ = length_ = 0;
        wins_[0] = wins_[1] = 0;
        firstTo_ = replay_.header.firstTo;
    }
    while (next_ < to) step(false);
}

void cReplayTicks::over_the_race(cScreenOverlay &overlay) const {
    overlay.held = paused_;
    overlay.firstTo = firstTo_;
    overlay.raceScore = firstTo_ > 0;
    const int race = race_showing();
    // Written anew at each call, though the method is const, because the race number changes as
    // next_ moves on. The overlay is given pointers into this object, not copies of the text.
    char *top = const_cast<char *>(corner_[0]);
    if (race >= 0)
        std::snprintf(top, sizeof corner_[0], "REPLAY  RACE %d OF %zu", race + 1, raceStarts_.size());
    else
        std::snprintf(top, sizeof corner_[0], "REPLAY");
    overlay.corner = cornerLines_;
    overlay.cornerLines = 2;
}

bool cReplayTicks::tick(const cInput &) {
    // Each key counts as it goes down.
    const int keys[4] = {KEY_SPACE, KEY_P, KEY_N, KEY_B};
    bool pressed[4];
    for (int i = 0; i < 4; i++) {
        const bool down = key[keys[i]] != 0;
        // Only the change from up to down counts, so a key held over many ticks pauses or jumps
        // once.
        pressed[i] = down && !wasDown_[i];
        wasDown_[i] = down;
    }
    if (pressed[0] || pressed[1]) {
        paused_ = !paused_;
        // Which tick is held still, for whoever sets the picture beside another.
        if (paused_) std::fprintf(stderr, "kiwi-derby: replay held at tick %zu\n", next_);
    }
    // Without this test N in the last race would be drawn in by go_to_race() and jump back to that
    // race's own start. Both jumps come before the pause is looked at, so they work while the
    // replay is held.
    if (pressed[2] && race_showing() + 1 < int(raceStarts_.size())) go_to_race(race_showing() + 1);
    if (pressed[3]) go_to_race(race_showing() - 1);
    if (paused_) return true;
    // The end is checked before each of the four steps, since step() reads the record at next_
    // without looking whether there is one.
    for (int i = key[KEY_RIGHT] ? 4 : 1; i > 0 && next_ < replay_.bits.size(); i--) step();
    return true;
}

void cReplayTicks::step(bool heard) {
    // The match's length as the recording game had it on this tick.
    for (; length_ < replay_.lengths.size() && replay_.lengths[length_].tick <= next_; length_++)
        firstTo_ = replay_.lengths[length_].firstTo;
    const int winner = winner_of_step(state_);
    const bool wasPlaying = state_.title.playing;
    const cTickSounds asked = state_.step(replay_input(replay_.bits[next_]));
    // The title music is started once and loops on, whatever is jumped over.
    cTickSounds sounds;
    // A jump passes heard as false and drops the effects, but the music must get through: the
    // request for it may lie in the ticks jumped over and would not come again. musicPlaying_
    // stays set when the replay starts over, so going back does not start it twice.
    for (int i = 0; i < asked.count; i++) {
        if (asked.sounds[i] == cSound::TitleMusic) {
            if (!musicPlaying_) sounds.add(cSound::TitleMusic);
            musicPlaying_ = true;
        } else if (heard) {
            sounds.add(asked.sounds[i]);
        }
    }
    if (sounds_.titleMusic) play_tick_sounds(sounds, sounds_);
    // next_ goes up before the checks because a check's tick counts the ticks played: one marked
    // 600 is compared once 600 records have run.
    next_++;
    count_score(wins_, firstTo_, winner, wasPlaying, state_);
    // The state must be the one the recording game had at each check.
    for (; check_ < replay_.checks.size() && replay_.checks[check_].tick <= next_; check_++) {
        const cReplay::Check &c = replay_.checks[check_];
        // The first difference is reported and the replay plays on; later ones would mostly follow
        // from it, so they stay quiet.
        if (c.tick == next_ && !replay_check_matches(c, state_.hash()) && !wentOutOfStep_) {
            wentOutOfStep_ = true;
            std::fprintf(stderr, "kiwi-derby: the replay plays differently from its recording from tick %" PRIu32
                                 " on (the state's hash differs there)\n",
                         c.tick);
        }
    }
}

std::string replay_riders(const cReplayHeader &header) {
    std::string out;
    for (int horse = 0; horse < 2; horse++) {
        out += horse == 0 ? "BLUE: " : "  RED: ";
        switch (header.seats[horse]) {
        case kSeatComputer:
            out += std::string("COMPUTER, ") + (header.level >= 1 && header.level <= kLevelCount
                                                    ? level_name(header.level - 1) : "?");
            break;
        case kSeatPeer: out += "NETWORK PLAYER"; break;
        default: out += "PLAYER"; break;
        }
    }
    return out;
}

// Only the first letter of `what` picks the heading. The wait reads key[] and leaves the key
// buffer alone, so a caller that goes on afterwards has to clear the ENTER out of it.
void show_final_score(cGame &game, cShown &shown, const cReplayTicks &ticks, const char *what, const char *leave) {
    const int *wins = ticks.wins();
    std::fprintf(stderr, "kiwi-derby: the %s is over after %" PRIu32 " ticks: blue %d, red %d\n", what,
                 ticks.ticks_played(), wins[0], wins[1]);
    char score[64];
    std::snprintf(score, sizeof score, "BLUE %d  RED %d", wins[0], wins[1]);
    show_lines(game, shown, {std::string("THE END OF THE ") + (what[0] == 'r' ? "REPLAY" : "MATCH"), score, "",
                             leave});
    while (!key[KEY_ESC] && !key[KEY_ENTER] && !close_requested()) rest(10);
}

bool load_replay_to_play(const std::string &path, cReplay &replay) {
    std::string error;
    if (!read_replay(path, replay, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
        return false;
    }
    if (!replay_made_here(path, replay)) return false;
    // A recording that breaks off is still played as far as it goes; this is a notice, not a
    // failure.
    if (replay.cutShort)
        std::fprintf(stderr, "kiwi-derby: %s is cut short: it plays up to tick %zu, where it ends\n", path.c_str(),
                     replay.bits.size());
    return true;
}

bool replay_made_here(const std::string &path, const cReplay &replay) {
    std::string error;
    // The version is compared first because it costs nothing, while the hash needs the data files
    // read.
    if (replay.header.gameVersion != KIWI_VERSION) {
        std::fprintf(stderr,
                     "kiwi-derby: %s: recorded by Kiwi Derby %s, and this is %s, which may play its races "
                     "differently: not played\n",
                     path.c_str(), replay.header.gameVersion.c_str(), KIWI_VERSION);
        return false;
    }
    uint64_t assetHash;
    if (!hash_asset_files(assetHash, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
        return false;
    }
    if (replay.header.assetHash != assetHash) {
        std::fprintf(stderr,
                     "kiwi-derby: %s: recorded with other data files (hash %016" PRIx64 ", these are %016" PRIx64
                     "): not played\n",
                     path.c_str(), replay.header.assetHash, assetHash);
        return false;
    }
    return true;
}

void replay_loop(cGame &game, const cReplay &replay) {
    const cAssets &a = *game.assets;
    watch_close_requests();
    cReplayTicks ticks(*game.state, replay, {a.titleMusic, a.kiwiSound, a.winSound});
    cShown shown;
    // True means the player quit on the way, and then no final score is shown.
    if (run_loop(game, ticks, shown)) return;
    show_final_score(game, shown, ticks, "replay");
}

bool replay_from_title(cGame &game, const cReplay &replay) {
    const cAssets &a = *game.assets;
    static cGameState state;  // the replay's own: the session's waits on its title
    cReplayTicks ticks(state, replay, {a.titleMusic, a.kiwiSound, a.winSound}, true);
    cShown shown;
    if (game.controls) game.controls->replaying = true;
    bool quit = run_loop(game, ticks, shown);
    if (!quit) {
        show_final_score(game, shown, ticks, "replay", "ENTER: BACK TO THE LIST");
        // The wait ended with its key still down, so reading key[] once more tells ESC from ENTER.
        quit = key[KEY_ESC] || close_requested();
    }
    // The ENTER that ended it goes nowhere else.
    clear_keybuf();
    // The list stays closed on quitting. controls may be null, so each use is guarded.
    if (game.controls) {
        game.controls->replaying = false;
        game.controls->list.open = !quit;
    }
    return quit;
}
