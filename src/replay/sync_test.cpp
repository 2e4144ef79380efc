/*
 * Keeps recent states and records in two rings and, on each check, reruns the last ticks from an
 * older state to compare hashes. A start must come first; a failure sticks until the next one.
 */
#include "replay/sync_test.h"

#include <cinttypes>
#include <cstdio>

// One slot above the rollback: with 4, states 3 to 7 fill all five slots after tick 7.
cSyncTest::cSyncTest(int rollback, Copy copy)
    : rollback_(rollback < 1 ? 1 : rollback), copy_(copy), saved_(size_t(rollback_ + 1)),
      records_(size_t(rollback_ + 1)) {}

void cSyncTest::start(const cGameState &first) {
    now_ = 0;
    failed_ = false;
    report_.clear();
    copy_(saved_[0], first);
}

bool cSyncTest::check(const cInput &record, const cGameState &after) {
    if (failed_) return false;
    const size_t n = saved_.size();
    records_[now_ % n] = record;
    now_++;
    copy_(saved_[now_ % n], after);
    // Early on the rerun is shorter: after tick 2 it begins at state 0.
    const uint32_t from = now_ > uint32_t(rollback_) ? now_ - uint32_t(rollback_) : 0;
    copy_(again_, saved_[from % n]);
    for (uint32_t t = from; t < now_; t++) (void)again_.step(records_[t % n]);
    const uint64_t straight = after.hash(), rerun = again_.hash();
    if (straight == rerun) return true;
    failed_ = true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "tick %" PRIu32 ": the state's hash is %016" PRIx64 ", and %016" PRIx64
                  " when its last %" PRIu32 " ticks are run again from the copy saved before them",
                  now_, straight, rerun, now_ - from);
    report_ = text;
    return false;
}
