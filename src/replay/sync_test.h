#pragma once
// The self-check a rollback game lives by: every tick, as it is played, is
// also run again from the copy of the state saved a few ticks back, with the
// same records, and the two states' hashes must agree. A field the copy
// leaves out, or anything the rules keep outside the state (a static, the C
// library's random), shows as a difference at the first tick it matters.
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "game/input.h"

constexpr int kSyncRollback = 4;  // ticks run again, as a short correction of the network game

class cSyncTest {
public:
    // How a saved tick is copied: the whole value, unless a test plants a fault.
    using Copy = void (*)(cGameState &to, const cGameState &from);
    static void copy_whole(cGameState &to, const cGameState &from) { to = from; }

    explicit cSyncTest(int rollback = kSyncRollback, Copy copy = copy_whole);
    void start(const cGameState &first);
    // After each tick: the record the rules took and the state it gave. The
    // ticks run again ask for their sounds once more, and are not heard. False
    // from the first tick whose state the run again does not give.
    bool check(const cInput &record, const cGameState &after);
    bool failed() const { return failed_; }
    uint32_t ticks() const { return now_; }
    // "tick N: ..." naming the first difference; empty while there is none.
    const std::string &report() const { return report_; }

private:
    int rollback_;
    Copy copy_;
    std::vector<cGameState> saved_;  // ring: the state after t ticks at t % size
    std::vector<cInput> records_;    // ring: the record of tick t at t % size
    cGameState again_;
    uint32_t now_ = 0;
    bool failed_ = false;
    std::string report_;
};
