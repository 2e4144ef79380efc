/*
 * Packs a race's input records and state hashes into the replay byte layout, reads such bytes back
 * within fixed limits, and compares two replays already read. For writing, the header is encoded
 * first; ticks gathered in a cReplayChunker then become 'T' chunks, with 'S' and 'M' chunks
 * between them, all appended to the caller's vector. For reading, read_replay loads a file and
 * parse_replay walks its bytes with one cCursor. Past the header, a parse step that fails with an
 * error text means damage, and one that fails without it means the bytes ended inside a chunk.
 * Seat and match chunks act from the tick count reached where they stand, so chunk order carries
 * meaning.
 */
#include "replay/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// No terminating zero: handle it with sizeof and memcmp, not as a C string.
const char kMagic[8] = {'K', 'D', 'R', 'E', 'P', 'L', 'A', 'Y'};

// Shifts put the lowest byte first whatever the machine's own byte order: 0x0102 in 2 bytes is
// appended as 02 01. Bits above the given width are dropped.
void put(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Seven bits a byte, lowest group first, the top bit set while more follow: 300 becomes AC 02. A
// 32-bit value takes at most five bytes, which is the limit cCursor::varint reads to.
void put_varint(std::vector<uint8_t> &out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

bool valid_seat(uint8_t s) { return s == kSeatKeys || s == kSeatComputer || s == kSeatPeer; }

// Reads the bytes front to back; running out is told apart from a bad value,
// since a file cut short is still worth playing up to its last whole chunk.
class cCursor {
public:
    cCursor(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    size_t at() const { return at_; }
    bool ran_out() const { return ranOut_; }

    // The test subtracts because at_ never passes size_, so it cannot wrap, where adding a large
    // length to at_ could. A read that does not fit leaves the position and v as they were.
    bool get(uint64_t &v, int bytes) {
        if (size_ - at_ < size_t(bytes)) return out();
        v = 0;
        for (int i = 0; i < bytes; i++) v |= uint64_t(data_[at_ + i]) << (8 * i);
        at_ += size_t(bytes);
        return true;
    }
    // Gives a pointer into the caller's buffer, not a copy, so it is good only while that buffer
    // lives.
    bool bytes(const uint8_t *&p, size_t n) {
        if (size_ - at_ < n) return out();
        p = data_ + at_;
        at_ += n;
        return true;
    }
    // At most five bytes for 32 bits; a longer one is damage, not a number.
    bool varint(uint32_t &v, bool &bad) {
        v = 0;
        for (int i = 0; i < 5; i++) {
            uint64_t byte;
            if (!get(byte, 1)) return false;
            // Four bytes have given 28 bits, so the fifth may hold only the last four: FF FF FF FF
            // 0F is the largest number. Anything above 0F would overflow or ask for a sixth byte.
            if (i == 4 && byte > 0x0f) return bad = true, false;
            v |= uint32_t(byte & 0x7f) << (7 * i);
            if (!(byte & 0x80)) return true;
        }
        return bad = true, false;
    }

private:
    bool out() {
        ranOut_ = true;
        return false;
    }
    const uint8_t *data_;
    size_t size_, at_ = 0;
    bool ranOut_ = false;
};

// The result is false in every case, so a caller can set the message and return in one statement.
bool fail(std::string &error, const std::string &name, const std::string &what) {
    error = name + ": " + what;
    return false;
}

bool damaged(std::string &error, const std::string &name, size_t at, const std::string &what) {
    return fail(error, name, "damaged at byte " + std::to_string(at) + ": " + what);
}

bool parse_header(cCursor &c, const std::string &name, cReplayHeader &h, std::string &error) {
    const uint8_t *magic;
    // Input shorter than the eight bytes, an empty file included, is reported as no replay rather
    // than as one cut short.
    if (!c.bytes(magic, sizeof kMagic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return fail(error, name, "not a Kiwi Derby replay");
    uint64_t v;
    if (!c.get(v, 2)) return fail(error, name, "the replay's header is cut short");
    h.format = uint16_t(v);
    // Checked before the rest is read, because the format decides which fields follow.
    if (h.format != kReplayFormat && h.format != kReplayFirstFormat)
        return fail(error, name,
                    "a replay of format " + std::to_string(h.format) + ", which this game (format " +
                        std::to_string(kReplayFormat) + ") cannot read");
    const uint8_t *text;
    if (!c.get(v, 1)) return fail(error, name, "the replay's header is cut short");
    // The length is limited before the text is taken; at() - 1 is the place of the length byte
    // just read.
    if (v > 32) return damaged(error, name, c.at() - 1, "a game version of " + std::to_string(v) + " characters");
    if (!c.bytes(text, size_t(v))) return fail(error, name, "the replay's header is cut short");
    h.gameVersion.assign(reinterpret_cast<const char *>(text), size_t(v));
    // Byte 11 is where the text starts: 8 of magic, 2 of format, 1 of length.
    for (char ch : h.gameVersion)
        if (ch < 0x20 || ch > 0x7e) return damaged(error, name, 11, "the game version is not printable");
    uint64_t seed, date, side, blue, red, level;
    if (!c.get(h.assetHash, 8) || !c.get(seed, 4) || !c.get(date, 8) || !c.get(side, 1) || !c.get(blue, 1) ||
        !c.get(red, 1) || !c.get(level, 1))
        return fail(error, name, "the replay's header is cut short");
    h.seed = uint32_t(seed);
    h.date = int64_t(date);
    h.side = uint8_t(side);
    h.seats[0] = uint8_t(blue);
    h.seats[1] = uint8_t(red);
    h.level = uint8_t(level);
    // Side, two seats and level were the last four single bytes read, so at() - 4 is the side and
    // at() - 3 the first seat.
    if (h.side > kSideJoiner) return damaged(error, name, c.at() - 4, "no such side " + std::to_string(side));
    if (!valid_seat(h.seats[0]) || !valid_seat(h.seats[1])) return damaged(error, name, c.at() - 3, "no such player");
    // A header of the first format ends here, and 0 makes its match endless.
    h.firstTo = 0;
    if (h.format == kReplayFirstFormat) return true;
    uint64_t firstTo;
    if (!c.get(firstTo, 1)) return fail(error, name, "the replay's header is cut short");
    if (!valid_match_length(unsigned(firstTo)))
        return damaged(error, name, c.at() - 1, "no such match length " + std::to_string(firstTo));
    h.firstTo = uint8_t(firstTo);
    return true;
}

// One 'T' chunk. False with `error` set on damage; false with it empty when the file ends inside.
bool parse_ticks(cCursor &c, const std::string &name, cReplay &r, std::string &error) {
    // The caller has already taken the tag, so the chunk began one byte back.
    const size_t start = c.at() - 1;
    bool bad = false;
    uint32_t runs;
    if (!c.varint(runs, bad)) return bad ? damaged(error, name, start, "a chunk's run count is too long") : false;
    // Each run holds at least one tick, so a valid chunk cannot have more runs than the most ticks
    // allowed.
    if (runs == 0 || runs > kReplayMostChunkTicks)
        return damaged(error, name, start, "a chunk of " + std::to_string(runs) + " runs");
    const size_t first = r.bits.size();
    uint32_t ticks = 0;
    for (uint32_t i = 0; i < runs; i++) {
        uint32_t count;
        uint64_t bits;
        if (!c.varint(count, bad)) return bad ? damaged(error, name, c.at(), "a run's count is too long") : false;
        // Compares with the room left, since ticks + count could wrap for a huge count. With 590
        // ticks taken, a run of 10 passes and one of 11 is refused, before any memory is taken for
        // it.
        if (count == 0 || count > kReplayMostChunkTicks - ticks)
            return damaged(error, name, c.at(), "a run of " + std::to_string(count) + " ticks in a chunk of at most " +
                                                    std::to_string(kReplayMostChunkTicks));
        if (!c.get(bits, 1)) return false;
        if (bits & ~uint64_t(kReplayAllBits))
            return damaged(error, name, c.at() - 1, "a record with bits no key gives");
        if (r.bits.size() + count > kReplayMostTicks)
            return damaged(error, name, c.at(), "more than a day of ticks");
        ticks += count;
        // Records go straight into the replay although the chunk may still end early; parse_replay
        // then trims them off again.
        r.bits.insert(r.bits.end(), count, uint8_t(bits));
    }
    uint64_t kind, hash;
    if (!c.get(kind, 1)) return false;
    std::vector<cReplay::Check> checks;
    if (kind == 0) {
        if (!c.get(hash, 8)) return false;
        // Check ticks count from the start of the race: a 60-tick chunk after 120 ticks gives a
        // check at 180.
        checks.push_back({uint32_t(first + ticks), hash, true});
    } else if (kind == 1) {
        // Starts at 1 because a hash is of the state after its tick: that same chunk would give
        // checks 121 to 180.
        for (uint32_t t = 1; t <= ticks; t++) {
            if (!c.get(hash, 4)) return false;
            checks.push_back({uint32_t(first + t), hash, false});
        }
    } else {
        return damaged(error, name, c.at() - 1, "no such kind of state hash " + std::to_string(kind));
    }
    r.checks.insert(r.checks.end(), checks.begin(), checks.end());
    return true;
}

}  // namespace

// These bit values are part of the file format and must mirror replay_input: up[0] with enter is 1
// + 16 = 17. Together they make 127, kReplayAllBits, beyond which parse_ticks refuses a record, so
// a new key means changing all three.
uint8_t replay_bits(const cInput &in) {
    return uint8_t((in.up[0] ? 1 : 0) | (in.down[0] ? 2 : 0) | (in.up[1] ? 4 : 0) | (in.down[1] ? 8 : 0) |
                   (in.enter ? 16 : 0) | (in.onePlayer ? 32 : 0) | (in.back ? 64 : 0));
}

cInput replay_input(uint8_t bits) {
    cInput in = {};
    in.up[0] = bits & 1;
    in.down[0] = bits & 2;
    in.up[1] = bits & 4;
    in.down[1] = bits & 8;
    in.enter = bits & 16;
    in.onePlayer = bits & 32;
    in.back = bits & 64;
    return in;
}

void encode_replay_header(const cReplayHeader &h, std::vector<uint8_t> &out) {
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    put(out, h.format, 2);
    // Cut to 32 because parse_header refuses a longer version. From here on the fields must keep
    // the order and widths that parser reads.
    const size_t n = h.gameVersion.size() < 32 ? h.gameVersion.size() : 32;
    put(out, n, 1);
    out.insert(out.end(), h.gameVersion.begin(), h.gameVersion.begin() + long(n));
    put(out, h.assetHash, 8);
    put(out, h.seed, 4);
    put(out, uint64_t(h.date), 8);
    put(out, h.side, 1);
    put(out, h.seats[0], 1);
    put(out, h.seats[1], 1);
    put(out, h.level, 1);
    put(out, h.firstTo, 1);
}

// The values are not checked here, but parse_replay refuses a seat that valid_seat does not know.
// Ticks still pending in a chunker must be written out first, or the change would apply to them
// too.
void encode_replay_seats(const uint8_t seats[2], uint8_t level, std::vector<uint8_t> &out) {
    out.push_back('S');
    out.push_back(seats[0]);
    out.push_back(seats[1]);
    out.push_back(level);
}

void encode_replay_match(uint8_t firstTo, std::vector<uint8_t> &out) {
    out.push_back('M');
    out.push_back(firstTo);
}

void cReplayChunker::add(uint8_t bits, uint64_t stateHashAfter) {
    bits_.push_back(bits);
    hashes_.push_back(stateHashAfter);
}

// Takes the pending ticks as runs of equal records: 1, 1, 1, 0 becomes (3, 1) and (1, 0). The
// caller has to ask for a chunk before more than kReplayMostChunkTicks are pending, as the reader
// refuses a longer one.
void cReplayChunker::chunk(std::vector<uint8_t> &out) {
    if (bits_.empty()) return;
    // Built apart because the number of runs stands before them and is known only at the end.
    std::vector<uint8_t> runs;
    uint32_t count = 0, runCount = 0;
    for (size_t i = 0; i < bits_.size(); i++) {
        count++;
        // The last tick closes its run; testing for it first also keeps bits_[i + 1] inside the
        // vector.
        if (i + 1 == bits_.size() || bits_[i + 1] != bits_[i]) {
            put_varint(runs, count);
            runs.push_back(bits_[i]);
            count = 0;
            runCount++;
        }
    }
    out.push_back('T');
    put_varint(out, runCount);
    out.insert(out.end(), runs.begin(), runs.end());
    if (perTick_) {
        out.push_back(1);
        // Only the low half of each hash is kept: 240 bytes for 60 ticks.
        for (uint64_t h : hashes_) put(out, h & 0xffffffffu, 4);
    } else {
        out.push_back(0);
        put(out, hashes_.back(), 8);
    }
    bits_.clear();
    hashes_.clear();
}

// The replay is reset first and filled as the bytes are read, so after a false result it may hold
// part of a race and should not be used.
bool parse_replay(const uint8_t *data, size_t size, const std::string &name, cReplay &r, std::string &error) {
    r = cReplay();
    cCursor c(data, size);
    if (!parse_header(c, name, r.header, error)) return false;
    while (!c.done()) {
        const size_t start = c.at();
        uint64_t tag;
        c.get(tag, 1);
        // Sizes to return to if this chunk proves incomplete.
        const size_t ticksBefore = r.bits.size(), checksBefore = r.checks.size();
        cReplayHeader seats = r.header;
        bool whole = false;
        // An empty error is the sign of a cut, so text left from before would make a file cut
        // short look damaged.
        error.clear();
        if (tag == 'T') {
            whole = parse_ticks(c, name, r, error);
        } else if (tag == 'S') {
            uint64_t blue, red, level;
            whole = c.get(blue, 1) && c.get(red, 1) && c.get(level, 1);
            if (whole && (!valid_seat(uint8_t(blue)) || !valid_seat(uint8_t(red))))
                return damaged(error, name, start + 1, "no such player");
            if (whole) {
                r.header.seats[0] = uint8_t(blue);
                r.header.seats[1] = uint8_t(red);
                r.header.level = uint8_t(level);
            }
        } else if (tag == 'M' && r.header.format != kReplayFirstFormat) {
            uint64_t firstTo;
            whole = c.get(firstTo, 1);
            if (whole && !valid_match_length(unsigned(firstTo)))
                return damaged(error, name, start + 1, "no such match length " + std::to_string(firstTo));
            // Stored with the ticks so far: an 'M' after 120 ticks gives {120, firstTo}. The
            // header keeps the starting length, whereas an 'S' chunk overwrites the header's
            // seats.
            if (whole) r.lengths.push_back({uint32_t(r.bits.size()), uint8_t(firstTo)});
        } else {
            return damaged(error, name, start, "no such chunk");
        }
        // Must come before the test of whole, which is false for damage as well.
        if (!error.empty()) return false;
        if (!whole) {
            // Cut short inside this chunk: what came before it plays.
            r.bits.resize(ticksBefore);
            r.checks.resize(checksBefore);
            r.header.seats[0] = seats.seats[0];
            r.header.seats[1] = seats.seats[1];
            r.header.level = seats.level;
            r.cutShort = true;
            break;
        }
    }
    return true;
}

bool read_replay(const std::string &path, cReplay &replay, std::string &error) {
    // Not blocking: a FIFO or a device named here must not hold the game.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(error, path, std::string("cannot open the replay: ") + std::strerror(errno));
    struct stat st;
    // Asks about the open descriptor, not the path, so the file examined is the one that is read.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = path + ": cannot read the replay: " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        ok = fail(error, path, "a folder, not a replay file");
    } else if (!S_ISREG(st.st_mode)) {
        ok = fail(error, path, "not a regular file, so not a replay");
    } else if (size_t(st.st_size) > kReplayMostBytes) {
        // Refused before the buffer is sized from st_size, which bounds the memory taken.
        ok = fail(error, path, "too large for a replay (" + std::to_string(st.st_size) + " bytes)");
    }
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file and a read error both stop the loop, and the bytes got so far go to the
            // parser.
            if (n <= 0) break;
            got += size_t(n);
        }
        bytes.resize(got);  // a file that shrank while read is one cut short
    }
    ::close(fd);
    return ok && parse_replay(bytes.data(), bytes.size(), path, replay, error);
}

bool compare_replays(const cReplay &a, const cReplay &b, std::string &account) {
    char text[200];
    if (a.header.seed != b.header.seed) {
        std::snprintf(text, sizeof text, "the two start from other seeds (%" PRIu32 " and %" PRIu32 "): they differ from tick 0",
                      a.header.seed, b.header.seed);
        account = text;
        return false;
    }
    // The first record that differs changes the state after its tick.
    const size_t both = a.bits.size() < b.bits.size() ? a.bits.size() : b.bits.size();
    // Equal to both as long as no difference is found, which also ends the loop below.
    size_t recordsPart = both;
    for (size_t t = 0; t < both && recordsPart == both; t++)
        if (a.bits[t] != b.bits[t]) recordsPart = t;
    // The first tick both files hold a hash for, and the two hashes differ.
    std::map<uint32_t, cReplay::Check> checksA;
    for (const cReplay::Check &c : a.checks) checksA[c.tick] = c;
    // 0 can stand for no difference, as the parser gives no check a tick below 1.
    uint32_t hashesPart = 0;
    for (const cReplay::Check &c : b.checks) {
        const auto it = checksA.find(c.tick);
        if (it == checksA.end()) continue;
        const cReplay::Check &o = it->second;
        // When either side holds only a low half, the low halves are compared.
        const bool same = o.full && c.full ? o.hash == c.hash : (o.hash & 0xffffffffu) == (c.hash & 0xffffffffu);
        if (!same) {
            hashesPart = c.tick;
            break;
        }
    }
    // A hash at tick 120 covers records 0 to 119. If the records first differ at 120 or later, the
    // states parted by themselves; if they differ at 119, the hash merely follows from that.
    if (hashesPart && hashesPart <= recordsPart) {
        std::snprintf(text, sizeof text,
                      "the state's hash differs first at tick %" PRIu32 " (the state after that many ticks), "
                      "with the same records before it",
                      hashesPart);
    } else if (recordsPart < both) {
        std::snprintf(text, sizeof text, "the records differ first at tick %zu, so the state's hash from tick %zu on",
                      recordsPart, recordsPart + 1);
    } else {
        // Replays of different lengths still agree if their common ticks do.
        if (a.bits.size() != b.bits.size())
            std::snprintf(text, sizeof text, "the two agree over their first %zu ticks; one goes on to %zu", both,
                          a.bits.size() > b.bits.size() ? a.bits.size() : b.bits.size());
        else
            std::snprintf(text, sizeof text, "the two agree over all %zu ticks", both);
        account = text;
        return true;
    }
    account = text;
    return false;
}
