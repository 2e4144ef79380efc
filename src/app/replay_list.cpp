/*
 * Lists the recorded races of a folder and works out each score by running the race's records
 * again through cGameState::step(). show() reads and sorts the races, fill() turns the stretch
 * around the chosen one into menu rows, press() moves the choice or hands a race out, and tick()
 * scores a slice at a time, calling fill() when a score is ready. scoring_ is an index into
 * races_, so their order must not change while scoring runs. The pointer press() gives leads into
 * races_ and lasts only until the next show().
 */
#include "app/replay_list.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "game/computer.h"
#include "game/game_state.h"
#include "game/match.h"

std::string kept_race_date(int64_t unixSeconds) {
    const time_t t = time_t(unixSeconds);
    struct tm local;
    char text[32];
    if (!localtime_r(&t, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local)) return "?";
    return text;
}

std::string kept_race_riders(const cReplayHeader &header) {
    std::string out;
    bool computer = false;
    for (int horse = 0; horse < 2; horse++) {
        if (horse) out += " - ";
        switch (header.seats[horse]) {
        case kSeatComputer: out += "CPU", computer = true; break;
        case kSeatPeer: out += "NETWORK"; break;
        default: out += "PLAYER"; break;
        }
    }
    // The header counts levels from 1, level_name() from 0: a stored 1 asks for name 0. A number
    // outside the range shows "?" and is not passed on.
    if (computer)
        out += std::string(", ") + (header.level >= 1 && header.level <= kLevelCount ? level_name(header.level - 1) : "?");
    return out;
}

std::string kept_race_row(const cKeptRace &race) {
    std::string value = kept_race_riders(race.replay.header) + "  ";
    if (!race.problem.empty())
        value += "--";  // why, in the note when it is chosen
    else if (race.scored)
        value += std::to_string(race.wins[0]) + "-" + std::to_string(race.wins[1]);
    else
        value += "...";
    return value;
}

void cReplayList::show(const std::string &folder, const std::string &version, uint64_t assetHash) {
    races_.clear();
    if (DIR *d = folder.empty() ? nullptr : opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // Shorter names must be turned away first, or size() - 4 would wrap below zero. Five
            // is the least because ".kdr" alone, with nothing before it, is no race.
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".kdr") != 0) continue;
            cKeptRace race;
            race.path = folder + "/" + name;
            std::string error;
            if (!read_replay(race.path, race.replay, error))
                race.problem = "DAMAGED";
            else if (race.replay.header.gameVersion != version)
                race.problem = "ANOTHER VERSION";
            else if (race.replay.header.assetHash != assetHash)
                race.problem = "OTHER DATA FILES";
            // A race that cannot play counts as scored already, so tick() passes it over; its row
            // still shows "--" because kept_race_row() looks at the problem first.
            race.scored = !race.problem.empty();
            races_.push_back(std::move(race));
        }
        closedir(d);
    }
    // Newest first; by name (the date it began, to the second) where the dates are the same.
    std::sort(races_.begin(), races_.end(), [](const cKeptRace &a, const cKeptRace &b) {
        if (a.replay.header.date != b.replay.header.date) return a.replay.header.date > b.replay.header.date;
        return a.path > b.path;
    });
    // Scoring starts only after the sort, from the top, so the newest races get their scores
    // first.
    chosen_ = first_ = 0;
    scoring_ = tick_ = length_ = 0;
    open = true;
    menu = cMenu();
    menu.heading = "KEPT RACES";
    menu.hint = "W / S CHOOSE   ENTER PLAYS   BACKSPACE BACK";
    menu.wraps = false;
    fill();
}

void cReplayList::fill() {
    menu.rows.clear();
    // Keeps the chosen race within the rows shown, moving them no further than needed. With ten
    // rows, first_ 0 and chosen_ 12, first_ becomes 3: races 3 to 12 show and selected is 9. Going
    // up past the top row pulls first_ down to chosen_.
    first_ = std::max(0, std::min(first_, chosen_));
    if (chosen_ >= first_ + kRowsShown) first_ = chosen_ - kRowsShown + 1;
    for (int i = first_; i < int(races_.size()) && i < first_ + kRowsShown; i++) {
        const cKeptRace &r = races_[size_t(i)];
        menu.rows.push_back({kept_race_date(r.replay.header.date), kept_race_row(r)});
    }
    menu.selected = chosen_ - first_;
    // The empty list must be tested first: chosen_ is 0 then, and there is no race 0 to look at.
    if (races_.empty())
        menu.note = "NO RACES KEPT YET";
    else if (!races_[size_t(chosen_)].problem.empty())
        menu.note = "THIS RACE DOES NOT PLAY HERE: " + races_[size_t(chosen_)].problem;
    else
        menu.note.clear();
}

const cKeptRace *cReplayList::press(int scancode) {
    const int n = int(races_.size());
    switch (scancode) {
    case KEY_W:
    case KEY_UP:
        if (chosen_ > 0) chosen_--;
        break;
    case KEY_S:
    case KEY_DOWN:
        if (chosen_ < n - 1) chosen_++;
        break;
    case KEY_ENTER:
    case KEY_ENTER_PAD:
        if (n == 0) break;
        if (!races_[size_t(chosen_)].problem.empty()) return nullptr;  // the note says why
        open = false;
        return &races_[size_t(chosen_)];
    case KEY_BACKSPACE:
        open = false;
        return nullptr;
    default: return nullptr;
    }
    fill();
    return nullptr;
}

void cReplayList::tick() {
    // A few thousand ticks a frame: a long evening's race is scored in a second or two.
    static cGameState state;  // a thousand stars: kept off the stack
    // The budget is shared: a race of 1000 ticks leaves 2000 for the next. As state is static and
    // tick_ a member, a race cut off here goes on from the same tick at the next call.
    int budget = 3000;
    bool changed = false;
    while (budget > 0 && scoring_ < races_.size()) {
        cKeptRace &r = races_[scoring_];
        if (r.scored) {
            scoring_++, tick_ = 0;
            continue;
        }
        const cReplay &rep = r.replay;
        // tick_ 0 means the race has not begun. Whoever moves scoring_ on must also set tick_ to
        // 0, or the next race would run on the last one's state.
        if (tick_ == 0) {
            state.create(rep.header.seed);
            r.wins[0] = r.wins[1] = 0;
            length_ = 0;
            firstTo_ = rep.header.firstTo;
        }
        for (; budget > 0 && tick_ < rep.bits.size(); budget--, tick_++) {
            for (; length_ < rep.lengths.size() && rep.lengths[length_].tick <= tick_; length_++)
                firstTo_ = rep.lengths[length_].firstTo;
            // Both are read before the step changes the state; count_score() sets them beside the
            // state after it.
            const int winner = winner_of_step(state);
            const bool wasPlaying = state.title.playing;
            (void)state.step(replay_input(rep.bits[tick_]));
            count_score(r.wins, firstTo_, winner, wasPlaying, state);
        }
        // The run above also ends when the budget is spent, so only reaching the last record makes
        // the score final.
        if (tick_ >= rep.bits.size()) {
            r.scored = changed = true;
            scoring_++, tick_ = 0;
        }
    }
    if (changed) fill();
}
