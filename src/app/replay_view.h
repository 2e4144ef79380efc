#pragma once
// A kept race played back full screen with the game's own frame and sounds,
// at the player's volumes: it opens at the first race (the title before it
// run through unseen), SPACE or P holds it still and lets it go, the Right
// arrow held runs it at four times the speed, N and B jump to the start of
// the next and the previous race, ESC leaves as ever. "REPLAY", the race's
// number and who rode stand in the top-left corner. The end shows the final
// score.
#include <string>
#include <vector>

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
    // musicPlaying: the title music loops already (a replay chosen on the
    // title), so the records do not start it again. Samples of null: silent.
    cReplayTicks(cGameState &state, const cReplay &replay, const cGameSounds &sounds, bool musicPlaying = false);
    const cGameState &state() const override { return state_; }
    const int *wins() const override { return wins_; }
    bool waits_without_focus() const override { return true; }
    bool ended() const override { return next_ >= replay_.bits.size(); }
    void over_the_race(cScreenOverlay &overlay) const override;
    bool tick(const cInput &input) override;
    uint32_t ticks_played() const { return uint32_t(next_); }
    bool held() const { return paused_; }
    // The ticks after which each race had begun, and the race showing (0 the
    // first; -1 before it, in a replay with no race).
    const std::vector<size_t> &race_starts() const { return raceStarts_; }
    int race_showing() const;
    // Plays on to the start of that race unheard (or back from the start of
    // the replay), the title music apart.
    void go_to_race(int race);
    // Likewise to the state after that many ticks (at most the replay's).
    void go_to_tick(size_t ticks);

protected:
    // The next tick of the records, played (the sounds only when heard) and
    // checked against the recorded hashes.
    void step(bool heard = true);

    cGameState &state_;
    const cReplay &replay_;
    cGameSounds sounds_;
    size_t next_ = 0, check_ = 0, length_ = 0;
    int wins_[2] = {0, 0};
    int firstTo_ = 0;  // the match's length on the tick under way
    bool paused_ = false, wentOutOfStep_ = false, musicPlaying_ = false;
    bool wasDown_[4] = {true, true, true, true};  // SPACE, P, N, B: a key held as it opens counts once let go
    std::vector<size_t> raceStarts_;
    char corner_[2][64] = {};
    const char *cornerLines_[2] = {corner_[0], corner_[1]};
};

// Who rode the horses of a kept race, as the corner shows it:
// "BLUE: PLAYER  RED: COMPUTER, NORMAL".
std::string replay_riders(const cReplayHeader &header);

// The end's screen: the final score, until ESC or ENTER. `what` is "replay" or "match".
void show_final_score(cGame &game, cShown &shown, const cReplayTicks &ticks, const char *what,
                      const char *leave = "ESC TO LEAVE");

// A kept race chosen on the title's list, played over the title's music,
// which loops on; the session's own state is left as it was. Gives true when
// ESC (or the window's close button) ended the game meanwhile; else the
// list is open again.
bool replay_from_title(cGame &game, const cReplay &replay);

// Plays it from its start to its end, or until ESC.
void replay_loop(cGame &game, const cReplay &replay);
