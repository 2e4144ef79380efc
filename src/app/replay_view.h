#pragma once
// A kept race played back full screen with the game's own frame and sounds:
// SPACE holds it still and lets it go, the Right arrow held runs it at four
// times the speed, ESC leaves as ever. The end shows the final score.
#include <string>

#include "app/main_loop.h"
#include "app/play_sounds.h"
#include "replay/replay_file.h"

// Reads the file and checks it was made by this game with these data files
// (in the working directory). False after saying on stderr what is wrong:
// the game then leaves with status 1, before it takes the screen.
bool load_replay_to_play(const std::string &path, cReplay &replay);

// Whether the replay was made by this game with these data files; says on
// stderr which is not so.
bool replay_made_here(const std::string &name, const cReplay &replay);

// A replay's records as the ticks' source, the players' keys left alone.
class cReplayTicks : public cTickSource {
public:
    cReplayTicks(cGameState &state, const cReplay &replay, const cGameSounds &sounds);
    const cGameState &state() const override { return state_; }
    const int *wins() const override { return wins_; }
    bool waits_without_focus() const override { return true; }
    bool ended() const override { return next_ >= replay_.bits.size(); }
    void over_the_race(cScreenOverlay &overlay) const override {
        overlay.held = paused_;
        overlay.firstTo = firstTo_;
        overlay.raceScore = firstTo_ > 0;
    }
    bool tick(const cInput &input) override;
    uint32_t ticks_played() const { return uint32_t(next_); }

protected:
    // The next tick of the records, played and checked against the recorded hashes.
    void step();

    cGameState &state_;
    const cReplay &replay_;
    cGameSounds sounds_;
    size_t next_ = 0, check_ = 0, length_ = 0;
    int wins_[2] = {0, 0};
    int firstTo_ = 0;  // the match's length on the tick under way
    bool paused_ = false, spaceWas_ = false, wentOutOfStep_ = false;
};

// The end's screen: the final score, until ESC or ENTER. `what` is "replay" or "match".
void show_final_score(cGame &game, cShown &shown, const cReplayTicks &ticks, const char *what);

// Plays it from its start to its end, or until ESC.
void replay_loop(cGame &game, const cReplay &replay);
