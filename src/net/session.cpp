#include "net/session.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <iterator>
#include <cstdio>

#include "game/match.h"

namespace {

// Round trips measured before the race starts, and the longest the
// measuring may take once the first one is in.
constexpr int kMeasureSamples = 8;
constexpr uint32_t kMeasureMs = 1000;
// Ticks between two waits of the time sync, and the lead it lets be.
constexpr int kWaitSpacing = 4;
constexpr double kMostLead = 0.5;
constexpr double kTickMs = 1000.0 / 60.0;
// The input delay moves a tick at a time, half a second apart at the least,
// once the round trip calls for more than half a tick more or less.
constexpr int kDelaySpacing = 30;
constexpr double kDelayMargin = 0.6;
// Ticks of the other's input that may come late and be run again.
constexpr double kFreeTicks = 4.0;

}  // namespace

int net_delay_for(uint32_t rttMs) {
    const long ticks = std::lround(rttMs / 2.0 / kTickMs - kFreeTicks);
    return int(std::max(0L, std::min(long(kNetMaxDelay), ticks)));
}

uint8_t net_bits(bool up, bool down, bool enter) {
    return uint8_t((up ? kNetUp : 0) | (down ? kNetDown : 0) | (enter ? kNetEnter : 0));
}

cInput net_input(uint8_t hostBits, uint8_t joinerBits) {
    cInput in = {};
    const uint8_t bits[2] = {hostBits, joinerBits};
    for (int side = 0; side < 2; side++) {
        in.up[side] = bits[side] & kNetUp;
        in.down[side] = bits[side] & kNetDown;
    }
    in.enter = (hostBits | joinerBits) & kNetEnter;
    return in;
}

cNetSession::cNetSession(int side, uint64_t assetHash, const cGameState &start)
    : side_(side), assetHash_(assetHash), state_(start), states_(kNetRing, start) {
    make_key_pair(keyPair_);
    encode_own_hello();
}

void cNetSession::encode_own_hello() {
    // The player the score is kept for goes out as a mark only that player can tell.
    cNetHello hello{kNetProtocolVersion, assetHash_, uint8_t(side_), {}, ownId_,
                    carried_mark(carriedFor_, keyPair_.publicKey), {uint16_t(carried_[0]), uint16_t(carried_[1])},
                    uint8_t(side_ == 0 ? firstTo_ : 0)};
    std::copy(std::begin(keyPair_.publicKey), std::end(keyPair_.publicKey), hello.publicKey);
    encode_hello(hello, hello_);
}

void cNetSession::set_first_to(int firstTo) {
    firstTo_ = firstTo == 3 || firstTo == 5 ? firstTo : 0;
    encode_own_hello();
}

void cNetSession::carry_score(uint64_t ownId, uint64_t forPlayer, int blue, int red) {
    ownId_ = ownId;
    carriedFor_ = forPlayer;
    carried_[0] = std::max(0, std::min(blue, 0xffff));
    carried_[1] = std::max(0, std::min(red, 0xffff));
    encode_own_hello();
}

bool cNetSession::held(cNetHeld &out) const {
    if (!raced_) return false;
    out.player = peerId_;
    out.tick = confirmed_;
    out.state = states_[confirmed_ % kNetRing];
    out.wins[0] = winsAt_[confirmed_ % kNetRing][0];
    out.wins[1] = winsAt_[confirmed_ % kNetRing][1];
    std::copy(std::begin(returnSecret_), std::end(returnSecret_), out.secret);
    return true;
}

bool cNetSession::return_secret(uint8_t out[kNetReturnBytes]) const {
    if (!keyed_) return false;
    std::copy(std::begin(returnSecret_), std::end(returnSecret_), out);
    return true;
}

bool cNetSession::comes_back(const uint8_t *data, size_t size, uint32_t nowMs) const {
    cNetHello hello;
    if (side_ != 0 || phase_ != cNetPhase::Playing || peerId_ == 0 ||
        !hello_problem(data, size, side_, assetHash_, hello).empty())
        return false;
    const cSeat seat = outage_ms(nowMs) >= kNetNoticeMs ? cSeat::RacingSilent : cSeat::Racing;
    return seat_on_greeting(seat, hello.playerId == peerId_ ? cSeatGreeting::ItsPlayer : cSeatGreeting::Another) ==
           cSeatOutcome::AwaitProof;
}

void cNetSession::turn_away(std::string why) {
    // With the keyed check: the other game has agreed the keys, and takes nothing without it.
    std::vector<uint8_t> busy;
    encode_busy(busy);
    queue(true, std::move(busy));
    finish(cNetEnd::Busy, std::move(why));
}

// Both sides' race starts from there: the state, its tick and the score; the
// inputs of either side count from that tick on.
void cNetSession::start_from(uint32_t tick, const cGameState &state, const int wins[2]) {
    start_ = now_ = confirmed_ = localCount_ = peerCount_ = peerAck_ = peerNow_ = tick;
    state_ = state;
    states_[tick % kNetRing] = state;
    for (int s = 0; s < 2; s++) wins_[s] = winsAt_[tick % kNetRing][s] = std::max(0, std::min(wins[s], 0xffff));
}

void cNetSession::connected(uint32_t nowMs, bool sendHello) {
    if (sendHello) outbox_.push_back({true, hello_});
    measureStart_ = nowMs;
    linked_ = true;
}

// Every message after the greeting goes out with its keyed check.
void cNetSession::queue(bool reliable, std::vector<uint8_t> bytes) {
    if (keyed_) seal(keys_.send, bytes);
    outbox_.push_back({reliable, std::move(bytes)});
}

void cNetSession::finish(cNetEnd end, std::string message) {
    if (phase_ == cNetPhase::Ended) return;
    phase_ = cNetPhase::Ended;
    end_ = end;
    endMessage_ = std::move(message);
    // Whatever ends it here ends it there too, and the other side is told why.
    if (byeHeard_ || end == cNetEnd::Busy) return;
    const cNetByeReason reason = end == cNetEnd::Left      ? cNetByeReason::Left
                                 : end == cNetEnd::Desync ? cNetByeReason::Desync
                                 : end == cNetEnd::Lost   ? cNetByeReason::Lost
                                 : end == cNetEnd::Fault  ? cNetByeReason::Fault
                                                          : cNetByeReason::Refused;
    std::vector<uint8_t> bye;
    encode_bye(reason, bye);
    queue(true, std::move(bye));
}

void cNetSession::leave() { finish(cNetEnd::Left, "left the game"); }

void cNetSession::peer_lost() {
    if (phase_ == cNetPhase::Playing) return;  // silent now: the link limit decides
    finish(cNetEnd::Refused, "the other side closed the connection before the race");
}

bool cNetSession::takes(const uint8_t *data, size_t size) const {
    if (!keyed_) return true;
    if (size == peerHello_.size() && std::equal(peerHello_.begin(), peerHello_.end(), data)) return true;
    return unseal(keys_.receive, data, size);
}

uint32_t cNetSession::outage_ms(uint32_t nowMs) const {
    if (phase_ != cNetPhase::Playing) return 0;
    const uint32_t silent = nowMs - lastHeard_;
    return silent < 0x80000000u ? silent + peerDeaf_ : peerDeaf_;
}

void cNetSession::take_hello(const uint8_t *data, size_t size, uint32_t nowMs) {
    cNetHello hello;
    const std::string problem = hello_problem(data, size, side_, assetHash_, hello);
    if (!problem.empty()) {
        finish(cNetEnd::Refused, problem);
        return;
    }
    if (!agree_keys(side_, keyPair_, hello.publicKey, keys_)) {
        finish(cNetEnd::Refused, "the other side's greeting carries a key no game makes");
        return;
    }
    keyed_ = true;
    peerId_ = hello.playerId;
    if (side_ == 1) firstTo_ = hello.firstTo;  // the host's match holds on both sides
    // The score kept for a returning player: the host's word, the same on both sides.
    const bool back = side_ == 0 ? carriedFor_ != 0 && hello.playerId == carriedFor_
                                 : ownId_ != 0 && hello.carriedFor == carried_mark(ownId_, hello.publicKey);
    wins_[0] = back ? (side_ == 0 ? carried_[0] : hello.carried[0]) : 0;
    wins_[1] = back ? (side_ == 0 ? carried_[1] : hello.carried[1]) : 0;
    winsAt_[0][0] = wins_[0];
    winsAt_[0][1] = wins_[1];
    peerHello_.assign(data, data + size);
    phase_ = cNetPhase::Measuring;
    measureStart_ = lastHeard_ = nowMs;
    derive_return_secret(side_, keys_, returnSecret_);
    if (side_ == 1) offer_proof(hello);
    // The held or racing seat's player id: its proof decides. Until it comes
    // this side sends no inputs and takes none, so neither side can start a
    // race meanwhile.
    if (side_ == 0) {
        if (seat_ == cSeat::Held && !seat_held(held_, nowMs)) seat_ = cSeat::Free;
        const cSeatGreeting who =
            seat_ != cSeat::Free && hello.playerId == held_.player ? cSeatGreeting::ItsPlayer : cSeatGreeting::Another;
        const cSeatOutcome outcome = seat_on_greeting(seat_, who);
        if (outcome == cSeatOutcome::AwaitProof) awaitingProof_ = true;
        if (outcome == cSeatOutcome::Busy) turn_away("turned away: the seat is another player's");
    }
}

// Joining: the first keyed message says whether this player holds a return
// secret for that host, and proves it for this connection's keys.
void cNetSession::offer_proof(const cNetHello &host) {
    cNetProof proof{false, {}};
    if (find_return && find_return(host.playerId, offeredSecret_)) {
        offered_ = proof.present = true;
        make_return_proof(offeredSecret_, host.publicKey, keyPair_.publicKey, proof.proof);
    }
    std::vector<uint8_t> bytes;
    encode_proof(proof, bytes);
    queue(true, std::move(bytes));
}

// Hosting: once, before the race, from the joiner only.
void cNetSession::take_proof(const uint8_t *data, size_t size) {
    cNetProof m;
    // Its inputs may overtake it on the way, so it may come once the race is on.
    if (side_ != 0 || proofSeen_ || !decode_proof(data, size, m)) {
        char why[160];
        std::snprintf(why, sizeof why, "the other game sent a proof of a return %s (%zu bytes)",
                      side_ != 0 ? "to its joiner" : proofSeen_ ? "twice" : "that cannot be read", size);
        finish(cNetEnd::Fault, why);
        return;
    }
    proofSeen_ = true;
    if (!awaitingProof_) return;
    awaitingProof_ = false;
    cNetHello joiner;
    const bool read = decode_hello(peerHello_.data(), peerHello_.size(), joiner);
    const cSeatProof proof =
        !m.present ? cSeatProof::None
        : read && held_.tick > 0 && return_proof_holds(held_.secret, keyPair_.publicKey, joiner.publicKey, m.proof)
            ? cSeatProof::Holds
            : cSeatProof::Fails;
    const cSeatOutcome outcome = seat_on_proof(seat_, proof);
    if (outcome == cSeatOutcome::GoesOn)
        resume_held();
    else if (outcome == cSeatOutcome::Busy)
        turn_away(proof == cSeatProof::None ? "turned away: the held match's player id came without a proof that it "
                                              "is that game"
                                            : "turned away: the held match's player id came with a proof that does "
                                              "not hold");
}

// The held match goes on where it stood. This side sends no inputs until the
// other has taken it (its first inputs from the held tick on), so it cannot
// start a race of its own meanwhile.
void cNetSession::resume_held() {
    start_from(held_.tick, held_.state, held_.wins);
    std::copy(std::begin(held_.secret), std::end(held_.secret), returnSecret_);
    awaitingResume_ = true;
    std::vector<uint8_t> state, part;
    state_to_bytes(held_.state, state);
    const uint16_t wins[2] = {uint16_t(wins_[0]), uint16_t(wins_[1])};
    for (int i = 0; i < kNetResumeParts; i++) {
        encode_resume(held_.tick, wins, i, state, part);
        queue(true, part);
    }
}

// Joining: the host's held match, part by part, taken before the race only.
void cNetSession::take_resume(const uint8_t *data, size_t size) {
    cNetResume m;
    char why[200];
    if (side_ != 1 || phase_ != cNetPhase::Measuring || start_ != 0 || !offered_) {
        std::snprintf(why, sizeof why, "the other game sent a match to go on with %s",
                      side_ != 1                                       ? "to its host"
                      : phase_ != cNetPhase::Measuring || start_ != 0 ? "once the race was on"
                                                                      : "that this player never asked for");
        finish(cNetEnd::Fault, why);
        return;
    }
    if (!decode_resume(data, size, m)) {
        std::snprintf(why, sizeof why, "the host's match to go on with cannot be read (a part of %zu bytes)", size);
        finish(cNetEnd::Fault, why);
        return;
    }
    if (m.part != resumeParts_ ||
        (m.part > 0 && (m.tick != resumeTick_ || m.wins[0] != resumeWins_[0] || m.wins[1] != resumeWins_[1]))) {
        std::snprintf(why, sizeof why,
                      "the host's match to go on with came in parts that do not fit together (part %u after %d)",
                      unsigned(m.part), resumeParts_);
        finish(cNetEnd::Fault, why);
        return;
    }
    resumeTick_ = m.tick;
    resumeWins_[0] = m.wins[0];
    resumeWins_[1] = m.wins[1];
    resumeBytes_.insert(resumeBytes_.end(), m.bytes, m.bytes + m.size);
    if (++resumeParts_ < kNetResumeParts) return;
    cGameState state = state_;
    std::string problem;
    if (m.tick == 0 || !state_from_bytes(resumeBytes_.data(), resumeBytes_.size(), state, problem)) {
        finish(cNetEnd::Fault, "the host's match to go on with is not a state of this game: " +
                                   (problem.empty() ? std::string("it is at tick 0") : problem));
        return;
    }
    const int wins[2] = {m.wins[0], m.wins[1]};
    start_from(m.tick, state, wins);
    // The match this player proved it was in goes on, and so does its secret.
    std::copy(std::begin(offeredSecret_), std::end(offeredSecret_), returnSecret_);
    resumeBytes_.clear();
    resumeBytes_.shrink_to_fit();
}

void cNetSession::take_bye(cNetByeReason reason) {
    byeHeard_ = true;
    switch (reason) {
    case cNetByeReason::Left: finish(cNetEnd::PeerLeft, "the other player left"); break;
    case cNetByeReason::Lost:
        finish(cNetEnd::Lost, "the connection to the other player was lost (the other game heard nothing from this one)");
        break;
    case cNetByeReason::Desync: finish(cNetEnd::Desync, "the other game found the two games out of step"); break;
    case cNetByeReason::Fault: finish(cNetEnd::Fault, "the other game found a fault in this one's messages"); break;
    case cNetByeReason::Refused: finish(cNetEnd::Refused, "the other game refused this one"); break;
    }
}

void cNetSession::fix_delay(int ticks) { fixedDelay_ = std::max(0, std::min(kNetMaxDelay, ticks)); }

void cNetSession::receive(const uint8_t *data, size_t size, uint32_t nowMs) {
    if (phase_ == cNetPhase::Ended) return;
    const uint8_t kind = message_kind(data, size);
    // A host that has a race on says so unchecked: it has agreed no keys with
    // this side. Taken before the race only.
    if (kind == kNetBusy && phase_ != cNetPhase::Playing && decode_busy(data, size)) {
        finish(cNetEnd::Busy, "a race is already on at that host");
        return;
    }
    if (!keyed_) {
        // The greeting, or the host's word that it cannot take this game.
        cNetByeReason reason;
        if (kind == kNetHello)
            take_hello(data, size, nowMs);
        else if (kind == kNetBye && decode_bye(data, size, reason))
            finish(cNetEnd::Refused, "the other side closed the connection before the race");
        else
            stats_.refused++;
        return;
    }
    // From here on only what carries the session's keyed check counts at all.
    if (kind == kNetHello && size == peerHello_.size()) return;  // a repeat of its greeting
    if (!unseal(keys_.receive, data, size)) {
        stats_.forged++;
        return;
    }
    lastHeard_ = nowMs;
    cNetByeReason reason;
    cNetInputs inputs;
    if (kind == kNetBye && decode_bye(data, size, reason)) {
        take_bye(reason);
    } else if (kind == kNetResume) {
        take_resume(data, size);
    } else if (kind == kNetProof) {
        take_proof(data, size);
    } else if (kind == kNetBusy && side_ == 1 && phase_ != cNetPhase::Playing && decode_busy(data, size)) {
        // The seat it asked for is another player's.
        finish(cNetEnd::Busy, "a race is already on at that host");
    } else if (kind == kNetInputs && decode_inputs(data, size, inputs)) {
        // It cannot hold inputs of ours we have not sent.
        if (inputs.ack > localCount_) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "the other game acknowledged inputs this one never sent (up to tick %u, %u sent)",
                          unsigned(inputs.ack), unsigned(localCount_));
            finish(cNetEnd::Fault, why);
            return;
        }
        take_inputs(inputs, nowMs);
    } else {
        // Checked with the session's key, so from the other game itself.
        stats_.refused++;
        char why[120];
        std::snprintf(why, sizeof why, "the other game sent a message this one cannot read (kind %u, %zu bytes)",
                      unsigned(kind), size);
        finish(cNetEnd::Fault, why);
    }
}

void cNetSession::take_inputs(const cNetInputs &m, uint32_t nowMs) {
    if (awaitingProof_) return;  // the match to race is not known yet
    if (awaitingResume_) {
        if (m.now < start_) return;  // from before the other game took the held match
        awaitingResume_ = false;
    }
    if (m.ack > peerAck_) peerAck_ = m.ack;

    // How long the other side had heard nothing from this one when it sent this.
    peerDeaf_ = m.echoHeld != 0xffff ? m.echoHeld : 0;
    if (m.echoHeld != 0xffff) {
        const uint32_t sample = nowMs - m.echoStamp - m.echoHeld;
        if (sample < 10000) {  // a wrapped difference is a stamp we never sent
            // Smoothed, with its deviation beside it, as TCP keeps them.
            if (rttSamples_ == 0) {
                rtt_ = sample;
                rttDev_ = 0;
            } else {
                rttDev_ += (std::fabs(double(sample) - double(rtt_)) - rttDev_) * 0.25;
                rtt_ = (rtt_ * 7 + sample) / 8;
            }
            if (rttSamples_ == 0 || sample < rttLeast_) rttLeast_ = sample;
            rttSamples_++;
        }
    }
    // Once the other side has started, this one starts as soon as it can.
    if (m.now > start_) peerStarted_ = true;
    echoStamp_ = m.stamp;
    echoAt_ = nowMs;
    haveEcho_ = true;

    // Where the peer stands now: what it said, plus the way here.
    // Numbered by the sender: a repeat counts once, and the numbers skipped are the loss.
    if (m.seq > stats_.peerInputsSent) {
        stats_.peerInputsSent = m.seq;
        stats_.inputsReceived++;
    }
    if (m.now >= peerNow_) {
        peerNow_ = m.now;
        // The peer sent right after its tick; this side's latest tick ran a
        // while ago: that while counts on this side's clock.
        const double since = tickedOnce_ ? std::min(1.0, double(nowMs - lastTickMs_) / kTickMs) : 0.0;
        const double sample = double(now_) + since - (double(m.now) + rtt_ / 2.0 / kTickMs);
        lead_ += (sample - lead_) * 0.05;
    }

    // Its inputs: only the ones that follow those held, and only as far as
    // the ring keeps them.
    const uint32_t base = peerCount_ < now_ ? peerCount_ : now_;
    for (int i = 0; i < m.count; i++) {
        const uint32_t t = m.first + uint32_t(i);
        if (t < peerCount_) continue;
        if (t > peerCount_ || t >= base + kNetRing - 1) break;
        const uint8_t bits = m.inputs[i];
        if (t < now_ && bits != guessed_[t % kNetRing] && t < rollbackTo_) rollbackTo_ = t;
        peer_[t % kNetRing] = bits;
        peerCount_++;
    }

    if (m.hashTick != kNetNoHash && m.hashTick % kNetHashEvery == 0) take_hash(m.hashTick, m.hash, false);
}

void cNetSession::take_hash(uint32_t t, uint64_t h, bool own) {
    const int i = int((t / kNetHashEvery) % 16);
    Check &slot = own ? own_[i] : theirs_[i];
    slot.tick = t;
    slot.hash = h;
    if (own) latestOwn_ = slot;
    const Check &mine = own_[i], &other = theirs_[i];
    if (mine.tick == t && other.tick == t && mine.hash != other.hash) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "the two games went out of step at tick %" PRIu32 " (state hash here %016" PRIx64
                      ", there %016" PRIx64 ")",
                      t, mine.hash, other.hash);
        finish(cNetEnd::Desync, why);
    }
}

uint8_t cNetSession::peer_bits(uint32_t t) const {
    if (t < peerCount_) return peer_[t % kNetRing];
    return peerCount_ ? peer_[(peerCount_ - 1) % kNetRing] : 0;
}

cInput cNetSession::input_at(uint32_t t) const {
    const uint8_t own = local_[t % kNetRing], other = peer_bits(t);
    return side_ == 0 ? net_input(own, other) : net_input(other, own);
}

// Tick t from the state after t ticks, the wins counted as the local game counts them.
cTickSounds cNetSession::run_tick(uint32_t t) {
    guessed_[t % kNetRing] = peer_bits(t);
    const int winner = winner_of_step(state_);
    const bool wasPlaying = state_.title.playing;
    const cTickSounds sounds = state_.step(input_at(t));
    count_score(wins_, firstTo_, winner, wasPlaying, state_);
    states_[(t + 1) % kNetRing] = state_;
    winsAt_[(t + 1) % kNetRing][0] = wins_[0];
    winsAt_[(t + 1) % kNetRing][1] = wins_[1];
    return sounds;
}

void cNetSession::run_again() {
    if (rollbackTo_ >= now_) {
        rollbackTo_ = UINT32_MAX;
        return;
    }
    const int ticks = int(now_ - rollbackTo_);
    state_ = states_[rollbackTo_ % kNetRing];
    wins_[0] = winsAt_[rollbackTo_ % kNetRing][0];
    wins_[1] = winsAt_[rollbackTo_ % kNetRing][1];
    // Their sounds were heard when they first ran.
    for (uint32_t t = rollbackTo_; t < now_; t++) (void)run_tick(t);
    stats_.rollbacks++;
    stats_.ticksRunAgain += uint64_t(ticks);
    if (ticks > stats_.longestRollback) stats_.longestRollback = ticks;
    rollbackTo_ = UINT32_MAX;
}

void cNetSession::confirm() {
    const uint32_t known = peerCount_ < now_ ? peerCount_ : now_;
    while (confirmed_ < known && phase_ == cNetPhase::Playing) {
        confirmed_++;
        const cGameState &s = states_[confirmed_ % kNetRing];
        if (confirmed_ % kNetHashEvery == 0) take_hash(confirmed_, s.hash(), true);
        if (on_confirmed) on_confirmed(confirmed_, s);
    }
}

bool cNetSession::should_wait(uint32_t nowMs) {
    // The guesses may not run too far (not far at all over a silent link),
    // and every input not yet acknowledged must fit one packet.
    const uint32_t most = outage_ms(nowMs) > kNetSilentMs ? kNetSilentAhead : kNetMaxAhead;
    if (now_ >= peerCount_ + most || localCount_ >= peerAck_ + kNetMaxPacketInputs) {
        stats_.stalls++;
        return true;
    }
    sinceWait_++;
    if (lead_ > kMostLead && sinceWait_ >= kWaitSpacing) {
        sinceWait_ = 0;
        lead_ -= 1;  // what this wait does to the lead, before the peer can say so
        stats_.waits++;
        return true;
    }
    return false;
}

bool cNetSession::tick(uint8_t ownBits, uint32_t nowMs) {
    ownBits &= kNetAllBits;
    sounds_ = cTickSounds();
    if (phase_ == cNetPhase::Measuring && rttSamples_ > 0 &&
        (rttSamples_ >= kMeasureSamples || peerStarted_ || nowMs - measureStart_ >= kMeasureMs)) {
        phase_ = cNetPhase::Playing;
        delay_ = fixedDelay_ >= 0 ? fixedDelay_ : net_delay_for(rtt_for_delay());
        raced_ = true;
        // The first ticks of the delay have no input of this side's: none.
        for (; localCount_ < start_ + uint32_t(delay_); localCount_++) local_[localCount_ % kNetRing] = 0;
        // The race starts with the next tick.
        send_inputs(nowMs);
        return false;
    }
    // Something answered at the port that never greets: not this game.
    if (phase_ == cNetPhase::Greeting && linked_ && nowMs - measureStart_ > kNetGreetingMs)
        finish(cNetEnd::Refused, "the other side never greeted: not a Kiwi Derby game?");
    if (phase_ == cNetPhase::Measuring && nowMs - measureStart_ > kNetMeasuringLimitMs)
        finish(cNetEnd::Refused, "the other side greeted, then answered nothing");
    const uint32_t outage = outage_ms(nowMs);
    if (outage > linkLimitMs_) {
        char why[160];
        std::snprintf(why, sizeof why, "the connection to the other player was lost (nothing came through for %.1f s)",
                      outage / 1000.0);
        finish(cNetEnd::Lost, why);
    }
    if (phase_ == cNetPhase::Ended) return false;
    if (phase_ != cNetPhase::Playing) {
        if (phase_ == cNetPhase::Measuring && !awaitingResume_ && !awaitingProof_) send_inputs(nowMs);
        return false;
    }

    run_again();
    confirm();
    if (phase_ != cNetPhase::Playing) return false;
    if (should_wait(nowMs)) {
        send_inputs(nowMs);
        return false;
    }
    const int step = delay_step(ownBits);
    if (step > 0) {
        // A tick more of delay: this tick's input is kept, no tick runs.
        local_[localCount_ % kNetRing] = ownBits;
        localCount_++;
        send_inputs(nowMs);
        return false;
    }
    if (step == 0) {
        local_[localCount_ % kNetRing] = ownBits;
        localCount_++;
    }  // else a tick less: the tick runs on the input it has, this one left out
    lastTickMs_ = nowMs;
    tickedOnce_ = true;
    // A tick run for the first time: its sounds are heard.
    sounds_ = run_tick(now_);
    now_++;
    confirm();
    send_inputs(nowMs);
    return true;
}

// +1 to hold a tick for one more of input delay, -1 to run one with no new
// input for one less, else 0. A tick less leaves this tick's input out, so it
// is done only when that input is the one before it again.
int cNetSession::delay_step(uint8_t ownBits) {
    if (fixedDelay_ >= 0 || ++sinceDelayChange_ < kDelaySpacing) return 0;
    const double want = rtt_for_delay() / 2.0 / kTickMs - kFreeTicks;
    int step = 0;
    if (want > delay_ + kDelayMargin && delay_ < kNetMaxDelay) step = 1;
    const bool sameAsBefore = localCount_ > 0 && local_[(localCount_ - 1) % kNetRing] == ownBits;
    if (want < delay_ - kDelayMargin && delay_ > 0 && sameAsBefore && localCount_ > now_) step = -1;
    if (step) {
        delay_ += step;
        sinceDelayChange_ = 0;
        stats_.delayChanges++;
    }
    return step;
}

void cNetSession::send_inputs(uint32_t nowMs) {
    cNetInputs m;
    m.seq = uint32_t(stats_.packetsSent + 1);
    m.stamp = nowMs;
    m.echoStamp = echoStamp_;
    const uint32_t held = nowMs - echoAt_;
    m.echoHeld = haveEcho_ ? uint16_t(held < 0xfffe ? held : 0xfffe) : 0xffff;
    m.now = now_;
    m.ack = peerCount_;
    m.first = peerAck_;
    const uint32_t unacked = localCount_ - peerAck_;
    m.count = uint8_t(unacked < uint32_t(kNetMaxPacketInputs) ? unacked : kNetMaxPacketInputs);
    for (int i = 0; i < m.count; i++) m.inputs[i] = local_[(m.first + uint32_t(i)) % kNetRing];
    m.hashTick = latestOwn_.tick;
    m.hash = latestOwn_.hash;
    std::vector<uint8_t> bytes;
    encode_inputs(m, bytes);
    stats_.bytesSent += bytes.size() + (keyed_ ? kNetTagBytes : 0);
    stats_.packetsSent++;
    queue(false, std::move(bytes));
}
