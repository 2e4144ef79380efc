/*
 * Packs a game's addresses and ports into a string of bits, closes it with a checksum and spells
 * it five bits to a character; reading runs the same steps backwards. One-bit and two-bit tags say
 * which fields follow and how wide they are, so writer and reader must keep the same field order
 * and widths. A change to the layout, the digits or the hash makes existing codes unreadable.
 */
#include "net/join_code.h"

#include <cctype>
#include <vector>

namespace {

const char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kLeastCheckBits = 10;

// The home address in fewer bits where it is one of the usual private ranges.
enum : uint32_t { kLanNone = 0, kLan192 = 1, kLan10 = 2, kLanAny = 3 };

// Bits go in at the end and come out at a separate cursor, highest first, so one object can be
// filled and then read from the start. A get that asks for more than is left fails without moving
// the cursor.
struct Bits {
    std::vector<bool> v;
    size_t at = 0;
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) v.push_back((value >> i) & 1);
    }
    bool get(int n, uint32_t &value) {
        if (at + size_t(n) > v.size()) return false;
        value = 0;
        for (int i = 0; i < n; i++) value = value << 1 | uint32_t(v[at++]);
        return true;
    }
};

// Hashes only the first bits entries, since on reading the vector also holds the check itself.
// Mixing in the index makes a bit's place count as well as its value.
uint32_t check_of(const std::vector<bool> &payload, size_t bits, int checkBits) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < bits; i++) h = (h ^ uint32_t(payload[i]) ^ uint32_t(i << 1)) * 16777619u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h & ((1u << checkBits) - 1);
}

// Fills the last character: a 67-bit payload needs at least 77 bits, rounded up to 80, which gives
// 13 check bits and 16 characters. The result is 10 to 14.
int check_bits_for(size_t payload) {
    size_t total = payload + kLeastCheckBits;
    total = (total + 4) / 5 * 5;
    return int(total - payload);
}

int digit_value(char c) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c == 'O') return 0;
    if (c == 'I' || c == 'L') return 1;
    for (int i = 0; i < 32; i++)
        if (kDigits[i] == c) return i;
    return -1;
}

}  // namespace

std::string join_code_make(const cJoinCode &code) {
    Bits b;
    b.put(code.outside.ip, 32);
    b.put(code.outside.port, 16);
    const bool samePort = code.localPort == code.outside.port;
    b.put(samePort, 1);
    if (!samePort) b.put(code.localPort, 16);
    if (code.lanIp == 0) {
        b.put(kLanNone, 2);
    } else if (code.lanIp >> 16 == 0xc0a8) {
        b.put(kLan192, 2);
        b.put(code.lanIp & 0xffff, 16);
    } else if (code.lanIp >> 24 == 10) {
        b.put(kLan10, 2);
        b.put(code.lanIp & 0xffffff, 24);
    } else {
        b.put(kLanAny, 2);
        b.put(code.lanIp, 32);
    }
    const size_t payload = b.v.size();
    const int checkBits = check_bits_for(payload);
    b.put(check_of(b.v, payload, checkBits), checkBits);

    std::string out;
    uint32_t d;
    for (int n = 0; b.get(5, d); n++) {
        if (n > 0 && n % 4 == 0) out += '-';
        out += kDigits[d];
    }
    return out;
}

bool join_code_read(const std::string &text, cJoinCode &code) {
    Bits b;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        const int d = digit_value(c);
        if (d < 0) return false;
        b.put(uint32_t(d), 5);
    }
    cJoinCode got;
    uint32_t v, samePort, lanKind;
    if (!b.get(32, got.outside.ip) || !b.get(16, v)) return false;
    got.outside.port = uint16_t(v);
    if (!b.get(1, samePort)) return false;
    got.localPort = got.outside.port;
    if (!samePort) {
        if (!b.get(16, v)) return false;
        got.localPort = uint16_t(v);
    }
    if (!b.get(2, lanKind)) return false;
    if (lanKind == kLan192) {
        if (!b.get(16, v)) return false;
        got.lanIp = 0xc0a80000u | v;
    } else if (lanKind == kLan10) {
        if (!b.get(24, v)) return false;
        got.lanIp = 0x0a000000u | v;
    } else if (lanKind == kLanAny) {
        if (!b.get(32, got.lanIp)) return false;
    }
    const size_t payload = b.at;
    const int checkBits = check_bits_for(payload);
    uint32_t check;
    // The payload's length is known only once its tags are read; a missing or extra character
    // fails here.
    if (b.v.size() != payload + size_t(checkBits) || !b.get(checkBits, check)) return false;
    if (check != check_of(b.v, payload, checkBits)) return false;
    // A game is reached on some port: a code without one is a typo's luck.
    if (got.localPort == 0 || (got.outside.ip != 0 && got.outside.port == 0)) return false;
    if (got.outside.ip == 0 && got.lanIp == 0) return false;
    // Assigned last, so a refused text leaves the caller's code untouched.
    code = got;
    return true;
}
