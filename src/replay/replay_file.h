#pragma once
// A kept race as bytes: a small header saying what made it, then the input
// record of every tick in runs of equal records, in chunks of about a second,
// each with the state hash it ended on. The reader takes any bytes at all: a
// damaged or hostile file is refused with what is wrong and where, never read
// past its end, and a file cut short gives the ticks up to its last whole chunk.
//
// Layout, little-endian:
//   header  "KDREPLAY", u16 format, u8 n + n bytes game version, u64 data files'
//           hash, u32 seed, i64 date (Unix seconds), u8 side, u8 seat[2], u8 level,
//           and from format 2 on u8 match (the wins that take it, 0 endless)
//   chunks  'T' ticks: varint runs, runs x (varint count, u8 record bits),
//               u8 0 + u64 hash of the state after the chunk's last tick,
//            or u8 1 + u32 low half of the state hash after each of its ticks
//           'S' seats: u8 seat[2], u8 level (who steers from the next tick on)
//           'M' match: u8 the wins that take it, 0 endless (from the next tick on)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/input.h"

constexpr uint16_t kReplayFormat = 2;
// The first format, without the match's length: its races play as one endless match.
constexpr uint16_t kReplayFirstFormat = 1;
// What a reader takes at most: a chunk of ten seconds, a day of ticks, a file
// of 64 MB. The writer stays far inside them.
constexpr uint32_t kReplayMostChunkTicks = 600;
constexpr uint32_t kReplayMostTicks = 60u * 60 * 60 * 24;
constexpr size_t kReplayMostBytes = 64u << 20;

// Who steered a horse.
enum : uint8_t { kSeatKeys = 'K', kSeatComputer = 'C', kSeatPeer = 'P' };
// Where the session was played: at one machine, or over the network as its host or joiner.
enum : uint8_t { kSideLocal = 0, kSideHost = 1, kSideJoiner = 2 };

struct cReplayHeader {
    uint16_t format = kReplayFormat;
    std::string gameVersion;  // printable, at most 32 characters
    uint64_t assetHash = 0;
    uint32_t seed = 1;        // the state starts as cGameState::create(seed)
    int64_t date = 0;
    uint8_t side = kSideLocal;
    uint8_t seats[2] = {kSeatKeys, kSeatKeys};  // blue, red
    uint8_t level = 0;        // the computer's level and 1 (1 the easiest), 0 when it does not ride
    uint8_t firstTo = 0;      // the match's length at the start: the wins that take it, 0 endless
};

// A record as bits and back: up and down of each horse, ENTER, the one-player
// key, the way back to the title.
uint8_t replay_bits(const cInput &input);
cInput replay_input(uint8_t bits);
constexpr uint8_t kReplayAllBits = 0x7f;

void encode_replay_header(const cReplayHeader &header, std::vector<uint8_t> &out);

// Gathers ticks and turns them into chunks.
class cReplayChunker {
public:
    // perTickHashes: every tick's hash is kept (a network match, whose two
    // files must show the first tick they part at), else the chunk's last only.
    explicit cReplayChunker(bool perTickHashes) : perTick_(perTickHashes) {}
    void add(uint8_t bits, uint64_t stateHashAfter);
    uint32_t pending() const { return uint32_t(bits_.size()); }
    // The ticks added since the last chunk as one chunk; nothing when there are none.
    void chunk(std::vector<uint8_t> &out);

private:
    bool perTick_;
    std::vector<uint8_t> bits_;
    std::vector<uint64_t> hashes_;
};

void encode_replay_seats(const uint8_t seats[2], uint8_t level, std::vector<uint8_t> &out);
void encode_replay_match(uint8_t firstTo, std::vector<uint8_t> &out);

// The match lengths a file may hold: endless, first to 3, first to 5.
inline bool valid_match_length(unsigned firstTo) { return firstTo == 0 || firstTo == 3 || firstTo == 5; }

// A replay as read.
struct cReplay {
    cReplayHeader header;       // seats as they were last set
    std::vector<uint8_t> bits;  // the record of each tick, in order
    struct Check {
        uint32_t tick;   // the state after this many ticks
        uint64_t hash;   // its hash, or its low half when !full
        bool full;
    };
    std::vector<Check> checks;
    struct Length {
        uint32_t tick;    // from the tick after this many on
        uint8_t firstTo;  // the match's length
    };
    std::vector<Length> lengths;  // the match's length as it changed, after the header's
    bool cutShort = false;  // the file ends inside a chunk: the ticks before it are here
};

// Gives false with "NAME: what is wrong" when the bytes are not a replay this
// game can read; a file cut short is not an error.
bool parse_replay(const uint8_t *data, size_t size, const std::string &name, cReplay &replay,
                  std::string &error);
// The same from a file, which must be a regular one of at most kReplayMostBytes.
bool read_replay(const std::string &path, cReplay &replay, std::string &error);

// Whether the state hash after a tick matches a check.
inline bool replay_check_matches(const cReplay::Check &c, uint64_t hash) {
    return c.full ? c.hash == hash : c.hash == (hash & 0xffffffffu);
}

// Two kept races of one match side by side: true when they agree, with an
// account of it; otherwise the first tick at which they part, by their
// records or by the state hashes both hold for a tick.
bool compare_replays(const cReplay &a, const cReplay &b, std::string &account);
