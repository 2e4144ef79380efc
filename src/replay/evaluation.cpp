#include "replay/evaluation.h"

#include <algorithm>
#include <memory>

#include "game/computer.h"

cDriver idle_driver(int) {
    return [](const cGameState &, cInput &) {};
}

cDriver computer_driver(int horse) {
    auto computer = std::make_shared<cComputer>();
    computer->create(horse);
    return [computer](const cGameState &state, cInput &input) { computer->steer(state, input); };
}

cDriver greedy_driver(int horse) {
    return [horse](const cGameState &state, cInput &input) {
        const cPlayer &p = state.race.players[horse];
        steer_towards(p.y, p.ySpeed, p.maxYSpeed, choose_aim(state.race, p, nullptr, 0), input.up[horse],
                      input.down[horse]);
    };
}

cRaceResult run_race(unsigned seed, const cDriverMaker &blue, const cDriverMaker &red, int limit) {
    static cGameState state;  // a thousand stars: too big for the stack of a thread
    state.create(seed);
    cInput input = {};
    while (!state.title.playing) {
        input.enter = state.title.introTicks > 199;
        (void)state.step(input);
    }
    cDriver drivers[2] = {blue(0), red(1)};
    for (int tick = 1; tick <= limit; tick++) {
        input = {};
        for (cDriver &d : drivers) d(state, input);
        (void)state.step(input);
        if (state.race.blueWins) return {0, tick};
        if (state.race.redWins) return {1, tick};
    }
    return {-1, limit};
}

cEvaluation evaluate(int races, const cDriverMaker &blue, const cDriverMaker &red) {
    const int limit = 60 * 60 * 10;  // ten minutes of play
    cEvaluation e;
    std::vector<int> ticks;
    for (int seed = 1; seed <= races; seed++) {
        const cRaceResult r = run_race(unsigned(seed), blue, red, limit);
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
        e.medianSeconds = ticks[ticks.size() / 2] / 60.0;
        e.longestSeconds = ticks.back() / 60.0;
    }
    return e;
}
