/*
 * Runs two sessions against each other in simulated milliseconds. In each one the messages that
 * are due are handed over first, then host and joiner take the ticks their own clocks owe, and
 * what each leaves in its outbox goes onto the link with an arrival time. Delays and losses come
 * from one seeded sequence, so the order of the draws decides a run's outcome.
 */
#include "net_sim.h"

#include <algorithm>

cSimMatch::cSimMatch(const cSimLink &link, uint64_t hostAssets, uint64_t joinerAssets, const cGameState *joinerStart)
    : link_(link), draws_(link.seed) {
    cGameState start;
    start.create();
    sessions_[0] = std::make_unique<cNetSession>(0, hostAssets, start);
    sessions_[1] = std::make_unique<cNetSession>(1, joinerAssets, joinerStart ? *joinerStart : start);
}

void cSimMatch::carry(int from) {
    std::uniform_real_distribution<double> share(0, 1);
    for (cNetMessage &m : sessions_[from]->outbox()) {
        // Counted before the cut and the loss, so the total is what the side sent, not what
        // arrived.
        bytes_[from] += m.bytes.size();
        const bool cut = clock_ >= link_.cutFromMs && clock_ < link_.cutToMs && (!link_.cutToJoinerOnly || from == 0);
        if (cut) continue;
        // The reliable channel loses nothing and keeps its order: it goes at the plain delay.
        if (!m.reliable && share(draws_) < link_.loss) continue;
        uint32_t at = clock_ + uint32_t(link_.oneWayMs);
        if (!m.reliable) {
            at += uint32_t(std::uniform_int_distribution<int>(0, link_.jitterMs)(draws_));
            if (share(draws_) < link_.holdBack) at += 40;
        }
        flying_.push_back({at, 1 - from, std::move(m.bytes)});
    }
    sessions_[from]->outbox().clear();
}

void cSimMatch::run_to(uint32_t endMs, const std::function<uint8_t(int, uint32_t)> &script) {
    for (; clock_ < endMs; clock_++) {
        if (!connected_ && clock_ >= link_.joinerStartMs) {
            connected_ = true;
            for (auto &s : sessions_) s->connected(clock_);
        }
        // Deliver what is due, in the order it falls due.
        std::stable_sort(flying_.begin(), flying_.end(),
                         [](const InFlight &a, const InFlight &b) { return a.at < b.at; });
        // New messages join the link later in the loop, so even with no delay one arrives a
        // millisecond later at the earliest.
        size_t n = 0;
        while (n < flying_.size() && flying_[n].at <= clock_) n++;
        for (size_t i = 0; i < n; i++)
            sessions_[flying_[i].to]->receive(flying_[i].bytes.data(), flying_[i].bytes.size(), clock_);
        flying_.erase(flying_.begin(), flying_.begin() + long(n));

        for (int s = 0; s < 2; s++) {
            const double rate = s == 0 ? 1.0 : link_.joinerClock;
            const uint32_t start = s == 0 ? 0 : link_.joinerStartMs;
            if (clock_ < start) continue;
            // Whole ticks owed since the side started: 50 ms at rate 1 makes 3, at rate 0.5 only
            // 1. Counting from the start keeps the rounding from adding up.
            const uint32_t due = uint32_t(double(clock_ - start) * rate * 60.0 / 1000.0);
            while (ticksDue_[s] < due) {
                ticksDue_[s]++;
                cNetSession &session = *sessions_[s];
                if (session.tick(script(s, session.next_input_tick()) & kNetAllBits, clock_))
                    for (int i = 0; i < session.sounds().count; i++)
                        heard_[s].push_back({session.now() - 1, session.sounds().sounds[i]});
            }
            carry(s);
        }
    }
}
