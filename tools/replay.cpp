// Replays a recorded key script through the game, headless, and prints one record
// line per tick: the golden file that tests/unit/test_replay.cpp checks against.
//
// Record a golden on purpose (after a deliberate change to the rules), from
// the source tree:
//     cmake --build build --target replay
//     build/tools/replay tests/replay/NAME.keys > tests/replay/NAME.golden
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "replay/replay.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay SCRIPT.keys > SCRIPT.golden\n");
        return 2;
    }
    ReplayScript script;
    std::string error;
    if (!load_replay_script(argv[1], script, error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "replay: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    std::fputs(replay_record_header().c_str(), stdout);
    static cGameState state;
    play_replay_script(script, state, [](int tick, const cGameState &s) {
        std::puts(replay_record_line(tick, s).c_str());
    });
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "replay: cannot write the record to standard output\n");
        return 1;
    }
    return 0;
}
