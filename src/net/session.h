#pragma once
// One side of a race over the network, with rollback. Each side runs its own
// ticks at once with its own input and a guess of the other's (the last input
// it has from it); when the other's real input for a past tick arrives and
// differs from the guess, the state saved at that tick comes back and the
// ticks since are run again. A tick's sounds are heard on its first run only.
//
// Nothing here knows the transport: messages go out through outbox() and come
// in through receive(), so two sessions can be joined by any link, a simulated
// one in the tests or ENet in the game.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "net/message_key.h"
#include "net/packet.h"
#include "net/seats.h"

constexpr int kNetRing = 128;        // ticks of states and inputs kept
constexpr int kNetMaxAhead = 30;     // ticks run past the other's last input before waiting for it
// Once nothing has come through one way or the other for kNetSilentMs, the
// guesses stop this many ticks past the other's last input: the race freezes
// (the notice follows), and the correction when the link is back stays short.
constexpr uint32_t kNetSilentMs = 50;
constexpr int kNetSilentAhead = 6;
constexpr int kNetHashEvery = 60;    // ticks between two checked states: a second
constexpr int kNetMaxDelay = 10;

// How long the other side may be silent before a notice shows over the
// frozen race, and, by default, before the link is given up for lost.
constexpr uint32_t kNetNoticeMs = 500;
constexpr uint32_t kNetLinkLimitMs = 20000;
// The time limits before the race: the other side's greeting once the link is
// up, and the measuring of the round trip once it has greeted.
constexpr uint32_t kNetGreetingMs = 3000;
constexpr uint32_t kNetMeasuringLimitMs = 5000;

enum class cNetPhase { Greeting, Measuring, Playing, Ended };
// Left: this player quit. PeerLeft: the other said farewell. Refused: the
// two games cannot race (versions, data, sides, a greeting that never came or
// is not this game's). Lost: nothing came through for the link limit. Busy:
// the host has a race on, or holds the seat for another player. Fault: the other sent what no honest game sends.
enum class cNetEnd { None, Left, PeerLeft, Refused, Desync, Lost, Busy, Fault };

struct cNetMessage {
    bool reliable;
    std::vector<uint8_t> bytes;
};

// The input delay for a round trip (the smoothed one with its jitter): none
// while the other's input comes within four ticks, then a tick for each
// tick more, so that the runs again stay short on slow links.
int net_delay_for(uint32_t rttMs);

// One side's controls on a tick as bits: up and down steer that side's horse.
uint8_t net_bits(bool up, bool down, bool enter);

// What both sides' bits give to the rules: the host steers the blue horse, the
// joiner the red one; ENTER from either counts.
cInput net_input(uint8_t hostBits, uint8_t joinerBits);

struct cNetStats {
    uint64_t rollbacks = 0;       // corrections
    uint64_t ticksRunAgain = 0;
    int longestRollback = 0;      // ticks
    uint64_t waits = 0;           // ticks given up to let the other catch up
    uint64_t stalls = 0;          // ticks held because the other's inputs were too old
    uint64_t bytesSent = 0;
    uint64_t packetsSent = 0;
    uint64_t refused = 0;         // messages from the peer that failed their checks
    uint64_t delayChanges = 0;    // the input delay moved by a tick
    uint64_t inputsReceived = 0;  // input messages from the peer, each counted once
    uint64_t peerInputsSent = 0;  // the highest of the peer's message numbers seen: what it has sent
    uint64_t forged = 0;          // messages without the session's keyed check, dropped unread
};

class cNetSession {
public:
    // side 0 hosts (blue), 1 joins (red). start is tick 0's state, the same on
    // both sides.
    cNetSession(int side, uint64_t assetHash, const cGameState &start);

    // The link is up: the greeting goes out, unless the transport has sent
    // hello() itself already (a host sends it to every joiner that comes).
    void connected(uint32_t nowMs, bool sendHello = true);
    // What makes the other side's greeting unfit for this one, "" when none
    // (net/packet.h's hello_problem for this side and these data files).
    std::string greeting_problem(const uint8_t *data, size_t size) const {
        cNetHello hello;
        return hello_problem(data, size, side_, assetHash_, hello);
    }
    // This side's greeting, with its half of the key agreement.
    const std::vector<uint8_t> &hello() const { return hello_; }
    // Whether the transport may hand on a message that came from the peer:
    // once the keys are agreed, only those with the right keyed check (and
    // repeats of the peer's own greeting) are.
    bool takes(const uint8_t *data, size_t size) const;
    // The message with the keyed check this side puts on what it sends (for
    // the tests, which play a peer that has the keys).
    void seal_as_sent(std::vector<uint8_t> &bytes) const {
        if (keyed_) seal(keys_.send, bytes);
    }
    // The keys are agreed: from now on only checked messages count.
    bool keyed() const { return keyed_; }
    // Both ways' keys, once keyed(): the link's envelope keys come from them.
    const cNetKeys &keys() const { return keys_; }
    // The silence before the link is given up for lost (kNetLinkLimitMs).
    void set_link_limit(uint32_t ms) { linkLimitMs_ = ms; }
    // How long, in the race, nothing has come through one way or the other:
    // the silence from the other side, or the other side's own silence from
    // this one as its latest message says, whichever is longer. 0 before the
    // race and once it has ended.
    uint32_t outage_ms(uint32_t nowMs) const;
    // When the other side's latest checked message came (the session's clock).
    uint32_t last_heard_ms() const { return lastHeard_; }
    // A message from the peer, any size, any bytes.
    void receive(const uint8_t *data, size_t size, uint32_t nowMs);
    // Due once a tick, 60 a second. True when a tick of the game ran (the
    // state to draw changed); false while greeting, measuring, waiting, ended.
    bool tick(uint8_t ownBits, uint32_t nowMs);
    // The sounds to play now: those the tick that the last tick() ran for the
    // first time asked for. Ticks run again ask for none.
    const cTickSounds &sounds() const { return sounds_; }
    // This player quits: the farewell goes out, the session ends.
    void leave();
    // The transport lost the peer. Before the race that ends it; in the race,
    // with no farewell before it, the link counts as silent, not as left: it
    // ends when the link limit runs out.
    void peer_lost();
    // This input delay from the start to the end, whatever the round trip.
    void fix_delay(int ticks);

    int side() const { return side_; }  // 0 the host's (blue), 1 the joiner's (red)
    cNetPhase phase() const { return phase_; }
    cNetEnd end() const { return end_; }
    // Why it ended, for stderr (and, shortened, for the screen).
    const std::string &end_message() const { return endMessage_; }

    const cGameState &state() const { return state_; }
    // Races won by the blue and the red horse so far, as the state shows them.
    const int *wins() const { return wins_; }
    // The match's length (the wins that take it, 0 endless): the host's own,
    // which it sets before the link is up, and its word in its greeting for
    // the joiner.
    void set_first_to(int firstTo);
    int first_to() const { return firstTo_; }
    // Before the link is up: who this player is, and (hosting) the score kept
    // for the player who comes back. The race starts from that score when the
    // other side is that player, on both sides alike; else from 0-0.
    void carry_score(uint64_t ownId, uint64_t forPlayer, int blue, int red);
    // The other side's player, from its greeting (0 before).
    uint64_t peer_id() const { return peerId_; }

    // Once the race has begun: the match as both sides last agreed on it,
    // for the host to hold for the other player. False before the race.
    bool held(cNetHeld &out) const;
    // Hosting, before the link is up: when the held match's player greets
    // within its time and proves it holds the match's return secret, the
    // match goes on where it stood: this side goes back to that state and
    // sends it (net/packet.h's resume), and both race on from its tick. Any
    // other player starts a match of its own (the hold stays); one with that
    // player's id and no proof, or a wrong one, is told the host is busy
    // (net/seats.h).
    void hold(const cNetHeld &held) {
        held_ = held;
        seat_ = cSeat::Held;
    }
    // Hosting, in the race: a session for a newcomer with the racing
    // player's id while its link is silent (comes_back), beside the race's
    // own. With its proof for the racing match (held as both sides last
    // agreed on it) it takes the seat and the match goes on; without, it is
    // told the host is busy and the race goes on as it was.
    void contest(const cNetHeld &racing) {
        held_ = racing;
        seat_ = cSeat::RacingSilent;
    }
    // The tick this session's race started from: 0, or a held match's.
    uint32_t start() const { return start_; }
    // The secret a player needs to come back to this match (the held
    // match's, when it went on), once the keys are agreed.
    bool return_secret(uint8_t out[kNetReturnBytes]) const;
    // Joining: the return secret this player keeps for the host with this
    // player id, if any; asked once the host has greeted.
    std::function<bool(uint64_t host, uint8_t secret[kNetReturnBytes])> find_return;
    bool resumed() const { return start_ > 0; }
    // Hosting, in the race: whether the greeting of a newcomer has the other
    // player's id while this link is silent (its game was killed, or its
    // machine lost the link and came back), so that its proof may decide
    // (contest()); anyone may have the id, so the race goes on meanwhile.
    bool comes_back(const uint8_t *data, size_t size, uint32_t nowMs) const;
    // That player came back and proved it: this session ends (as a lost
    // link); the one that proved it was made with the same key pair (reuse_keys),
    // since the newcomer has this one's greeting.
    void replaced() { finish(cNetEnd::Lost, "the other player came back on a new connection"); }
    void reuse_keys(const cNetSession &other) {
        keyPair_ = other.keyPair_;
        encode_own_hello();
    }
    uint32_t now() const { return now_; }
    uint32_t confirmed() const { return confirmed_; }
    // The record both sides' inputs gave tick t, once known from both and
    // while still held: up to kNetRing ticks back.
    cInput input_of(uint32_t t) const { return input_at(t); }
    int delay() const { return delay_; }
    // The tick the next input given to tick() is for (when that tick runs).
    uint32_t next_input_tick() const { return localCount_; }
    uint32_t rtt_ms() const { return rtt_; }
    // The round trip's jitter (its smoothed deviation), and the figure the
    // delay follows: the round trip with twice its jitter.
    uint32_t jitter_ms() const { return uint32_t(rttDev_ + 0.5); }
    uint32_t rtt_for_delay() const { return uint32_t(rtt_ + 2 * rttDev_ + 0.5); }
    // How far ahead of the other side this one runs, in ticks (smoothed).
    double lead() const { return lead_; }
    const cNetStats &stats() const { return stats_; }

    // Messages to send, oldest first; the transport takes them away.
    std::vector<cNetMessage> &outbox() { return outbox_; }

    // Called with each state once every input before it is known from both
    // sides, in tick order (tick t: the state after t ticks).
    std::function<void(uint32_t tick, const cGameState &state)> on_confirmed;

private:
    uint8_t peer_bits(uint32_t t) const;
    cInput input_at(uint32_t t) const;
    void take_inputs(const cNetInputs &m, uint32_t nowMs);
    void take_hash(uint32_t t, uint64_t h, bool own);
    cTickSounds run_tick(uint32_t t);
    void run_again();
    void confirm();
    bool should_wait(uint32_t nowMs);
    int delay_step(uint8_t ownBits);
    void send_inputs(uint32_t nowMs);
    void finish(cNetEnd end, std::string message);
    void turn_away(std::string why);
    void take_hello(const uint8_t *data, size_t size, uint32_t nowMs);
    void take_bye(cNetByeReason reason);
    void take_resume(const uint8_t *data, size_t size);
    void take_proof(const uint8_t *data, size_t size);
    void offer_proof(const cNetHello &host);
    void resume_held();
    void start_from(uint32_t tick, const cGameState &state, const int wins[2]);
    void encode_own_hello();
    void queue(bool reliable, std::vector<uint8_t> bytes);

    int side_;
    uint64_t assetHash_;
    cTickSounds sounds_;
    cNetPhase phase_ = cNetPhase::Greeting;
    cNetEnd end_ = cNetEnd::None;
    std::string endMessage_;
    std::vector<cNetMessage> outbox_;
    cNetStats stats_;

    // The key agreement and the keyed check (net/message_key.h).
    cNetKeyPair keyPair_;
    cNetKeys keys_;
    bool keyed_ = false;
    std::vector<uint8_t> hello_, peerHello_;
    bool byeHeard_ = false;

    // Liveness: when the peer was last heard, and how long it had not heard
    // this side when it sent its latest message.
    uint32_t linkLimitMs_ = kNetLinkLimitMs;
    uint32_t lastHeard_ = 0;
    uint32_t peerDeaf_ = 0;

    cGameState state_;          // after now_ ticks
    uint32_t start_ = 0;        // the race started after this many ticks
    bool raced_ = false;        // the race has begun
    cNetHeld held_;             // hosting: the match held for its player
    cSeat seat_ = cSeat::Free;  // hosting: the seat this session's greeter asks for
    bool awaitingResume_ = false;  // hosting: the held match sent, not yet taken
    // The return secret of this match, and, hosting, the held match's player
    // greeted and its proof is awaited, a proof came, it did not hold.
    uint8_t returnSecret_[kNetReturnBytes] = {};
    bool awaitingProof_ = false, proofSeen_ = false;
    // Joining: the secret this player proved it holds, if any.
    uint8_t offeredSecret_[kNetReturnBytes] = {};
    bool offered_ = false;
    // Joining: the parts of a resume so far.
    std::vector<uint8_t> resumeBytes_;
    int resumeParts_ = 0;
    uint32_t resumeTick_ = 0;
    uint16_t resumeWins_[2] = {0, 0};
    uint32_t now_ = 0;
    uint32_t confirmed_ = 0;    // states up to this tick have been confirmed
    int delay_ = 0;
    uint32_t rollbackTo_ = UINT32_MAX;

    std::vector<cGameState> states_;  // ring: the state after t ticks at t % kNetRing
    int wins_[2] = {0, 0};            // after now_ ticks
    int firstTo_ = 0;                 // the match's length, as the host has it
    uint64_t ownId_ = 0, carriedFor_ = 0, peerId_ = 0;
    int carried_[2] = {0, 0};
    int winsAt_[kNetRing][2] = {};    // ring, beside the states
    uint8_t local_[kNetRing] = {};    // our bits by tick, [0, localCount_)
    uint8_t peer_[kNetRing] = {};     // the peer's, [0, peerCount_)
    uint8_t guessed_[kNetRing] = {};  // what a tick was last run with for the peer
    uint32_t localCount_ = 0, peerCount_ = 0;
    uint32_t peerAck_ = 0;            // the peer holds our inputs [0, peerAck_)

    // The round trip, from stamps echoed back.
    uint32_t measureStart_ = 0;
    int rttSamples_ = 0;
    uint32_t rtt_ = 0, rttLeast_ = 0;
    double rttDev_ = 0;
    int fixedDelay_ = -1;        // fix_delay's, or -1: the delay follows the round trip
    int sinceDelayChange_ = 0;   // ticks
    uint32_t lastTickMs_ = 0;    // when the latest tick ran
    bool tickedOnce_ = false;
    bool peerStarted_ = false;
    bool linked_ = false;  // connected() was called
    bool haveEcho_ = false;
    uint32_t echoStamp_ = 0, echoAt_ = 0;

    // Time sync: how far ahead of the peer this side runs, smoothed.
    double lead_ = 0;
    uint32_t peerNow_ = 0;
    int sinceWait_ = 0;

    struct Check {
        uint32_t tick = kNetNoHash;
        uint64_t hash = 0;
    };
    Check own_[16], theirs_[16];  // by (tick / kNetHashEvery) % 16
    Check latestOwn_;
};
