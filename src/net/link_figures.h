#pragma once
// The link's state for the player's overlay (F3): the round trip, the input
// delay, the corrections a second and the share of the other's packets that
// never came, worked out once a second from the session's own counts. The
// loss is read from the other side's message numbers over the last 5 s: the
// numbers it skipped, whatever pace it sent at.
#include <cstdint>
#include <deque>
#include <string>

#include "net/session.h"

class cLinkFigures {
public:
    // Takes the session's counts; the lines change once a second.
    void update(const cNetSession &session, uint32_t nowMs);
    static constexpr int kLines = 4;
    static constexpr uint32_t kLossSpanMs = 5000;
    const char *const *lines() const { return pointers_; }
    double corrections_per_second() const { return correctionsPerSecond_; }
    double loss() const { return loss_; }  // 0 to 1

private:
    struct cCount {
        uint32_t ms;
        uint64_t received, sent;
    };
    bool started_ = false;
    uint32_t sinceMs_ = 0;
    uint64_t rollbacks_ = 0;
    std::deque<cCount> counts_;  // a second apart, the last kLossSpanMs
    double correctionsPerSecond_ = 0, loss_ = 0;
    std::string text_[kLines];
    const char *pointers_[kLines] = {"", "", "", ""};
};
