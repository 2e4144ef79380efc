#include "net/seats.h"

#include <sodium.h>

#include "net/session.h"

cSeatOutcome seat_on_greeting(cSeat seat, cSeatGreeting who) {
    switch (seat) {
    case cSeat::Free: return cSeatOutcome::OwnMatch;
    // Anyone else may race while a match is held; its player must prove itself first.
    case cSeat::Held: return who == cSeatGreeting::ItsPlayer ? cSeatOutcome::AwaitProof : cSeatOutcome::OwnMatch;
    // A player whose link still answers is on it: a second greeting with its id is not it.
    case cSeat::Racing: return cSeatOutcome::Busy;
    case cSeat::RacingSilent: return who == cSeatGreeting::ItsPlayer ? cSeatOutcome::AwaitProof : cSeatOutcome::Busy;
    }
    return cSeatOutcome::Busy;
}

cSeatOutcome seat_on_proof(cSeat seat, cSeatProof proof) {
    if (seat == cSeat::Free) return cSeatOutcome::OwnMatch;
    // The held or racing match is its player's: without the proof the seat stays as it was.
    return proof == cSeatProof::Holds ? cSeatOutcome::GoesOn : cSeatOutcome::Busy;
}

cSeatOutcome seat_outcome(cSeat seat, cSeatGreeting who, cSeatProof proof) {
    const cSeatOutcome first = seat_on_greeting(seat, who);
    return first == cSeatOutcome::AwaitProof ? seat_on_proof(seat, proof) : first;
}

bool seat_held(const cNetHeld &held, uint32_t nowMs) {
    return held.player != 0 && held.tick > 0 && int32_t(nowMs - held.untilMs) < 0;
}

uint64_t carried_mark(uint64_t player, const uint8_t hostPublic[kNetKeyBytes]) {
    if (player == 0) return 0;
    if (sodium_init() < 0) std::abort();
    static const char kContext[] = "kiwi-derby carried";
    uint8_t id[8], mark[8];
    for (int i = 0; i < 8; i++) id[i] = uint8_t(player >> (8 * i));
    crypto_generichash_state st;
    crypto_generichash_init(&st, hostPublic, kNetKeyBytes, sizeof mark);
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t *>(kContext), sizeof kContext);
    crypto_generichash_update(&st, id, sizeof id);
    crypto_generichash_final(&st, mark, sizeof mark);
    uint64_t out = 0;
    for (int i = 0; i < 8; i++) out |= uint64_t(mark[i]) << (8 * i);
    return out ? out : 1;  // 0 says none is kept
}

bool cNetHolds::ended(bool lostLink, const cNetHeld &held, uint32_t nowMs, uint32_t heardMs) {
    if (!lostLink || held.player == 0) return false;
    // Another player's match, still in time, stays held.
    if (seat_held(held_, nowMs) && held_.player != held.player) return false;
    cNetHeld next = held;
    next.untilMs = heardMs + kNetHoldMs;
    if (!seat_held(next, nowMs)) return false;  // its minute ran out while the link was judged
    held_ = next;
    return true;
}

void cNetHolds::started(uint64_t player, bool resumed) {
    if (resumed && player == held_.player) held_.player = 0;
}

const cNetHeld *cNetHolds::current(uint32_t nowMs) const { return seat_held(held_, nowMs) ? &held_ : nullptr; }

bool host_waits_again(cNetEnd end) { return end != cNetEnd::None && end != cNetEnd::Left; }
