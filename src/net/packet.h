#pragma once
// The messages two games exchange, as bytes. Everything from the peer is read
// through decode_*, which refuses any message whose size, kind or input bits
// are not exactly what this game sends: a hostile or broken peer's bytes never
// reach the rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_state.h"

// Raised whenever the messages or the rules change in a way the other side
// must share: two games of different versions refuse each other.
constexpr uint16_t kNetProtocolVersion = 7;

// Most inputs one packet carries: ticks the peer has not yet acknowledged, the
// oldest first. More than a second of them means the link is as good as gone.
constexpr int kNetMaxPacketInputs = 64;

// One player's controls on one tick, as bits.
enum : uint8_t { kNetUp = 1, kNetDown = 2, kNetEnter = 4, kNetAllBits = 7 };

enum : uint8_t { kNetHello = 1, kNetBye = 2, kNetInputs = 3, kNetBusy = 4, kNetResume = 5, kNetProof = 6 };

constexpr size_t kNetKeyBytes = 32;

// Sent on the reliable channel as soon as the link is up, the one message
// that carries no keyed check: it agrees the keys (net/message_key.h).
struct cNetHello {
    uint16_t version;
    uint64_t assetHash;  // of the ten data files' bytes
    uint8_t side;        // 0 the host (blue horse), 1 the joiner (red)
    uint8_t publicKey[kNetKeyBytes];  // the sender's half of the key agreement
    uint64_t playerId;    // the same for a player who comes back (0: none)
    uint64_t carriedFor;  // the host: a mark of the player its score is kept for (net/seats.h; 0: none)
    uint16_t carried[2];  // that score, blue and red
    uint8_t firstTo;      // the host: the match's length, the wins that take it (0 endless, 3, 5); the joiner 0
};

// Why the sender ends the session, carried in its farewell.
enum class cNetByeReason : uint8_t { Left = 0, Refused = 1, Desync = 2, Lost = 3, Fault = 4 };

constexpr uint32_t kNetNoHash = 0xffffffffu;

// Sent unreliably once a tick: the sender's inputs not yet acknowledged, what
// it holds of ours, where it stands, a time stamp to measure the round trip
// by, and the hash of its latest checked tick.
struct cNetInputs {
    uint32_t seq;        // the sender's input messages so far, this one counted: a gap is a loss
    uint32_t stamp;      // sender's clock, ms
    uint32_t echoStamp;  // the latest stamp the sender has had from us
    uint16_t echoHeld;   // ms between receiving that stamp and sending this
    uint32_t now;        // ticks the sender has run
    uint32_t ack;        // the sender holds our inputs for ticks [0, ack)
    uint32_t first;      // tick of inputs[0]
    uint8_t count;
    uint8_t inputs[kNetMaxPacketInputs];
    uint32_t hashTick;   // kNetNoHash while none
    uint64_t hash;       // of the confirmed state at hashTick
};

// The host's word to a player who comes back: the match goes on from the
// state both sides last agreed on. The state is bigger than one message may
// be, so it goes in parts, in order, on the reliable channel, each part
// with the tick and the score (the same in every part) and its share of the
// state's bytes (game/game_state.h).
constexpr size_t kNetResumeChunk = 900;
constexpr int kNetResumeParts = int((kStateBytes + kNetResumeChunk - 1) / kNetResumeChunk);
struct cNetResume {
    uint32_t tick;     // the state after this many ticks
    uint16_t wins[2];  // the score then, blue and red
    uint8_t part;      // 0 to kNetResumeParts - 1
    const uint8_t *bytes;  // this part's share of the state, in the message read
    size_t size;
};

// The joiner's first keyed message: its proof that it is the player of a
// match the host may hold (net/message_key.h), or none.
constexpr size_t kNetProofBytes = 32;
struct cNetProof {
    bool present;
    uint8_t proof[kNetProofBytes];
};

void encode_hello(const cNetHello &m, std::vector<uint8_t> &out);
void encode_proof(const cNetProof &m, std::vector<uint8_t> &out);
// False for anything but a proof as encode_proof makes it (none: all zero).
bool decode_proof(const uint8_t *data, size_t size, cNetProof &m);
void encode_bye(cNetByeReason reason, std::vector<uint8_t> &out);
// A host's answer to a joiner while a race is on: it is busy.
void encode_busy(std::vector<uint8_t> &out);
void encode_inputs(const cNetInputs &m, std::vector<uint8_t> &out);
// Part `part` of the resume for this state's bytes (kStateBytes of them).
void encode_resume(uint32_t tick, const uint16_t wins[2], int part, const std::vector<uint8_t> &state,
                   std::vector<uint8_t> &out);

// The kind of a message (its first byte), 0 for an empty one.
uint8_t message_kind(const uint8_t *data, size_t size);
bool decode_hello(const uint8_t *data, size_t size, cNetHello &m);
bool decode_bye(const uint8_t *data, size_t size, cNetByeReason &reason);
bool decode_busy(const uint8_t *data, size_t size);

// What makes a greeting unfit for a game on this side with these data files:
// "" when it is fit (the hello then filled in), else the reason in words.
std::string hello_problem(const uint8_t *data, size_t size, int ownSide, uint64_t assetHash, cNetHello &hello);
bool decode_inputs(const uint8_t *data, size_t size, cNetInputs &m);
// False for anything but one part as encode_resume makes it: its part
// number in range, exactly its share of the state's bytes, a tick that fits
// the counter.
bool decode_resume(const uint8_t *data, size_t size, cNetResume &m);
