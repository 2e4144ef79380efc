// Plays the computer player headless against scripted players and itself, 200
// seeded races each, and prints who won and how long the races took:
//     build/tools/evaluate_computer [RACES]
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "replay/evaluation.h"

int main(int argc, char **argv) {
    const int races = argc > 1 ? std::atoi(argv[1]) : 200;
    if (argc > 2 || races <= 0) {
        std::fprintf(stderr, "usage: evaluate_computer [RACES]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "evaluate_computer: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    struct Match {
        const char *blue, *red;
        cDriverMaker blueDriver, redDriver;
    };
    const Match matches[] = {
        {"idle", "computer", idle_driver, computer_driver},
        {"computer", "idle", computer_driver, idle_driver},
        {"computer", "computer", computer_driver, computer_driver},
        {"greedy", "computer", greedy_driver, computer_driver},
        {"computer", "greedy", computer_driver, greedy_driver},
    };
    std::printf("%-9s %-9s %6s %6s %6s %10s %10s\n", "blue", "red", "races", "blue", "red", "median s",
                "longest s");
    for (const Match &m : matches) {
        const cEvaluation e = evaluate(races, m.blueDriver, m.redDriver);
        std::printf("%-9s %-9s %6d %5.1f%% %5.1f%% %10.1f %10.1f%s\n", m.blue, m.red, e.races,
                    100.0 * e.wins[0] / e.races, 100.0 * e.wins[1] / e.races, e.medianSeconds,
                    e.longestSeconds, e.unfinished ? "  (some unfinished)" : "");
    }
    return 0;
}
