#include "net/join_code.h"

#include <cctype>
#include <vector>

namespace {

const char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kLeastCheckBits = 10;

// The home address in fewer bits where it is one of the usual private ranges.
enum : uint32_t { kLanNone = 0, kLan192 = 1, kLan10 = 2, kLanAny = 3 };

// A code with no outside address starts with five ones where the outside
// address would start (248.0.0.0 and up is never an outside address), and
// its fields after them are mixed with a fixed pattern: a code with all its
// fields at 0 in the first layout began with ten zeros, and a home address
// like 192.168.0.2 had a run of them too. Codes with an outside address keep
// the first layout, so every code made before reads as it did.
constexpr uint32_t kHomeOnlyMark = 0x1f;
constexpr int kMarkBits = 5;
constexpr uint64_t kHomeOnlyMix = 0xb5a3c6e9d2f1874bull;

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

void put_lan(Bits &b, uint32_t lanIp) {
    if (lanIp == 0) {
        b.put(kLanNone, 2);
    } else if (lanIp >> 16 == 0xc0a8) {
        b.put(kLan192, 2);
        b.put(lanIp & 0xffff, 16);
    } else if (lanIp >> 24 == 10) {
        b.put(kLan10, 2);
        b.put(lanIp & 0xffffff, 24);
    } else {
        b.put(kLanAny, 2);
        b.put(lanIp, 32);
    }
}

bool get_lan(Bits &b, uint32_t &lanIp) {
    uint32_t lanKind, v;
    lanIp = 0;
    if (!b.get(2, lanKind)) return false;
    if (lanKind == kLan192) {
        if (!b.get(16, v)) return false;
        lanIp = 0xc0a80000u | v;
    } else if (lanKind == kLan10) {
        if (!b.get(24, v)) return false;
        lanIp = 0x0a000000u | v;
    } else if (lanKind == kLanAny) {
        if (!b.get(32, lanIp)) return false;
    }
    return true;
}

// The fixed pattern over the bits after the mark (its own inverse).
void mix(std::vector<bool> &v, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) v[i] = v[i] != bool((kHomeOnlyMix >> ((i - from) % 64)) & 1);
}

}  // namespace

std::string join_code_make(const cJoinCode &code) {
    Bits b;
    const bool homeOnly = code.outside.ip == 0;
    if (homeOnly) {
        b.put(kHomeOnlyMark, kMarkBits);
        b.put(code.localPort, 16);
    } else {
        b.put(code.outside.ip, 32);
        b.put(code.outside.port, 16);
        const bool samePort = code.localPort == code.outside.port;
        b.put(samePort, 1);
        if (!samePort) b.put(code.localPort, 16);
    }
    put_lan(b, code.lanIp);
    const size_t payload = b.v.size();
    const int checkBits = check_bits_for(payload);
    b.put(check_of(b.v, payload, checkBits), checkBits);
    if (homeOnly) mix(b.v, kMarkBits, b.v.size());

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
    uint32_t v, samePort, mark;
    if (!b.get(kMarkBits, mark)) return false;
    const bool homeOnly = mark == kHomeOnlyMark;
    if (homeOnly) {
        mix(b.v, kMarkBits, b.v.size());
        if (!b.get(16, v)) return false;
        got.localPort = uint16_t(v);
    } else {
        b.at = 0;
        if (!b.get(32, got.outside.ip) || !b.get(16, v)) return false;
        got.outside.port = uint16_t(v);
        if (!b.get(1, samePort)) return false;
        got.localPort = got.outside.port;
        if (!samePort) {
            if (!b.get(16, v)) return false;
            got.localPort = uint16_t(v);
        }
    }
    if (!get_lan(b, got.lanIp)) return false;
    const size_t payload = b.at;
    const int checkBits = check_bits_for(payload);
    uint32_t check;
    if (b.v.size() != payload + size_t(checkBits) || !b.get(checkBits, check)) return false;
    if (check != check_of(b.v, payload, checkBits)) return false;
    // A game is reached on some port: a code without one is a typo's luck.
    if (got.localPort == 0 || (got.outside.ip != 0 && got.outside.port == 0)) return false;
    if (got.outside.ip == 0 && got.lanIp == 0) return false;
    code = got;
    return true;
}

bool join_code_shaped(const std::string &text) {
    // Groups of four of the code's letters and digits, three or more, with
    // dashes or spaces between; one group of three or five is still a code
    // with a letter left out or typed twice. A space is never in a host
    // name, and a name with a dot, a colon or a U never a code.
    std::vector<size_t> groups(1, 0);
    for (char c : text) {
        if (c == '-' || c == ' ') {
            if (groups.back() == 0) return false;  // two in a row, or one first
            groups.push_back(0);
        } else if (digit_value(c) < 0) {
            return false;
        } else {
            groups.back()++;
        }
    }
    const size_t last = groups.back();
    if (groups.size() < 3 || last == 0 || last > 5) return false;
    int slips = 0;
    for (size_t i = 0; i + 1 < groups.size(); i++) {
        if (groups[i] == 4) continue;
        if (groups[i] < 3 || groups[i] > 5) return false;
        slips++;
    }
    return slips <= 1;
}
