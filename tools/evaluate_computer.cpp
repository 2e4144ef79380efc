// Plays the computer player headless, at each level, against the scripted
// riders of tests/support/riders.h (which share no code with it) and against
// its other levels, on both horses, and prints each level's share of wins:
//     build/tools/evaluate_computer [RACES [WORKERS [LEVEL [OPPONENT]]]]
// RACES seeded races on each horse a cell (default 200), shared among WORKERS
// processes (default 6); LEVEL and OPPONENT keep to the rows of that level
// and that opponent. Then how long each level holds its keys, over 20 races.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <vector>

#include "game/computer.h"
#include "replay/evaluation.h"
#include "riders.h"

namespace {

struct cOpponent {
    const char *name;
    cDriverMaker maker;
};

// The computer at level on one horse, the opponent on the other: its wins of
// both sides' races, as a share, and the median race.
void cell(int level, const cOpponent &o, int races, int workers) {
    const cEvaluation asBlue = evaluate(races, computer_at(level), o.maker, workers);
    const cEvaluation asRed = evaluate(races, o.maker, computer_at(level), workers);
    const int won = asBlue.wins[0] + asRed.wins[1];
    const int all = asBlue.races + asRed.races;
    std::printf("| %s | %s | %.1f %% | %.1f %% | %.1f %% | %.1f s |%s\n", level_name(level), o.name,
                100.0 * won / all, 100.0 * asBlue.wins[0] / asBlue.races, 100.0 * asRed.wins[1] / asRed.races,
                (asBlue.medianSeconds + asRed.medianSeconds) / 2,
                asBlue.unfinished + asRed.unfinished ? " some unfinished" : "");
    std::fflush(stdout);
}

// How long the computer holds its keys, at a level, over some races against
// the greedy rider: the share of presses in each band of lengths, and how much
// of the race its horse stood still.
void hands(int level, int races) {
    const int bands[] = {3, 4, 5, 6, 8, 12, 20, 1 << 30};  // ticks, at most
    long counts[8] = {}, presses = 0, still = 0, ticks = 0;
    for (int seed = 1; seed <= races; seed++) {
        struct cWatch {
            int key = 0, held = 0;
        };
        auto watch = std::make_shared<cWatch>();
        auto computer = computer_at(level);
        const cDriverMaker watched = [&, watch](int horse, unsigned s) -> cDriver {
            cDriver inner = computer(horse, s);
            return [&, watch, inner, horse](const cGameState &state, cInput &input) {
                inner(state, input);
                const int key = input.up[horse] ? -1 : input.down[horse] ? 1 : 0;
                if (key != watch->key && watch->key != 0) {
                    int band = 0;
                    while (watch->held > bands[band]) band++;
                    counts[band]++;
                    presses++;
                }
                watch->held = key == watch->key ? watch->held + 1 : 1;
                watch->key = key;
                still += state.race.players[horse].ySpeed == 0;
                ticks++;
            };
        };
        run_race(unsigned(seed), greedy_rider, watched, 60 * 60 * 10);
    }
    std::printf("| %s |", level_name(level));
    for (int b = 0; b < 8; b++) std::printf(" %.0f %% |", presses ? 100.0 * counts[b] / presses : 0.0);
    std::printf(" %.1f | %.0f %% |\n", ticks ? 60.0 * presses / ticks : 0.0, ticks ? 100.0 * still / ticks : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
    const int races = argc > 1 ? std::atoi(argv[1]) : 200;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 6;
    const int only = argc > 3 ? level_from_name(argv[3]) : -1;
    const char *against = argc > 4 ? argv[4] : nullptr;
    if (argc > 5 || races <= 0 || workers <= 0 || (argc > 3 && only < 0)) {
        std::fprintf(stderr, "usage: evaluate_computer [RACES [WORKERS [LEVEL [OPPONENT]]]]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "evaluate_computer: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    std::vector<cOpponent> opponents = {
        {"idle", idle_driver},       {"beginner", beginner_rider}, {"average", average_rider},
        {"good", good_rider},        {"greedy", greedy_rider},
    };
    for (int l = 0; l < kLevelCount; l++) opponents.push_back({level_name(l), computer_at(l)});
    std::printf("| Computer | Opponent | Computer wins | as blue | as red | Median race |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int level = 0; level < kLevelCount; level++)
        for (const cOpponent &o : opponents)
            if ((only < 0 || only == level) && (!against || strcasecmp(against, o.name) == 0))
                cell(level, o, races, workers);
    // Its hands: how long a press lasts, in ms.
    std::printf("\n| Level | <= 50 | 67 | 83 | 100 | 117-133 | 150-200 | 217-333 | > 333 | presses a second | standing still |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int level = 0; level < kLevelCount; level++)
        if (only < 0 || only == level) hands(level, 20);
    return 0;
}
