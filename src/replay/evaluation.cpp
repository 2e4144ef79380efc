/*
 * Runs many races without a display and sums them up. Each race has its own seed and is stepped
 * tick by tick with a driver for each horse; the races are shared out among child processes, whose
 * results come back through pipes. If that fails in any way, the whole set is run again in this
 * process, so a partial result is never counted.
 */
#include "replay/evaluation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "game/computer.h"

cDriver idle_driver(int, unsigned) {
    return [](const cGameState &, cInput &) {};
}

cDriverMaker computer_at(int level) {
    return [level](int horse, unsigned) -> cDriver {
        // Held by a shared pointer, so copies of the driver go on steering with the same computer
        // and its state. Each call of the maker makes a fresh one.
        auto computer = std::make_shared<cComputer>();
        computer->create(horse, level);
        return [computer](const cGameState &state, cInput &input) { computer->steer(state, input); };
    };
}

cRaceResult run_race(unsigned seed, const cDriverMaker &blue, const cDriverMaker &red, int limit) {
    // Being static, it is shared by all calls in a process: two races must not run at once on
    // threads. Forked workers each have their own copy.
    static cGameState state;  // a thousand stars: too big for the stack of a thread
    state.create(seed);
    cInput input = {};
    while (!state.title.playing) {
        input.enter = state.title.introTicks > 199;
        (void)state.step(input);
    }
    cDriver drivers[2] = {blue(0, seed), red(1, seed)};
    for (int tick = 1; tick <= limit; tick++) {
        input = {};
        // Both drivers see the state as it was before this tick's step, and fill the same input,
        // blue first.
        for (cDriver &d : drivers) d(state, input);
        (void)state.step(input);
        if (state.race.blueWins) return {0, tick};
        if (state.race.redWins) return {1, tick};
    }
    return {-1, limit};
}

namespace {

const int kLimit = 60 * 60 * 10;  // ten minutes of play

// The races of one worker: every workers-th seed from first + index.
std::vector<cRaceResult> run_share(int races, const cDriverMaker &blue, const cDriverMaker &red, int workers,
                                   int index, unsigned first) {
    std::vector<cRaceResult> results;
    // With 10 races, 4 workers and index 1, this runs i = 1, 5 and 9. The shares together cover
    // each seed once.
    for (int i = index; i < races; i += workers) results.push_back(run_race(first + unsigned(i), blue, red, kLimit));
    return results;
}

// Each worker a child process writing its results down a pipe; false when
// one could not be started or did not finish.
bool run_in_children(int races, const cDriverMaker &blue, const cDriverMaker &red, int workers, unsigned first,
                     std::vector<cRaceResult> &all) {
    // Fork copies unwritten stdio buffers, and a child could then print the same text again.
    std::fflush(nullptr);
    std::vector<int> pipes(workers, -1);
    std::vector<pid_t> children(workers, -1);
    bool ok = true;
    for (int w = 0; w < workers && ok; w++) {
        int fd[2];
        if (pipe(fd) != 0) {
            ok = false;
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            const std::vector<cRaceResult> mine = run_share(races, blue, red, workers, w, first);
            const char *p = reinterpret_cast<const char *>(mine.data());
            size_t left = mine.size() * sizeof(cRaceResult);
            while (left > 0) {
                const ssize_t n = write(fd[1], p, left);
                if (n <= 0) _exit(1);
                p += n;
                left -= size_t(n);
            }
            _exit(0);
        }
        // Closed before the next fork, so no later child inherits it: the read loop below ends
        // only when every copy of the write end is closed.
        close(fd[1]);
        if (pid < 0) {
            close(fd[0]);
            ok = false;
            break;
        }
        pipes[w] = fd[0];
        children[w] = pid;
    }
    for (int w = 0; w < workers; w++) {
        if (pipes[w] < 0) continue;
        cRaceResult r;
        size_t got = 0;
        for (;;) {
            // A read may end in the middle of a result; the next one asks only for the bytes still
            // needed.
            const ssize_t n = read(pipes[w], reinterpret_cast<char *>(&r) + got, sizeof r - got);
            if (n <= 0) break;
            got += size_t(n);
            if (got == sizeof r) {
                all.push_back(r);
                got = 0;
            }
        }
        close(pipes[w]);
        int status = 0;
        // Waited for only after its pipe is drained, as a child blocked on a full pipe would never
        // exit.
        if (waitpid(children[w], &status, 0) != children[w] || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = false;
    }
    return ok && int(all.size()) == races;
}

}  // namespace

cEvaluation evaluate(int races, const cDriverMaker &blue, const cDriverMaker &red, int workers, unsigned first) {
    std::vector<cRaceResult> results;
    if (workers <= 1 || !run_in_children(races, blue, red, workers, first, results))
        results = run_share(races, blue, red, 1, 0, first);
    cEvaluation e;
    std::vector<int> ticks;
    for (const cRaceResult &r : results) {
        e.races++;
        if (r.winner < 0) {
            e.unfinished++;
        } else {
            e.wins[r.winner]++;
            ticks.push_back(r.ticks);
        }
    }
    if (!ticks.empty()) {
        std::sort(ticks.begin(), ticks.end());
        // With an even count this is the upper of the two middle values: 600, 1200, 1800 and 2400
        // ticks give 1800, or 30 seconds. Unfinished races are left out.
        e.medianSeconds = ticks[ticks.size() / 2] / 60.0;
        e.longestSeconds = ticks.back() / 60.0;
    }
    return e;
}
