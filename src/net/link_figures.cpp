/*
 * Measures how far a session's running totals moved over a window of at least a second and formats
 * the results as text. The first call only opens the window, so both rates stay zero until one has
 * closed.
 */
#include "net/link_figures.h"

#include <cstdio>

void cLinkFigures::update(const cNetSession &session, uint32_t nowMs) {
    const cNetStats &st = session.stats();
    if (!started_) {
        started_ = true;
        sinceMs_ = nowMs;
        rollbacks_ = st.rollbacks;
        received_ = st.inputsReceived;
    }
    const uint32_t span = nowMs - sinceMs_;
    if (span >= 1000) {
        const double seconds = span / 1000.0;
        correctionsPerSecond_ = double(st.rollbacks - rollbacks_) / seconds;
        // The other side sends one packet a tick, 60 a second.
        const double expected = 60.0 * seconds;
        const double got = double(st.inputsReceived - received_);
        // After 1.5 s, 90 packets are expected, so 81 give 1 - 81/90 = 0.1; a surplus counts as
        // zero loss.
        loss_ = got >= expected ? 0.0 : 1.0 - got / expected;
        sinceMs_ = nowMs;
        rollbacks_ = st.rollbacks;
        received_ = st.inputsReceived;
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
    // Assigning a string may move its characters, so the pointers are taken again.
    for (int i = 0; i < kLines; i++) pointers_[i] = text_[i].c_str();
}
