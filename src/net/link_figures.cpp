/*
 * Turns a session's running totals into four lines of text. The correction rate and the loss are
 * worked out again only once a second or more has gone by, while the round trip and the delay are
 * read on each call.
 */
#include "net/link_figures.h"

#include <cstdio>

void cLinkFigures::update(const cNetSession &session, uint32_t nowMs) {
    const cNetStats &st = session.stats();
    if (!started_) {
        started_ = true;
        sinceMs_ = nowMs;
        rollbacks_ = st.rollbacks;
        counts_.push_back({nowMs, st.inputsReceived, st.peerInputsSent});
    }
    const uint32_t span = nowMs - sinceMs_;
    if (span >= 1000) {
        correctionsPerSecond_ = double(st.rollbacks - rollbacks_) / (span / 1000.0);
        sinceMs_ = nowMs;
        rollbacks_ = st.rollbacks;
        counts_.push_back({nowMs, st.inputsReceived, st.peerInputsSent});
        while (counts_.size() > 2 && nowMs - counts_[1].ms >= kLossSpanMs) counts_.pop_front();
        const cCount &from = counts_.front();
        const double sent = double(st.peerInputsSent - from.sent);
        const double got = double(st.inputsReceived - from.received);
        // 300 sent and 285 received since the oldest kept count give 1 - 285 / 300 = 0.05; nothing
        // sent gives 0.
        loss_ = sent <= 0 || got >= sent ? 0.0 : 1.0 - got / sent;
    }
    char line[64];
    std::snprintf(line, sizeof line, "ROUND TRIP %u MS", unsigned(session.rtt_ms()));
    text_[0] = line;
    std::snprintf(line, sizeof line, "INPUT DELAY %d", session.delay());
    text_[1] = line;
    std::snprintf(line, sizeof line, "CORRECTIONS %.0f/S", correctionsPerSecond_);
    text_[2] = line;
    std::snprintf(line, sizeof line, "LOSS %.0f %%", loss_ * 100);
    text_[3] = line;
    // Assigning a string may move its buffer, so the pointers are taken again after the last
    // assignment.
    for (int i = 0; i < kLines; i++) pointers_[i] = text_[i].c_str();
}
