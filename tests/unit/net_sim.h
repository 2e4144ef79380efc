#pragma once
// Two network sessions in one process, joined by a simulated link: each
// message is delayed, jittered, lost or held back by draws from a seeded
// sequence, and each side ticks on its own clock. Used by the tests and the
// benchmark.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "net/session.h"

struct cSimLink {
    int oneWayMs = 0;    // half the round trip
    int jitterMs = 0;    // up to this much more, drawn per message
    double loss = 0;     // share of unreliable messages dropped
    double holdBack = 0; // share of messages held back a further 40 ms (out of order)
    unsigned seed = 1;
    double joinerClock = 1.0;  // how fast the joiner's ticks come, against the host's
    uint32_t joinerStartMs = 0;
    // Nothing gets through from cutFromMs to cutToMs: both ways, or only from
    // the host to the joiner.
    uint32_t cutFromMs = 0, cutToMs = 0;
    bool cutToJoinerOnly = false;
};

class cSimMatch {
public:
    // Both sides start from the same fresh state.
    explicit cSimMatch(const cSimLink &link, uint64_t hostAssets = 1, uint64_t joinerAssets = 1, const cGameState *joinerStart = nullptr);

    // Runs the simulated clock to endMs; script(side, tick) is each side's
    // input for a tick of the game.
    void run_to(uint32_t endMs, const std::function<uint8_t(int side, uint32_t tick)> &script);

    cNetSession &side(int s) { return *sessions_[s]; }
    // The link from now on, e.g. a round trip that grows.
    void set_one_way(int ms) { link_.oneWayMs = ms; }
    uint32_t clock() const { return clock_; }
    uint64_t bytes(int s) const { return bytes_[s]; }
    // The sounds a side was given to play, in order, with the tick they came on.
    const std::vector<std::pair<uint32_t, cSound>> &heard(int s) const { return heard_[s]; }

private:
    struct InFlight {
        uint32_t at;
        int to;
        std::vector<uint8_t> bytes;
    };
    void carry(int from);

    cSimLink link_;
    std::mt19937 draws_;
    std::unique_ptr<cNetSession> sessions_[2];
    std::vector<InFlight> flying_;
    uint32_t clock_ = 0;
    uint32_t ticksDue_[2] = {0, 0};
    uint64_t bytes_[2] = {0, 0};
    bool connected_ = false;
    std::vector<std::pair<uint32_t, cSound>> heard_[2];
};
