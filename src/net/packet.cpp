/*
 * Turns the message structs into bytes and back. The kind goes in the first byte and the fields
 * follow one at a time, so neither struct padding nor the machine's byte order reaches the wire.
 * An encoder and its decoder must go through the same fields in the same order, and the size
 * constants must add up to them. Some decoders have already filled part of their result when they
 * return false, so it counts only after true.
 */
#include "net/packet.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t kHelloMagic[4] = {'K', 'I', 'W', 'I'};
// 69 bytes, in the order encode_hello writes them. A field added there must be added here too, or
// decode_hello refuses every greeting.
constexpr size_t kHelloSize = 1 + 4 + 2 + 8 + 1 + kNetKeyBytes + 8 + 8 + 2 + 2 + 1;
// 40 bytes without any inputs; each input adds one, so a message with 3 of them has 43.
constexpr size_t kInputsFixedSize = 1 + 4 + 4 + 4 + 2 + 4 + 4 + 4 + 1 + 4 + 8;
constexpr size_t kResumeHeadSize = 1 + 4 + 2 + 2 + 1;

// Part i's share of the state's bytes.
size_t resume_share(int part) {
    // Were the state 2000 bytes, parts 0 and 1 would carry 900 each and part 2 the last 200. The
    // part must be below kNetResumeParts: further on, the subtraction would wrap around.
    const size_t from = size_t(part) * kNetResumeChunk;
    return from + kNetResumeChunk <= kStateBytes ? kNetResumeChunk : kStateBytes - from;
}

// Little-endian, whatever the machine.
struct Writer {
    std::vector<uint8_t> &out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) { uint_n(v, 2); }
    void u32(uint32_t v) { uint_n(v, 4); }
    void u64(uint64_t v) { uint_n(v, 8); }
    void uint_n(uint64_t v, int n) {
        // Lowest byte first: 0x1234 goes out as 0x34, 0x12.
        for (int i = 0; i < n; i++) out.push_back(uint8_t(v >> (8 * i)));
    }
};

// Knows nothing of where the message ends: a decoder must have settled the size before it reads.
struct Reader {
    const uint8_t *p;
    uint64_t uint_n(int n) {
        uint64_t v = 0;
        // Widened before the shift, as a plain int could not hold the upper bytes of a 64-bit
        // field.
        for (int i = 0; i < n; i++) v |= uint64_t(p[i]) << (8 * i);
        p += n;
        return v;
    }
    uint8_t u8() { return uint8_t(uint_n(1)); }
    uint16_t u16() { return uint16_t(uint_n(2)); }
    uint32_t u32() { return uint32_t(uint_n(4)); }
    uint64_t u64() { return uint_n(8); }
};

}  // namespace

void encode_hello(const cNetHello &m, std::vector<uint8_t> &out) {
    out.clear();
    Writer w{out};
    w.u8(kNetHello);
    for (uint8_t c : kHelloMagic) w.u8(c);
    w.u16(m.version);
    w.u64(m.assetHash);
    w.u8(m.side);
    for (uint8_t b : m.publicKey) w.u8(b);
    w.u64(m.playerId);
    w.u64(m.carriedFor);
    w.u16(m.carried[0]);
    w.u16(m.carried[1]);
    w.u8(m.firstTo);
}

void encode_proof(const cNetProof &m, std::vector<uint8_t> &out) {
    out.assign(1, kNetProof);
    out.push_back(m.present ? 1 : 0);
    // Without a proof the bytes go out as zeros, whatever the struct held.
    for (uint8_t b : m.proof) out.push_back(m.present ? b : 0);
}

bool decode_proof(const uint8_t *data, size_t size, cNetProof &m) {
    if (size != 2 + kNetProofBytes || data[0] != kNetProof || data[1] > 1) return false;
    m.present = data[1] == 1;
    uint8_t any = 0;
    // Copies each byte and gathers its bits, so that one non-zero byte is enough to refuse a
    // message that says it has no proof.
    for (size_t i = 0; i < kNetProofBytes; i++) any |= m.proof[i] = data[2 + i];
    return m.present || any == 0;
}

void encode_bye(cNetByeReason reason, std::vector<uint8_t> &out) { out = {kNetBye, uint8_t(reason)}; }

void encode_busy(std::vector<uint8_t> &out) { out.assign(1, kNetBusy); }

void encode_inputs(const cNetInputs &m, std::vector<uint8_t> &out) {
    out.clear();
    Writer w{out};
    w.u8(kNetInputs);
    w.u32(m.seq);
    w.u32(m.stamp);
    w.u32(m.echoStamp);
    w.u16(m.echoHeld);
    w.u32(m.now);
    w.u32(m.ack);
    w.u32(m.first);
    w.u8(m.count);
    // count must be at most kNetMaxPacketInputs, the length of the array; the decoder refuses
    // more.
    for (int i = 0; i < m.count; i++) w.u8(m.inputs[i]);
    w.u32(m.hashTick);
    w.u64(m.hash);
}

// The kinds start at 1, so the 0 for an empty message matches none of them.
uint8_t message_kind(const uint8_t *data, size_t size) { return size ? data[0] : 0; }

bool decode_hello(const uint8_t *data, size_t size, cNetHello &m) {
    if (size != kHelloSize || data[0] != kNetHello) return false;
    Reader r{data + 1};
    for (uint8_t c : kHelloMagic)
        if (r.u8() != c) return false;
    m.version = r.u16();
    m.assetHash = r.u64();
    m.side = r.u8();
    for (uint8_t &b : m.publicKey) b = r.u8();
    m.playerId = r.u64();
    m.carriedFor = r.u64();
    m.carried[0] = r.u16();
    m.carried[1] = r.u16();
    m.firstTo = r.u8();
    return m.side <= 1 && (m.firstTo == 0 || m.firstTo == 3 || m.firstTo == 5);
}

bool decode_bye(const uint8_t *data, size_t size, cNetByeReason &reason) {
    // Fault is the highest reason, so the cast below gives a named one. A reason added after it
    // needs this limit moved.
    if (size != 2 || data[0] != kNetBye || data[1] > uint8_t(cNetByeReason::Fault)) return false;
    reason = cNetByeReason(data[1]);
    return true;
}

bool decode_busy(const uint8_t *data, size_t size) { return size == 1 && data[0] == kNetBusy; }

std::string hello_problem(const uint8_t *data, size_t size, int ownSide, uint64_t assetHash, cNetHello &hello) {
    if (!decode_hello(data, size, hello)) {
        // An older game's greeting has the same start, without the key.
        if (size >= 7 && data[0] == kNetHello && std::memcmp(data + 1, kHelloMagic, 4) == 0 &&
            uint16_t(data[5] | data[6] << 8) != kNetProtocolVersion) {
            // Only the version is sure to be filled in here. It differs from this game's, so the
            // next test returns before any other field is looked at.
            hello.version = uint16_t(data[5] | data[6] << 8);
        } else {
            return "its greeting is not a Kiwi Derby game's";
        }
    }
    char why[200];
    // The version is compared before the data files and the sides, so a player with another
    // version is told of that first.
    if (hello.version != kNetProtocolVersion) {
        std::snprintf(why, sizeof why, "the other player's game is another version (network protocol %u, this one %u)",
                      unsigned(hello.version), unsigned(kNetProtocolVersion));
        return why;
    }
    if (hello.assetHash != assetHash) {
        std::snprintf(why, sizeof why,
                      "the other player's data files differ from these (asset hash %016" PRIx64 ", this one %016" PRIx64
                      ")",
                      hello.assetHash, assetHash);
        return why;
    }
    if (hello.side == ownSide) return ownSide == 0 ? "the other game is hosting too" : "the other game is joining too";
    return "";
}

bool decode_inputs(const uint8_t *data, size_t size, cNetInputs &m) {
    if (size < kInputsFixedSize || data[0] != kNetInputs) return false;
    Reader r{data + 1};
    m.seq = r.u32();
    m.stamp = r.u32();
    m.echoStamp = r.u32();
    m.echoHeld = r.u16();
    m.now = r.u32();
    m.ack = r.u32();
    m.first = r.u32();
    m.count = r.u8();
    // Both tests come before the loop: the first keeps it inside the array, the second inside the
    // message.
    if (m.count > kNetMaxPacketInputs || size != kInputsFixedSize + m.count) return false;
    // The ticks must fit the counter: no run of inputs wraps around.
    if (uint64_t(m.first) + m.count > 0x7fffffffu || m.now > 0x7fffffffu || m.ack > 0x7fffffffu) return false;
    for (int i = 0; i < m.count; i++) {
        m.inputs[i] = r.u8();
        // Only the low three bits may be set: 5, up with enter, passes, and 8 is refused.
        if (m.inputs[i] & ~kNetAllBits) return false;
    }
    m.hashTick = r.u32();
    m.hash = r.u64();
    return true;
}

void encode_resume(uint32_t tick, const uint16_t wins[2], int part, const std::vector<uint8_t> &state,
                   std::vector<uint8_t> &out) {
    out.clear();
    Writer w{out};
    w.u8(kNetResume);
    w.u32(tick);
    w.u16(wins[0]);
    w.u16(wins[1]);
    w.u8(uint8_t(part));
    const size_t from = size_t(part) * kNetResumeChunk;
    // state must hold all kStateBytes, as the range is taken from it unchecked. Part 1 starts at
    // byte 900.
    out.insert(out.end(), state.begin() + long(from), state.begin() + long(from + resume_share(part)));
}

bool decode_resume(const uint8_t *data, size_t size, cNetResume &m) {
    if (size < kResumeHeadSize || data[0] != kNetResume) return false;
    Reader r{data + 1};
    m.tick = r.u32();
    m.wins[0] = r.u16();
    m.wins[1] = r.u16();
    m.part = r.u8();
    // The order matters: resume_share is only asked once the part number is known to be in range.
    if (m.part >= kNetResumeParts || m.tick > 0x3fffffffu || size != kResumeHeadSize + resume_share(m.part))
        return false;
    // Points into the caller's message instead of copying, so it is good only as long as that
    // buffer is.
    m.bytes = data + kResumeHeadSize;
    m.size = size - kResumeHeadSize;
    return true;
}
