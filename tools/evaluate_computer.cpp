// Plays the computer player headless, at each level, against the scripted
// riders of tests/support/riders.h (which share no code with it) and against
// its other levels, on both horses, and prints each level's share of wins:
//     build/tools/evaluate_computer [RACES [WORKERS [LEVEL [OPPONENT]]]]
// RACES seeded races on each horse a cell (default 200), shared among WORKERS
// processes (default 6); LEVEL and OPPONENT keep to the rows of that level
// and that opponent.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    return 0;
}
