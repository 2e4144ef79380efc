/*
 * Reads a data file into memory and takes it apart as a BMP picture, a PCX font sheet or a PCM WAV
 * sound, refusing it with a worded reason as soon as a size or field does not fit. read_asset
 * fills the byte vector; a check then resets its layout struct, tests header fields before using
 * them as sizes or offsets, and fills the layout. cBmpLayout::rgb does no bounds test of its own
 * and leans on check_bmp having passed. A refused file may leave its layout half filled, so a
 * layout counts only when the returned string is empty.
 */
#include "platform/asset_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace {

// Text past 255 characters is cut off by vsnprintf, which still ends it with a zero. Arguments
// must match the format exactly, which is why callers cast 64-bit values to long long types.
std::string say(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Low byte first, whatever the machine's own order, and with no alignment needed. The top byte is
// made unsigned before its shift, since 0x80 << 24 does not fit an int. The caller must know that
// four bytes are there.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// A closed descriptor on every way out.
struct cFd {
    // Negative when the open failed; there is then nothing to close.
    int fd;
    ~cFd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

const char *not_a_file(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string read_asset(const char *name, std::vector<uint8_t> &bytes) {
    // Emptied first, so a refusal leaves no bytes of an earlier file behind.
    bytes.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    cFd f{open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0) {
        // Kept at once, because the stat call below may overwrite errno.
        int err = errno;
        struct stat st;
        // A socket cannot be opened at all; say what it is rather than "no such device".
        if (err == ENXIO && stat(name, &st) == 0 && not_a_file(st.st_mode))
            return say("it is %s, not a file", not_a_file(st.st_mode));
        return std::strerror(err);
    }
    // Asks about the open descriptor and not the name, so type and size belong to the very file
    // read below, even if the name is replaced meanwhile.
    struct stat st;
    if (fstat(f.fd, &st) != 0) return std::strerror(errno);
    if (const char *what = not_a_file(st.st_mode)) return say("it is %s, not a file", what);
    if (st.st_size == 0) return "the file is empty";
    // Tested before the resize, so a huge file is refused without its size being set aside in
    // memory.
    if (uint64_t(st.st_size) > kMaxFileBytes)
        return say("the file is %llu bytes, more than the %llu a data file may have",
                   (unsigned long long)st.st_size, (unsigned long long)kMaxFileBytes);
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    // read may give fewer bytes than asked, so each turn goes on from got; a call interrupted by a
    // signal is made again.
    while (got < bytes.size()) {
        ssize_t n = read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            bytes.clear();
            return std::strerror(err);
        }
        if (n == 0) break;  // shorter than it was a moment ago: the checks see the cut
        got += size_t(n);
    }
    // Drops the zero-filled tail when the file shrank: the checks take bytes.size() as what was
    // really read.
    bytes.resize(got);
    return "";
}

// ---------------------------------------------------------------- BMP

namespace {

// How far a mask is shifted and how many bits wide it is; false when its bits
// are not one run.
bool mask_shape(uint32_t mask, int &shift, int &width) {
    // Zero has to go first: the loop below looks for a set bit and would shift past the 32 bits.
    if (mask == 0) return false;
    shift = 0;
    while (!(mask >> shift & 1)) shift++;
    width = 0;
    while (shift + width < 32 && (mask >> (shift + width) & 1)) width++;
    // What is left above the shift must be exactly width ones. 0x7C00 gives shift 10, width 5 and
    // 31 == 31; 0x5000 gives shift 12, width 1 and 5 != 1. The 64-bit one keeps a full 32-bit mask
    // from shifting it out.
    return (uint64_t(mask) >> shift) == (uint64_t(1) << width) - 1;
}

// A channel of width bits as 0 to 255.
uint32_t to_8_bits(uint32_t value, int width) {
    if (width >= 8) return value >> (width - 8);
    uint32_t top = (uint32_t(1) << width) - 1;
    // Scales to the full range with rounding: at 5 bits top is 31, so 31 becomes 255 and 16
    // becomes (4080 + 15) / 31 = 132. A plain shift by 3 would leave the brightest value at 248.
    return (value * 255 + top / 2) / top;
}

// The leading space lets callers print the name straight after the number; an unknown number adds
// nothing.
const char *compression_name(uint32_t c) {
    switch (c) {
    case 1: return " (RLE8)";
    case 2: return " (RLE4)";
    case 3: return " (BITFIELDS)";
    case 4: return " (JPEG)";
    case 5: return " (PNG)";
    case 6: return " (ALPHABITFIELDS)";
    default: return "";
    }
}

// RLE8 and RLE4: runs of one index (two alternating ones in RLE4), literal
// stretches padded to 16 bits, and escapes for the end of a row, the end of
// the picture and a jump ahead. Rows run bottom-up. A run past its row, a jump
// out of the picture or data that stops before the end is refused.
std::string decode_runs(const std::vector<uint8_t> &file, cBmpLayout &l) {
    const uint8_t *b = file.data();
    const uint64_t size = file.size();
    const bool four = l.bits == 4;
    l.indices.assign(size_t(l.width) * l.height, 0);  // pixels the runs skip take index 0
    uint64_t at = l.offset;
    int x = 0, row = 0;  // row 0 is the bottom one
    // Turns the bottom-up row into a top-first place and steps x. It tests nothing, so before
    // calling it the row must be known to be below the height and the whole run to fit the width.
    auto put = [&](int index) { l.indices[size_t(l.height - 1 - row) * l.width + x++] = uint8_t(index); };
    for (;;) {
        if (at + 2 > size) {  // the end-of-picture mark may be left out after the last row
            if (row >= l.height) return "";
            return say("truncated: the runs end at row %d of %d", row, l.height);
        }
        const int count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            if (row >= l.height || x + count > l.width) return say("a run of %d past the end of row %d", count, row);
            // RLE4 alternates the two halves of the byte, high half first: count 3 with 0x3A gives
            // 3, 10, 3.
            for (int i = 0; i < count; i++) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {  // end of the row
            x = 0;
            row++;
        } else if (value == 1) {  // end of the picture
            // Pixels not reached keep the index 0 they were given at the start.
            return "";
        } else if (value == 2) {  // jump right and up
            if (at + 2 > size) return say("truncated: the runs end at row %d of %d", row, l.height);
            x += b[at];
            row += b[at + 1];
            at += 2;
            // Landing exactly on the width or height is let through: nothing is written yet, and
            // the next run's own test refuses to draw from there.
            if (x > l.width || row > l.height) return "a jump out of the picture in its runs";
        } else {  // a literal stretch of value indices
            const uint64_t bytes = four ? (uint64_t(value) + 1) / 2 : uint64_t(value);
            if (at + bytes > size) return say("truncated: the runs end at row %d of %d", row, l.height);
            if (row >= l.height || x + value > l.width) return say("a run of %d past the end of row %d", value, row);
            for (int i = 0; i < value; i++) put(four ? (i % 2 ? b[at + i / 2] & 15 : b[at + i / 2] >> 4) : b[at + i]);
            // Steps over the padding: 5 indices take 3 bytes in RLE4 and move on 4, or 5 bytes in
            // RLE8 and move on 6. If the pad byte is missing at the end of the file, at passes
            // size and the next turn stops.
            at += (bytes + 1) / 2 * 2;
        }
    }
}

}  // namespace

std::string check_bmp(const std::vector<uint8_t> &file, cBmpLayout &l) {
    l = cBmpLayout();
    const uint64_t size = file.size();
    const uint8_t *b = file.data();
    // Eighteen bytes reach the end of the header size field at byte 14, which tells the headers
    // apart.
    if (size < 18 || b[0] != 'B' || b[1] != 'M') return "not a BMP picture (no \"BM\" at its start)";
    const uint32_t headerSize = le32(b + 14);
    // Added in 64 bits, so a huge header size cannot wrap to a small sum. Once this holds, the
    // fields of each known header can be read without more tests.
    if (size < 14 + uint64_t(headerSize)) return say("truncated: the file ends inside its %u-byte header", headerSize);
    int64_t width, height;
    uint32_t compression = 0, colours = 0;
    int paletteEntry = 4;
    if (headerSize == 12) {  // the oldest header: 16-bit sizes, 3-byte palette entries
        width = le16(b + 18);
        height = le16(b + 20);
        l.bits = le16(b + 24);
        paletteEntry = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
               headerSize == 108 || headerSize == 124) {
        width = int32_t(le32(b + 18));
        height = int32_t(le32(b + 22));
        l.bits = le16(b + 28);
        compression = le32(b + 30);
        colours = le32(b + 46);
    } else {
        return say("unknown BMP header of %u bytes", headerSize);
    }
    const int bits = l.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return say("unsupported bit depth %d (1, 4, 8, 16, 24 or 32)", bits);
    // Plain rows, masked 16- and 32-bit rows (plain too) and run-length coded 8-
    // and 4-bit rows, which are decoded here with every run checked. The 64-byte
    // header means other codings by 3 and 4.
    const bool masked = compression == 3 && (bits == 16 || bits == 32) && headerSize != 64;
    const bool runs = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    if (compression != 0 && !masked && !runs)
        return say("unsupported compression %u%s for %d-bit pixels", compression, compression_name(compression), bits);
    // decode_runs fills rows from the bottom up and knows no other order.
    if (runs && height < 0) return say("compression %u%s with top-down rows", compression, compression_name(compression));
    l.topDown = height < 0;
    // Negated in 64 bits, where even the lowest 32-bit height has a positive counterpart.
    if (height < 0) height = -height;
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return say("picture size %lld x %lld out of range (1 to %d each side)", (long long)width,
                   (long long)(l.topDown ? -height : height), kMaxSide);
    // Both sides can be in range and still be too much together: 16384 x 16384 is 16 times
    // kMaxPixels.
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return say("picture of %lld x %lld is more than the %llu pixels the game takes", (long long)width,
                   (long long)height, (unsigned long long)kMaxPixels);
    l.width = int(width);
    l.height = int(height);

    uint64_t tableAt = 14 + uint64_t(headerSize);
    if (masked) {
        // After a 40-byte header the three masks follow it; the longer headers hold
        // them at the same place.
        if (headerSize == 40) tableAt += 12;
        // The masks take bytes 54 to 65, which a 40-byte header, ending at 54, does not cover.
        if (size < 66) return "truncated: the file ends inside its colour masks";
        for (int i = 0; i < 3; i++) l.masks[i] = le32(b + 54 + 4 * i);
    } else if (bits == 16) {
        // Without masks a 16-bit pixel holds 5 bits a channel and its top bit is ignored.
        l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
    } else if (bits >= 24) {
        l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
    }
    if (bits >= 16) {
        for (int i = 0; i < 3; i++) {
            const uint32_t m = l.masks[i];
            // mask_shape also fills the shifts and widths that rgb uses. A mask above 0xFFFF would
            // ask for bits a 16-bit pixel does not have.
            if (!mask_shape(m, l.shifts[i], l.widths[i]) || (bits == 16 && m > 0xFFFF))
                return say("bad colour masks %08x %08x %08x", l.masks[0], l.masks[1], l.masks[2]);
        }
    }
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colours > most) return say("a palette of %u colours for %d-bit pixels", colours, bits);
        // A count of zero stands for the full palette, 256 entries at 8 bits.
        const uint32_t count = colours ? colours : most;
        if (tableAt + uint64_t(count) * paletteEntry > size) return "truncated: the file ends inside its palette";
        // Sized for every index the depth can hold, so rgb can look up any pixel value without a
        // test.
        l.palette.resize(most, 0);  // pixels beyond a short palette are black
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *e = b + tableAt + uint64_t(i) * paletteEntry;
            // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
            l.palette[i] = uint32_t(e[2]) << 16 | e[1] << 8 | e[0];
        }
    }
    l.offset = le32(b + 10);
    if (l.offset < 14 + uint64_t(headerSize))
        return say("pixel data at byte %llu, inside the header", (unsigned long long)l.offset);
    // Run-length data has no fixed row size, so stride stays 0 and rgb reads the decoded indices
    // instead.
    if (runs) return decode_runs(file, l);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    l.stride = (uint64_t(l.width) * bits + 31) / 32 * 4;
    const uint64_t need = l.stride * uint64_t(l.height);
    if (l.offset + need > size)
        return say("truncated: %d x %d pixels need %llu bytes from byte %llu, the file has %llu", l.width, l.height,
                   (unsigned long long)need, (unsigned long long)l.offset, (unsigned long long)size);
    return "";
}

uint32_t cBmpLayout::rgb(const uint8_t *file, int x, int y) const {
    // Filled for run-length pictures alone, and already top row first, so y needs no flip.
    if (!indices.empty()) return palette[indices[size_t(y) * width + x]];
    const uint8_t *row = file + offset + stride * uint64_t(topDown ? y : height - 1 - y);
    uint32_t v;
    switch (bits) {
    // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted down by 5.
    case 1: return palette[row[x / 8] >> (7 - x % 8) & 1];
    case 4: return palette[row[x / 2] >> (x % 2 ? 0 : 4) & 15];
    case 8: return palette[row[x]];
    case 16: v = le16(row + 2 * x); break;
    case 24: v = uint32_t(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
    default: v = le32(row + 4 * x); break;
    }
    uint32_t out = 0;
    // Red goes in first and is pushed up twice. With the default 16-bit masks 0x7C00 gives red 31,
    // scaled to 255, and so 0xFF0000.
    for (int i = 0; i < 3; i++) out = out << 8 | to_8_bits((v & masks[i]) >> shifts[i], widths[i]);
    return out;
}

// ---------------------------------------------------------------- PCX font

std::string check_pcx_font(const std::vector<uint8_t> &file, cFontSheet &s) {
    s = cFontSheet();
    const uint8_t *b = file.data();
    const size_t size = file.size();
    if (size < 128 || b[0] != 10) return "not a PCX picture (no PCX header)";
    if (b[2] != 1) return say("unsupported PCX encoding %d", b[2]);
    const int bits = b[3], planes = b[65];
    if (bits == 8 && planes == 3)
        return "a 24-bit colour sheet; the font must be an 8-bit paletted PCX";
    if (bits != 8 || planes != 1)
        return say("unsupported PCX format (%d bits, %d planes); the font must be an 8-bit paletted PCX", bits,
                   planes);
    // The header gives the first and last column and row, both included, hence the 1: 0 to 319 is
    // 320 wide. An end before its start gives a size below 1 and is refused.
    const int width = le16(b + 8) - le16(b + 4) + 1, height = le16(b + 10) - le16(b + 6) + 1;
    const int bytesPerLine = le16(b + 66);
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return say("sheet size %d x %d out of range (1 to %d each side)", width, height, kMaxSide);
    if (uint64_t(width) * uint64_t(height) > kMaxPixels)
        return say("sheet of %d x %d is more than the %llu pixels the game takes", width, height,
                   (unsigned long long)kMaxPixels);
    // A line may be longer than the sheet is wide, as padding, but a shorter one would leave
    // columns without pixels.
    if (bytesPerLine < width) return say("%d bytes a line for a sheet %d wide", bytesPerLine, width);
    s.width = width;
    s.height = height;
    s.index.assign(size_t(width) * height, 0);
    // Row by row, as the library reads it: a run that overshoots its row ends there.
    size_t i = 128;
    for (int y = 0; y < height; y++) {
        uint8_t *out = &s.index[size_t(y) * width];
        for (int x = 0; x < bytesPerLine;) {
            if (i >= size) return say("truncated: the pixels end at row %d of %d", y, height);
            int count = 1;
            uint8_t c = b[i++];
            // Two top bits set mean a run: 0xC5 then 0xFF is five pixels of 255. Indices from 0xC0
            // up, the frame's 255 among them, can thus come only as runs. A count of 0 draws
            // nothing but uses up two bytes, so the loop still ends.
            if (c >= 0xC0) {
                if (i >= size) return say("truncated: the pixels end at row %d of %d", y, height);
                count = c & 0x3F;
                c = b[i++];
            }
            // Padding past the width is stepped over, not stored: out has just width places in its
            // row.
            for (; count > 0 && x < bytesPerLine; count--, x++)
                if (x < width) out[x] = c;
        }
    }
    int maxW = 0, maxH = 0;
    s.cells = count_glyph_cells(s, maxW, maxH);
    if (s.cells == 0) return "no glyph grid (no cells framed in palette index 255)";
    if (s.cells < kFontCells)
        return say("only %d glyph cells; the font needs %d, space to '~'", s.cells, kFontCells);
    if (maxW > kMaxLogoWidth || maxH > kMaxLogoHeight)
        return say("a glyph cell of %d x %d, bigger than the playfield", maxW, maxH);
    return "";
}

int count_glyph_cells(const cFontSheet &s, int &maxWidth, int &maxHeight) {
    // Outside the sheet reads as no colour at all, as the library's getpixel does.
    auto at = [&](int x, int y) {
        // -1 differs from every index, so a neighbour off the sheet is never taken for the frame.
        return x < 0 || y < 0 || x >= s.width || y >= s.height ? -1 : int(s.index[size_t(y) * s.width + x]);
    };
    const int frame = 255;
    int x = 0, y = 0, cells = 0;
    maxWidth = maxHeight = 0;
    for (;;) {
        // Moves on, row by row, until (x, y) is a cell's corner; running out of rows is the normal
        // end of the count.
        while (at(x, y) != frame || at(x + 1, y) != frame || at(x, y + 1) != frame || at(x + 1, y + 1) == frame) {
            if (++x >= s.width) {
                x = 0;
                if (++y >= s.height) return cells;
            }
        }
        // Counts the pixels inside the frame, along the cell's top and left edges. The corner test
        // has already made the first step of each hold, so both come out at least 1.
        int w = 0, h = 0;
        while (at(x + w + 1, y) == frame && at(x + w + 1, y + 1) != frame && x + w + 1 <= s.width) w++;
        while (at(x, y + h + 1) == frame && at(x + 1, y + h + 1) != frame && y + h + 1 <= s.height) h++;
        if (w <= 0 || h <= 0) return cells;
        cells++;
        if (w > maxWidth) maxWidth = w;
        if (h > maxHeight) maxHeight = h;
        // Lands on the last frame pixel above this cell's inside, which is no corner, so the
        // search goes on to the right edge, where a neighbour may begin. With w = 8 from x = 0 the
        // next corner can be at 9.
        x += w;
    }
}

// ---------------------------------------------------------------- WAV

std::string check_wav(const std::vector<uint8_t> &file, cWavLayout &l) {
    l = cWavLayout();
    const uint8_t *b = file.data();
    const uint64_t size = file.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return "not a WAV sound (no RIFF WAVE header)";
    bool haveFormat = false, haveData = false;
    uint64_t dataBytes = 0;
    int format = 0;
    // The two chunks may come in either order with others between. at grows by at least 8 a turn,
    // so chunks of length 0 cannot hold the loop up.
    for (uint64_t at = 12; at + 8 <= size && !(haveFormat && haveData);) {
        const uint8_t *chunk = b + at;
        // In 64 bits, so a length near 4 GB cannot wrap round the size tests.
        const uint64_t length = le32(chunk + 4), body = at + 8;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size) return "truncated: the fmt chunk is cut short";
            format = le16(b + body);
            l.channels = le16(b + body + 2);
            l.rate = int32_t(le32(b + body + 4));  // a flipped top bit reads as a negative rate
            l.bits = le16(b + body + 14);
            haveFormat = true;
        } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
            if (body + length > size)
                return say("truncated: the data chunk says %llu bytes, the file has %llu after it",
                           (unsigned long long)length, (unsigned long long)(size - body));
            l.dataOffset = body;
            dataBytes = length;
            haveData = true;
        }
        at = body + length + (length & 1);  // chunks are padded to even sizes
    }
    if (!haveFormat) return "no fmt chunk";
    if (!haveData) return "no data chunk";
    if (format != 1) return say("unsupported WAV format %d (only PCM)", format);
    if (l.channels != 1 && l.channels != 2) return say("%d channels (1 or 2)", l.channels);
    if (l.bits != 8 && l.bits != 16) return say("%d bits a sample (8 or 16)", l.bits);
    if (l.rate < kMinSampleRate || l.rate > kMaxSampleRate)
        return say("sample rate %d Hz out of range (%d to %d)", l.rate, kMinSampleRate, kMaxSampleRate);
    // The tests above leave a divisor of 1, 2 or 4. A left-over part of a frame is dropped: 10
    // bytes of 16-bit stereo make 2 frames, and 3 bytes make none and are refused as empty.
    l.frames = int(dataBytes / uint64_t(l.channels * l.bits / 8));
    if (l.frames == 0) return "no sound: the data chunk is empty";
    return "";
}

// Names are matched exactly, case included; one that is not in the table has no cap here and
// passes.
std::string check_picture_cap(const char *name, int width, int height) {
    struct Cap {
        const char *name;
        int width, height;
        const char *what;
    };
    static const Cap caps[] = {
        {"sHorse.bmp", kMaxHorseSide, kMaxHorseSide, "a horse"},
        {"sHorse2.bmp", kMaxHorseSide, kMaxHorseSide, "a horse"},
        {"sKiwi.bmp", kMaxKiwiSide, kMaxKiwiSide, "the kiwi"},
        {"sStar.bmp", kMaxStarSide, kMaxStarSide, "the star"},
        {"sLogo.bmp", kMaxLogoWidth, kMaxLogoHeight, "the logo"},
    };
    for (const Cap &c : caps) {
        if (std::strcmp(name, c.name) != 0) continue;
        // Each side is held to its own cap, which is itself allowed: a horse of 512 x 512 passes,
        // one of 513 x 1 does not.
        if (width <= c.width && height <= c.height) return "";
        char why[200];
        std::snprintf(why, sizeof why, "picture %d x %d is bigger than %s may be (%d x %d at most)", width, height,
                      c.what, c.width, c.height);
        return why;
    }
    return "";
}
