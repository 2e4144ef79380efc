#pragma once
// The kept races, as R on the title lists them: newest first, each with the
// date it was raced, who rode and the score. W/S or Up/Down choose one, ENTER
// plays it, BACKSPACE goes back to the title (ESC quits, as everywhere). The
// scores take a run of each race's records: they are worked out a few
// thousand ticks a frame, the list showing at once.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/menu.h"
#include "replay/replay_file.h"

struct cKeptRace {
    std::string path;
    cReplay replay;
    std::string problem;  // why it does not play here (empty: it does)
    int wins[2] = {0, 0};
    bool scored = false;
};

// The date as the list shows it, in local time: "2027-01-04 18:20".
std::string kept_race_date(int64_t unixSeconds);

// Who rode, shortly enough that any row fits the playfield's width beside
// the date: "PLAYER - CPU, HARD", blue first, the computer's one level named
// once ("CPU - CPU, HARDEST" when it rode both horses).
std::string kept_race_riders(const cReplayHeader &header);

// A row's text after the date: the riders and the score ("..." until it is
// worked out, "--" for a race that does not play here).
std::string kept_race_row(const cKeptRace &race);

class cReplayList {
public:
    bool open = false;
    cMenu menu;
    static constexpr int kRowsShown = 10;

    // Reads the folder's kept races (a damaged file is listed with its fault)
    // and opens on the newest. version and assetHash: this game's, which a
    // race must have been made with to play here.
    void show(const std::string &folder, const std::string &version, uint64_t assetHash);

    // One key press. Gives the race ENTER chose (nullptr none); BACKSPACE
    // closes the list.
    const cKeptRace *press(int scancode);

    // Once a tick: some more of the scores.
    void tick();

    const std::vector<cKeptRace> &races() const { return races_; }
    int chosen() const { return chosen_; }

private:
    std::vector<cKeptRace> races_;
    int chosen_ = 0, first_ = 0;  // the race chosen, the first one shown
    size_t scoring_ = 0, tick_ = 0, length_ = 0;  // where the scores' run stands
    int firstTo_ = 0;
    void fill();
};
