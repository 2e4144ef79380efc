#include "app/replay_view.h"

#include <cinttypes>
#include <cstdio>

#include "app/close_request.h"
#include "app/play_sounds.h"
#include "game/match.h"
#include "platform/asset_hash.h"

#ifndef KIWI_VERSION
#define KIWI_VERSION "unknown"
#endif


cReplayTicks::cReplayTicks(cGameState &state, const cReplay &replay, const cGameSounds &sounds)
    : state_(state), replay_(replay), sounds_(sounds), firstTo_(replay.header.firstTo) {
    state_.create(replay.header.seed);
}

bool cReplayTicks::tick(const cInput &) {
    const bool space = key[KEY_SPACE] != 0;
    if (space && !spaceWas_) {
        paused_ = !paused_;
        // Which tick is held still, for whoever sets the picture beside another.
        if (paused_) std::fprintf(stderr, "kiwi-derby: replay held at tick %zu\n", next_);
    }
    spaceWas_ = space;
    if (paused_) return true;
    for (int i = key[KEY_RIGHT] ? 4 : 1; i > 0 && next_ < replay_.bits.size(); i--) step();
    return true;
}

void cReplayTicks::step() {
    // The match's length as the recording game had it on this tick.
    for (; length_ < replay_.lengths.size() && replay_.lengths[length_].tick <= next_; length_++)
        firstTo_ = replay_.lengths[length_].firstTo;
    const int winner = winner_of_step(state_);
    const bool wasPlaying = state_.title.playing;
    play_tick_sounds(state_.step(replay_input(replay_.bits[next_])), sounds_);
    next_++;
    count_score(wins_, firstTo_, winner, wasPlaying, state_);
    // The state must be the one the recording game had at each check.
    for (; check_ < replay_.checks.size() && replay_.checks[check_].tick <= next_; check_++) {
        const cReplay::Check &c = replay_.checks[check_];
        if (c.tick == next_ && !replay_check_matches(c, state_.hash()) && !wentOutOfStep_) {
            wentOutOfStep_ = true;
            std::fprintf(stderr, "kiwi-derby: the replay plays differently from its recording from tick %" PRIu32
                                 " on (the state's hash differs there)\n",
                         c.tick);
        }
    }
}

void show_final_score(cGame &game, cShown &shown, const cReplayTicks &ticks, const char *what) {
    const int *wins = ticks.wins();
    std::fprintf(stderr, "kiwi-derby: the %s is over after %" PRIu32 " ticks: blue %d, red %d\n", what,
                 ticks.ticks_played(), wins[0], wins[1]);
    char score[64];
    std::snprintf(score, sizeof score, "BLUE %d  RED %d", wins[0], wins[1]);
    show_lines(game, shown, {std::string("THE END OF THE ") + (what[0] == 'r' ? "REPLAY" : "MATCH"), score, "",
                             "ESC TO LEAVE"});
    while (!key[KEY_ESC] && !key[KEY_ENTER] && !close_requested()) rest(10);
}

bool load_replay_to_play(const std::string &path, cReplay &replay) {
    std::string error;
    if (!read_replay(path, replay, error)) {
        std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
        return false;
    }
    if (!replay_made_here(path, replay)) return false;
    if (replay.cutShort)
        std::fprintf(stderr, "kiwi-derby: %s is cut short: it plays up to tick %zu, where it ends\n", path.c_str(),
                     replay.bits.size());
    return true;
}

bool replay_made_here(const std::string &path, const cReplay &replay) {
    std::string error;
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
    play_sample(a.intro, 1024, 128, 1000, 0);
    watch_close_requests();
    cReplayTicks ticks(*game.state, replay, {a.titleMusic, a.kiwiSound, a.winSound});
    cShown shown;
    if (run_loop(game, ticks, shown)) return;
    show_final_score(game, shown, ticks, "replay");
}
