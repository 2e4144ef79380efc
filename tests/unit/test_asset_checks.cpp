// The checks every data file passes before the library sees it: one row per
// damaged or hostile file and per variant an editor writes, each made here from
// a few bytes. What passes is also made into the game's picture, font or sound
// and compared with what was written.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/asset_checks.h"
#include "platform/assets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as BMP, PCX and WAV store their numbers. Writing at the very end appends, which
// is how add16 works; writing further out fills the gap with zeros.
void put16(Bytes &b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
// The low half goes first, so 0x12345678 comes out as 78 56 34 12.
void put32(Bytes &b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
void add16(Bytes &b, uint32_t v) { put16(b, b.size(), v); }
void add32(Bytes &b, uint32_t v) { put32(b, b.size(), v); }
void add(Bytes &b, const char *text) { b.insert(b.end(), text, text + std::strlen(text)); }

::testing::AssertionResult says(const std::string &reason, const char *expected) {
    // An empty expectation asks for an empty reason, so a refusal nobody expected fails as well.
    // Otherwise the expected words need only occur somewhere in the reason, which leaves the rest
    // of its wording free.
    if (!*expected && reason.empty()) return ::testing::AssertionSuccess();
    if (*expected && reason.find(expected) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "said \"" << reason << "\", expected "
                                         << (*expected ? expected : "no refusal");
}

// Made when nothing was to be said, refused with the words expected otherwise.
::testing::AssertionResult made(const void *thing, const std::string &reason, const char *expected) {
    // Whether the thing was made must agree with whether a refusal was expected before the words
    // are compared. A picture that is made despite its refusal, or refused without a word, fails
    // here.
    if ((thing != nullptr) == !*expected) return says(reason, expected);
    return ::testing::AssertionFailure() << (thing ? "made" : "refused") << ", saying \"" << reason << "\"";
}

// ---------------------------------------------------------------- BMP

// The test picture: red, green, blue and magenta in a diagonal pattern, colours
// every bit depth holds exactly. 1-bit pictures use the first two.
const uint32_t kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};
// Row 0 runs 0 1 2 3 0 and row 1 runs 2 3 0 1 2, so a shifted or upside-down row shows. With 1 bit
// the row drops out of the sum and every row reads 0 1 0 1.
int colour_at(int x, int y, int bits) { return (x + 2 * y) % (bits == 1 ? 2 : 4); }

// What make_bmp writes, with defaults that give a good 5 x 3 picture, so a case names just what it
// changes. The sizes are 64-bit so that a case can hold -2^31 and still have its absolute value
// taken.
struct BmpSpec {
    int header = 40, bits = 24;
    int64_t width = 5, height = 3;  // negative height: top-down rows
    uint32_t compression = 0;
    uint32_t masks[3] = {0, 0, 0};   // written when compression is 3
    uint32_t colours = 0;            // the header's palette count
    int64_t cut = 0;                 // bytes cut off the end
    int64_t offset = -1;             // the pixel data's offset, when not the right one
    const Bytes *runs = nullptr;     // run-length coded pixel data, written instead of rows
};

// The test picture run-length coded: each row (bottom-up) starts with a literal
// stretch of three pixels, padded, then runs of one pixel (two in RLE4).
Bytes encode_runs(int bits, int w, int h) {
    // Pairs of bytes: a count and a value make a run, while a first byte of 0 is an escape,
    // followed by 0 for the end of a row, 1 for the end of the picture, 2 for a jump, or the
    // length of a literal stretch from 3 up. Row 0 of the 7-pixel RLE8 picture becomes 0 3 0 1 2
    // 0, then 1 3, 1 0, 1 1, 1 2, then 0 0.
    Bytes r;
    for (int y = h - 1; y >= 0; y--) {
        int x = 0;
        if (w >= 3) {
            r.push_back(0), r.push_back(3);
            // Literal stretches must fill an even number of bytes. Three 8-bit pixels take three
            // bytes and need a zero after them; three 4-bit pixels take two bytes and need none.
            if (bits == 8) r.push_back(uint8_t(colour_at(0, y, 8))), r.push_back(uint8_t(colour_at(1, y, 8))),
                r.push_back(uint8_t(colour_at(2, y, 8))), r.push_back(0);
            else r.push_back(uint8_t(colour_at(0, y, 4) << 4 | colour_at(1, y, 4))),
                r.push_back(uint8_t(colour_at(2, y, 4) << 4));
            x = 3;
        }
        for (; x < w; x += bits == 8 ? 1 : 2) {
            // An RLE4 run carries two pixels in one byte, the left one in the high half. With a
            // width of 8 the pixels from 3 on go as 3-4, 5-6 and a single 7, whose low half stays
            // 0.
            const bool pair = bits == 4 && x + 1 < w;
            r.push_back(pair ? 2 : 1);
            r.push_back(uint8_t(bits == 8 ? colour_at(x, y, 8) : colour_at(x, y, 4) << 4 | (pair ? colour_at(x + 1, y, 4) : 0)));
        }
        r.push_back(0), r.push_back(0);  // end of the row
    }
    r.push_back(0), r.push_back(1);  // end of the picture
    return r;
}

Bytes make_bmp(const BmpSpec &s) {
    // Fourteen bytes of file header. The file size at offset 2 and the pixel offset at 10 stay
    // zero until the lengths are known.
    Bytes b(14, 0);
    b[0] = 'B', b[1] = 'M';
    add32(b, uint32_t(s.header));
    // The 12-byte header holds its sizes in 16 bits and has no compression field, so those members
    // of the spec have no effect with it.
    if (s.header == 12) {
        add16(b, uint32_t(s.width)), add16(b, uint32_t(s.height)), add16(b, 1), add16(b, uint32_t(s.bits));
    } else {
        add32(b, uint32_t(s.width)), add32(b, uint32_t(s.height)), add16(b, 1), add16(b, uint32_t(s.bits));
        add32(b, s.compression), add32(b, 0), add32(b, 2835), add32(b, 2835), add32(b, s.colours), add32(b, 0);
        // The masks sit at byte 54 whatever the header. After a 40-byte header that is just behind
        // it, so the pixels begin at 66; in a 108- or 124-byte one it is inside, and the line
        // below pads up to the header's full length.
        if (s.compression == 3) b.resize(54), add32(b, s.masks[0]), add32(b, s.masks[1]), add32(b, s.masks[2]);
        b.resize(std::max<size_t>(b.size(), 14 + size_t(s.header)), 0);
    }
    if (s.bits <= 8) {
        // The palette is always written at full length, whatever count the header gives, with the
        // four test colours first and a filler none of the pixels use. Entries go blue, green,
        // red, plus a zero byte except after the 12-byte header.
        for (int i = 0; i < (1 << s.bits); i++) {
            uint32_t c = i < 4 ? kColours[i] : 0x123456;
            b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c >> 16));
            if (s.header != 12) b.push_back(0);
        }
    }
    // All that comes before the pixels is in place now, so the length so far is the right offset
    // unless the case sets a wrong one.
    put32(b, 10, s.offset >= 0 ? uint32_t(s.offset) : uint32_t(b.size()));
    // Only the first rows of a huge picture are written: its header is what is tried.
    if (s.runs) {
        // Runs go in as given, broken or not, and the function returns here, so a cut has no
        // effect on a run-length coded picture.
        b.insert(b.end(), s.runs->begin(), s.runs->end());
        put32(b, 2, uint32_t(b.size()));
        return b;
    }
    // Both sides are held to 64 for the writing alone; the header keeps the size asked for. A
    // width of -5 or 0 writes no pixels.
    const int w = int(std::clamp<int64_t>(s.width, 0, 64)), h = int(std::clamp<int64_t>(std::abs(s.height), 0, 64));
    // Rows are padded to whole groups of four bytes: 5 pixels of 24 bits are 120 bits, which round
    // up to 128, or 16 bytes.
    const size_t stride = (size_t(w) * s.bits + 31) / 32 * 4;
    for (int row = 0; row < h; row++) {
        // A positive height stores the bottom row first, so with three rows the first one written
        // is y = 2. A negative height stores them from the top.
        const int y = s.height < 0 ? row : h - 1 - row;
        Bytes line(stride, 0);
        for (int x = 0; x < w; x++) {
            const int i = colour_at(x, y, s.bits);
            const uint32_t c = kColours[i];
            const uint32_t r = c >> 16, g = c >> 8 & 255, bl = c & 255;
            switch (s.bits) {
            // The leftmost pixel takes the highest bit of its byte.
            case 1: line[x / 8] |= uint8_t(i << (7 - x % 8)); break;
            case 4: line[x / 2] |= uint8_t(i << (x % 2 ? 0 : 4)); break;
            case 8: line[x] = uint8_t(i); break;
            case 16:
                // Each channel loses its low bits. The test colours have channels of 0 or 255
                // only, which come back exactly when the reader spreads them out again.
                if (s.compression == 3) put16(line, 2 * x, (r >> 3) << 11 | (g >> 2) << 5 | bl >> 3);  // 565
                else put16(line, 2 * x, (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3);                    // 555
                break;
            case 24: line[3 * x] = uint8_t(bl), line[3 * x + 1] = uint8_t(g), line[3 * x + 2] = uint8_t(r); break;
            case 32:  // alpha full: it must not keep magenta from being the mask colour
                // Matches kBGRA: red in bits 8 to 15, green above it, blue on top, and the byte no
                // mask covers set to 0xFF.
                if (s.compression == 3) put32(line, 4 * x, bl << 24 | g << 16 | r << 8 | 0xFF);
                else put32(line, 4 * x, 0xFF000000 | c);
                break;
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    // The size is filled in before the cut, so a shortened file still claims its full length, as
    // one from a broken copy would.
    put32(b, 2, uint32_t(b.size()));
    b.resize(size_t(int64_t(b.size()) - s.cut));
    return b;
}

// The name shows up in a failure's trace, the spec says what to write, and the last field holds
// words the refusal must contain.
struct BmpCase {
    const char *what;
    BmpSpec spec;
    const char *says;  // empty: the picture loads
};

// Red, green and blue, in the order in which make_bmp writes the masks.
const uint32_t k565[3] = {0xF800, 0x07E0, 0x001F};
const uint32_t kBGRA[3] = {0x0000FF00, 0x00FF0000, 0xFF000000};

BmpSpec with_masks(BmpSpec s, const uint32_t *m) {
    s.compression = 3;
    for (int i = 0; i < 3; i++) s.masks[i] = m[i];
    return s;
}
BmpSpec spec(int header, int bits, int64_t w = 5, int64_t h = 3) {
    BmpSpec s;
    s.header = header, s.bits = bits, s.width = w, s.height = h;
    return s;
}
// Just the header's compression field changes; the rows behind it stay plain 24-bit ones.
BmpSpec compressed(uint32_t c, int64_t w = 5, int64_t h = 3) {
    BmpSpec s = spec(40, 24, w, h);
    s.compression = c;
    return s;
}
// Run-length coded pictures: the test picture, or the runs given.
const Bytes kRle8 = encode_runs(8, 7, 3), kRle4 = encode_runs(4, 8, 3), kRle4Odd = encode_runs(4, 5, 2);
// The spec keeps the address of the runs, not a copy, so they must outlive it. The ones used in
// kBmpCases are defined above that table, because objects in one source file are set up from top
// to bottom and make_bmp reads them later.
BmpSpec coded(int bits, int64_t w, int64_t h, const Bytes &runs) {
    BmpSpec s = spec(40, bits, w, h);
    s.compression = bits == 8 ? 1 : 2;
    s.runs = &runs;
    return s;
}
const Bytes kRunPastTheRow = {6, 1, 0, 1};                  // 6 pixels in a row of 5
// Six pixels for a row of 5. They make an even number of bytes, so no padding is needed and the
// length is the one fault.
const Bytes kLiteralPastTheRow = {0, 6, 1, 2, 3, 1, 2, 3, 0, 1};
// A jump is 0 2 followed by the step right and the step up: here 10 columns in a picture of 5.
const Bytes kJumpRight = {0, 2, 10, 0, 0, 1};
const Bytes kJumpUp = {0, 2, 0, 200, 0, 1};
const Bytes kRunsStopEarly = {5, 1, 0, 0};                   // one row of three, no end mark
// Promises 200 pixels and brings two.
const Bytes kLiteralPastTheEnd = {0, 200, 1, 2};
// Three full rows, each closed by its end mark, and then nothing. The first row in the file is the
// bottom one, so index 1 lands at y = 2.
const Bytes kAllRowsNoEndMark = {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0};
// Goes 2 right and 1 up, writes three pixels of index 1 and ends, which touches the middle row
// alone.
const Bytes kJumpThenEnd = {0, 2, 2, 1, 3, 1, 0, 1};         // skipped pixels take index 0

// Good variants first, then the refusals. 65536 x 65537 is there because the product wraps to
// 65536 in 32 bits and would pass for a small picture; 16384 x 16384 has sides that are allowed
// but 268435456 pixels. Row numbers in the expected words count in file order, so row 0 is the
// first one stored. The RLE4 case on 8-bit rows has to set its compression by hand, since coded()
// picks the one that fits the depth.
const BmpCase kBmpCases[] = {
    {"24-bit, the shipped kind", spec(40, 24), ""},
    {"top-down rows", spec(40, 24, 5, -3), ""},
    {"V4 header", spec(108, 24), ""},
    {"V5 header", spec(124, 24), ""},
    {"V5 header, top-down, 32-bit with masks", with_masks(spec(124, 32, 7, -4), kBGRA), ""},
    {"old 12-byte header", spec(12, 24), ""},
    {"old 12-byte header, 8-bit", spec(12, 8), ""},
    {"8-bit paletted", spec(40, 8, 9, 2), ""},
    {"4-bit paletted, odd width", spec(40, 4, 7, 3), ""},
    {"1-bit", spec(40, 1, 13, 2), ""},
    {"16-bit 5-5-5", spec(40, 16), ""},
    {"16-bit 5-6-5 masks", with_masks(spec(40, 16), k565), ""},
    {"32-bit, alpha ignored", spec(40, 32), ""},
    {"one pixel", spec(40, 24, 1, 1), ""},
    {"RLE8", coded(8, 7, 3, kRle8), ""},
    {"RLE4", coded(4, 8, 3, kRle4), ""},
    {"RLE4, odd width", coded(4, 5, 2, kRle4Odd), ""},
    {"RLE8 on 24-bit rows: the flipped bit in the star", compressed(1),
     "unsupported compression 1 (RLE8) for 24-bit pixels"},
    {"RLE4 on 8-bit rows", [] { BmpSpec s = coded(8, 8, 3, kRle4); s.compression = 2; return s; }(),
     "unsupported compression 2 (RLE4) for 8-bit pixels"},
    {"RLE8 of 100000 x 100000", coded(8, 100000, 100000, kRle8), "out of range"},
    {"RLE8 of 65536 x 65537", coded(8, 65536, 65537, kRle8), "out of range"},
    {"RLE8 top-down", coded(8, 7, -3, kRle8), "with top-down rows"},
    {"RLE8 run past its row", coded(8, 5, 3, kRunPastTheRow), "a run of 6 past the end of row 0"},
    {"RLE8 literal past its row", coded(8, 5, 3, kLiteralPastTheRow), "a run of 6 past the end of row 0"},
    {"RLE8 jump past the right edge", coded(8, 5, 3, kJumpRight), "a jump out of the picture"},
    {"RLE8 jump above the top", coded(8, 5, 3, kJumpUp), "a jump out of the picture"},
    {"RLE8 runs that stop early", coded(8, 5, 3, kRunsStopEarly), "truncated: the runs end at row 1 of 3"},
    {"RLE8 literal past the end of the file", coded(8, 5, 3, kLiteralPastTheEnd), "truncated"},
    {"masks on 24-bit rows", with_masks(spec(40, 24), kBGRA), "unsupported compression 3"},
    {"JPEG inside", compressed(4), "unsupported compression 4 (JPEG)"},
    {"100000 x 100000", spec(40, 24, 100000, 100000), "out of range"},
    {"65536 x 65537", spec(40, 24, 65536, 65537), "out of range"},
    {"16384 x 16384: each side fine, too many pixels", spec(40, 24, 16384, 16384), "more than the"},
    {"width 0", spec(40, 24, 0, 3), "out of range"},
    {"negative width", spec(40, 24, -5, 3), "out of range"},
    {"height 0", spec(40, 24, 5, 0), "out of range"},
    {"height -2^31", spec(40, 24, 5, INT32_MIN), "out of range"},
    {"7 bits a pixel", spec(40, 7), "unsupported bit depth 7"},
    {"0 bits a pixel", spec(40, 0), "unsupported bit depth 0"},
    {"unknown header size", spec(41, 24), "unknown BMP header of 41 bytes"},
    {"zero masks", with_masks(spec(40, 32), (const uint32_t[3]){0, 0xFF00, 0xFF}), "bad colour masks"},
    {"mask in two runs", with_masks(spec(40, 32), (const uint32_t[3]){0xF00F, 0xFF00, 0xFF}), "bad colour masks"},
    {"16-bit mask wider than the pixel", with_masks(spec(40, 16), (const uint32_t[3]){0xF0000, 0x7E0, 0x1F}),
     "bad colour masks"},
};

// Each spec is written out, read back through make_picture and, when it loads, compared pixel by
// pixel with the pattern it was written from. A wrong row order, channel order or bit order shows
// as a count of wrong pixels.
TEST(BmpCheck, RefusesWhatCannotBeReadSafelyAndReadsEveryVariantEditorsWrite) {
    for (const BmpCase &c : kBmpCases) {
        SCOPED_TRACE(c.what);
        const Bytes file = make_bmp(c.spec);
        std::string reason;
        BITMAP *b = make_picture(file, reason);
        EXPECT_TRUE(made(b, reason, c.says));
        // A refused picture has nothing to compare, and the line above has already judged the
        // refusal.
        if (!b) continue;
        const int bits = c.spec.bits;
        // These two stop the whole test, since the loops below run over the size of the picture
        // made.
        ASSERT_EQ(b->w, c.spec.width);
        ASSERT_EQ(b->h, std::abs(c.spec.height));
        int wrong = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++) {
                uint32_t want = kColours[colour_at(x, y, bits)];
                // makecol puts no alpha into the value, so a picture that kept the file's 0xFF
                // alpha would count as wrong at every pixel. Counting gives one message for a
                // picture instead of one for each pixel.
                wrong += getpixel(b, x, y) != makecol(want >> 16, want >> 8 & 255, want & 255);
            }
        EXPECT_EQ(wrong, 0) << "pixels not as written";
        destroy_bitmap(b);
    }
}

// Pixels the runs jump over take the first colour; the end mark may be left out
// once every row is there.
TEST(BmpCheck, RunsFillWhatTheyJumpOverAndMayEndWithoutAMark) {
    // The expected rows are listed from the top, one letter a pixel, while the runs store them
    // from the bottom. That is why the green of index 1 stands last in the first case.
    struct Case { const Bytes *runs; const char *rows[3]; } cases[] = {
        {&kAllRowsNoEndMark, {"MMMMM", "BBBBB", "GGGGG"}},
        {&kJumpThenEnd, {"RRRRR", "RRGGG", "RRRRR"}},
    };
    // Same order as kColours, because the position found there picks the letter. A colour that is
    // none of the four picks the string's closing zero, so the row compares unequal and nothing is
    // read past the end.
    const char *names = "RGBM";
    for (const Case &c : cases) {
        cBmpLayout layout;
        const Bytes file = make_bmp(coded(8, 5, 3, *c.runs));
        // No bitmap is made here: the pixels are asked of the layout that check_bmp fills in,
        // together with the same file bytes.
        ASSERT_EQ(check_bmp(file, layout), "");
        for (int y = 0; y < 3; y++) {
            std::string row;
            for (int x = 0; x < 5; x++) {
                const uint32_t c = layout.rgb(file.data(), x, y);
                row += names[std::find(kColours, kColours + 4, c) - kColours];
            }
            EXPECT_EQ(row, c.rows[y]) << "row " << y;
        }
    }
}

// Cut short or pointing outside itself: refused, however much is missing.
TEST(BmpCheck, RefusesPicturesCutShortOrPointingOutside) {
    // The plain picture is 54 + 3 x 16 = 102 bytes, so cutting 80 leaves 22, in the middle of the
    // 40-byte header. The 8-bit one is 54 + 1024 + 24 = 1102, and cutting 1024 leaves 24 bytes of
    // palette. An offset of 0xFFFFFFF0 plus 48 bytes of pixels wraps to 32 in 32 bits, which would
    // look as if it lay inside the file.
    struct Case { const char *what; BmpSpec spec; const char *says; } cases[] = {
        {"last byte missing", [] { BmpSpec s; s.cut = 1; return s; }(), "truncated"},
        {"cut inside the header", [] { BmpSpec s; s.cut = 80; return s; }(), "truncated"},
        {"cut inside the palette", [] { BmpSpec s = spec(40, 8); s.cut = 1024; return s; }(), "palette"},
        {"pixels inside the header", [] { BmpSpec s; s.offset = 20; return s; }(), "inside the header"},
        {"pixels past the end", [] { BmpSpec s; s.offset = 0xFFFFFFF0; return s; }(), "truncated"},
        {"palette of 300 colours", [] { BmpSpec s = spec(40, 8); s.colours = 300; return s; }(), "palette of 300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cBmpLayout layout;
        EXPECT_TRUE(says(check_bmp(make_bmp(c.spec), layout), c.says));
    }
    cBmpLayout layout;
    // Cut inside the colour masks after a 40-byte header: 60 bytes of a file
    // that needs 66 before its first pixel.
    Bytes masked = make_bmp(with_masks(spec(40, 32), kBGRA));
    masked.resize(60);
    EXPECT_TRUE(says(check_bmp(masked, layout), "inside its colour masks"));
    // The right two letters with nearly nothing behind them, then a full header's length without
    // the letters: both get the same answer.
    EXPECT_TRUE(says(check_bmp(Bytes{'B', 'M', 0, 0}, layout), "not a BMP"));
    EXPECT_TRUE(says(check_bmp(Bytes(54, 0), layout), "not a BMP"));
}

// ---------------------------------------------------------------- PCX font

struct SheetSpec {
    // Describes a sheet for make_pcx. Zero or -1 means "work it out" or "not used", so a case sets
    // only what it is about.
    int cells = 95, across = 16;
    int cellW = 6, cellH = 9;
    int width = 0, height = 0;  // the sheet's size; 0: just around the cells
    int fill = -1;              // a sheet of one index, no grid
    int bits = 8, planes = 1, encoding = 1;
    int cut = 0;
    int saysW = 0, saysH = 0;   // the header's size, when not the truth
};

// A sheet as the font rules want it: index 255 around and between the cells, 0
// inside, index 1 for the glyph's ink (a diagonal, so every cell has some).
Bytes make_pcx(const SheetSpec &s) {
    // Rounded up, so a last row that is partly filled counts: 95 cells at 16 across need 6 rows.
    // With 6 x 9 cells and one-pixel lines the sheet is 113 x 61.
    const int rows = (s.cells + s.across - 1) / s.across;
    const int w = s.width ? s.width : 1 + s.across * (s.cellW + 1);
    const int h = s.height ? s.height : 1 + rows * (s.cellH + 1);
    // Everything starts as border, or as the one index of a blank sheet. Places beyond the last
    // cell stay border and so do not count as cells.
    std::vector<uint8_t> px(size_t(w) * h, s.fill >= 0 ? uint8_t(s.fill) : 255);
    for (int i = 0; s.fill < 0 && i < s.cells; i++) {
        // One more than the cell's size is the step, for the line between. Cell 17 is the second
        // of the second row and starts at 8, 11.
        const int x0 = 1 + i % s.across * (s.cellW + 1), y0 = 1 + i / s.across * (s.cellH + 1);
        for (int y = 0; y < s.cellH; y++)
            for (int x = 0; x < s.cellW; x++) px[size_t(y0 + y) * w + x0 + x] = x == y % s.cellW ? 1 : 0;
    }
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = uint8_t(s.encoding), b[3] = uint8_t(s.bits);
    // The header stores the last column and row, not the size, hence the 1 taken off. The first
    // column and row stay 0.
    put16(b, 8, uint32_t((s.saysW ? s.saysW : w) - 1)), put16(b, 10, uint32_t((s.saysH ? s.saysH : h) - 1));
    b[65] = uint8_t(s.planes);
    put16(b, 66, uint32_t(s.saysW ? s.saysW : w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t c = px[size_t(y) * w + x];
            // A byte from 0xC0 up means a repeat count in PCX, so such an index has to go as a run
            // of one: 255 is written C1 FF. Smaller values stand for themselves.
            if (c >= 0xC0) b.push_back(0xC1);
            b.push_back(c);
        }
    // The mark before the 256-colour palette, which is left all black, as the grid and the glyphs
    // are told apart by index.
    b.push_back(12);
    b.resize(b.size() + 768, 0);
    // The palette and its mark are 769 bytes, so the cut of 3000 in the cases reaches well into
    // the pixels.
    b.resize(b.size() - size_t(s.cut));
    return b;
}

SheetSpec sheet(int cells, int cellW = 6, int cellH = 9) {
    SheetSpec s;
    s.cells = cells, s.cellW = cellW, s.cellH = cellH;
    return s;
}
// With a fill no cells are drawn, so the sheet has no grid to be found.
SheetSpec blank(int w, int h, int fill) {
    SheetSpec s;
    s.width = w, s.height = h, s.fill = fill;
    return s;
}
// Four real pixels under a header that claims w x h, so a size can be tried without building a
// sheet that large.
SheetSpec saying(int w, int h) {
    SheetSpec s = blank(2, 2, 0);
    s.saysW = w, s.saysH = h;
    return s;
}

// A font is accepted from 95 cells on, one for each character from space to tilde. More cells are
// kept and lengthen the font's range, so 100 cells end at character 131.
TEST(FontCheck, NeedsAGridOfTheNinetyFivePrintableCells) {
    struct Case { const char *what; SheetSpec spec; const char *says; } cases[] = {
        {"95 cells", sheet(95), ""},
        {"100 cells: more than the printable ones", sheet(100), ""},
        {"one-pixel cells", sheet(95, 1, 1), ""},
        {"all index 0", blank(64, 64, 0), "no glyph grid"},
        {"all index 255", blank(64, 64, 255), "no glyph grid"},
        {"1 x 1", blank(1, 1, 255), "no glyph grid"},
        {"94 cells", sheet(94), "only 94 glyph cells"},
        {"a cell wider than the screen", [] { SheetSpec s = sheet(95, 2000, 2); s.across = 1; return s; }(),
         "bigger than the playfield"},
        {"24-bit colour", [] { SheetSpec s = sheet(95); s.planes = 3; return s; }(), "24-bit colour sheet"},
        {"4-bit", [] { SheetSpec s = sheet(95); s.bits = 4; return s; }(), "unsupported PCX format"},
        {"not run-length coded", [] { SheetSpec s = sheet(95); s.encoding = 0; return s; }(),
         "unsupported PCX encoding 0"},
        {"cut in half", [] { SheetSpec s = sheet(95); s.cut = 3000; return s; }(), "truncated"},
        {"16385 wide", saying(16385, 1), "out of range"},
        {"16384 x 16384: too many pixels", saying(16384, 16384), "more than the"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = make_pcx(c.spec);
        std::string reason;
        FONT *f = make_font(file, reason);
        EXPECT_TRUE(made(f, reason, c.says));
        if (!f) continue;
        // What the grabber made matches what the check counted, cell for cell.
        cFontSheet s;
        // make_font hands back just the font, so the check runs again to get its own count of the
        // cells.
        check_pcx_font(file, s);
        EXPECT_EQ(get_font_range_begin(f, -1), ' ');
        EXPECT_EQ(get_font_range_end(f, -1) - ' ' + 1, s.cells);
        EXPECT_TRUE(is_mono_font(f));
        EXPECT_EQ(text_height(f), c.spec.cellH);
        // The tilde is the 95th cell, the last one needed, so its width shows that the grid was
        // followed to the end.
        EXPECT_EQ(text_length(f, "~"), c.spec.cellW);
        destroy_font(f);
    }
    // The first byte is the one a PCX starts with, but 100 bytes are fewer than its 128-byte
    // header.
    cFontSheet s;
    EXPECT_TRUE(says(check_pcx_font(Bytes(100, 10), s), "not a PCX"));
}

// ---------------------------------------------------------------- WAV

struct WavSpec {
    // What make_wav writes, by default 50 frames of 16-bit mono. The rate is wide enough for
    // negative values, which go into the file as their 32 bits.
    int format = 1, channels = 1, bits = 16;
    int64_t rate = 22050;
    int frames = 50;
    int fmtLength = 16;
    bool fmt = true, data = true, dataFirst = false, listFirst = false;
    int64_t dataLength = -1;  // what the data chunk's header says, when not the truth
};

// The fmt and data chunks are built apart and joined at the end, so a case can swap them or leave
// one out.
Bytes make_wav(const WavSpec &s) {
    Bytes fmt, data, b;
    add(fmt, "fmt ");
    add32(fmt, uint32_t(s.fmtLength));
    add16(fmt, uint32_t(s.format)), add16(fmt, uint32_t(s.channels)), add32(fmt, uint32_t(s.rate));
    add32(fmt, uint32_t(s.rate * s.channels * s.bits / 8)), add16(fmt, uint32_t(s.channels * s.bits / 8));
    add16(fmt, uint32_t(s.bits));
    // Lengthens or cuts the chunk to the length it claims: 18 adds two zero bytes, 14 takes off
    // the bits field just written.
    fmt.resize(8 + size_t(s.fmtLength), 0);
    const int bytes = s.frames * s.channels * std::max(1, s.bits / 8);
    add(data, "data");
    // A false length goes into the header alone; the bytes behind it stay as many as the frames
    // need.
    add32(data, uint32_t(s.dataLength >= 0 ? s.dataLength : bytes));
    // 37 is odd, so 256 bytes pass before the pattern repeats, and a sample read from the wrong
    // place does not match.
    for (int i = 0; i < bytes; i++) data.push_back(uint8_t(i * 37));
    add(b, "RIFF");
    add32(b, 0);
    add(b, "WAVE");
    if (s.listFirst) {  // an odd-sized chunk, padded, before the others
        add(b, "LIST");
        // The length says 3 although four bytes follow: chunks start at even offsets, and the
        // padding is not counted. A reader that forgets it looks for the next chunk one byte
        // early.
        add32(b, 3);
        add(b, "abc");
        b.push_back(0);
    }
    if (s.dataFirst && s.data) b.insert(b.end(), data.begin(), data.end());
    if (s.fmt) b.insert(b.end(), fmt.begin(), fmt.end());
    if (!s.dataFirst && s.data) b.insert(b.end(), data.begin(), data.end());
    // The RIFF length leaves out the first 8 bytes, the tag and the length itself.
    put32(b, 4, uint32_t(b.size() - 8));
    return b;
}

WavSpec wav(int channels, int bits, int64_t rate) {
    WavSpec s;
    s.channels = channels, s.bits = bits, s.rate = rate;
    return s;
}
// Takes the default sound and lets a lambda change it, so a case in the table can alter one field
// in place.
template <class Change>
WavSpec wav_with(Change change) {
    WavSpec s;
    change(s);
    return s;
}

TEST(WavCheck, TakesWhatTheMixerCanPlayAndNothingElse) {
    // Rates are tried just outside both ends, 7999 and 96001, and on them. 546338 is 22050 with
    // bit 19 flipped, 22050 + 524288. The default data is 100 bytes, so a claim of 101 is one too
    // many, while a claim of 1 is shorter than a 2-byte frame and leaves no whole frame to play.
    struct Case { const char *what; WavSpec spec; const char *says; } cases[] = {
        {"16-bit mono 22050 Hz, the shipped kind", wav(1, 16, 22050), ""},
        {"16-bit stereo 44100 Hz", wav(2, 16, 44100), ""},
        {"8-bit mono 8000 Hz", wav(1, 8, 8000), ""},
        {"8-bit stereo 96000 Hz", wav(2, 8, 96000), ""},
        {"a padded chunk first", wav_with([](WavSpec &s) { s.listFirst = true; }), ""},
        {"data before fmt", wav_with([](WavSpec &s) { s.dataFirst = true; }), ""},
        {"a longer fmt chunk", wav_with([](WavSpec &s) { s.fmtLength = 18; }), ""},
        {"546338 Hz, one flipped bit", wav(1, 16, 546338), "sample rate 546338 Hz out of range"},
        {"a negative rate", wav(1, 16, -22050), "sample rate -22050 Hz out of range"},
        {"7999 Hz", wav(1, 16, 7999), "sample rate 7999 Hz out of range"},
        {"96001 Hz", wav(1, 16, 96001), "sample rate 96001 Hz out of range"},
        {"no channels", wav(0, 16, 22050), "0 channels"},
        {"six channels", wav(6, 16, 22050), "6 channels"},
        {"24 bits", wav(1, 24, 22050), "24 bits a sample"},
        {"12 bits", wav(1, 12, 22050), "12 bits a sample"},
        {"floating point", wav_with([](WavSpec &s) { s.format = 3; }), "unsupported WAV format 3"},
        {"data longer than the file", wav_with([](WavSpec &s) { s.dataLength = 101; }), "truncated"},
        {"data of 4 GB", wav_with([](WavSpec &s) { s.dataLength = 0xFFFFFFFF; }), "truncated"},
        {"empty data", wav_with([](WavSpec &s) { s.frames = 0; }), "no sound"},
        {"half a frame", wav_with([](WavSpec &s) { s.dataLength = 1; }), "no sound"},
        {"no data chunk", wav_with([](WavSpec &s) { s.data = false; }), "no data chunk"},
        {"no fmt chunk", wav_with([](WavSpec &s) { s.fmt = false; }), "no fmt chunk"},
        {"fmt chunk too short", wav_with([](WavSpec &s) { s.fmtLength = 14; }), "fmt chunk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = make_wav(c.spec);
        std::string reason;
        SAMPLE *s = make_sound(file, reason);
        EXPECT_TRUE(made(s, reason, c.says));
        if (!s) continue;
        EXPECT_EQ(s->bits, c.spec.bits);
        EXPECT_EQ(s->stereo, c.spec.channels == 2);
        EXPECT_EQ(s->freq, c.spec.rate);
        // The library counts its length in frames, so a stereo sound has twice as many values as
        // this. It must match before the loop below reads that many.
        ASSERT_EQ(s->len, unsigned(c.spec.frames));
        // The library holds 8-bit samples as written and 16-bit ones unsigned.
        cWavLayout layout;
        // Run again for the offset of the data, which moves when another chunk comes first or fmt
        // is longer.
        check_wav(file, layout);
        const uint8_t *in = file.data() + layout.dataOffset;
        for (int i = 0; i < c.spec.frames * c.spec.channels; i++) {
            int got = c.spec.bits == 8 ? static_cast<uint8_t *>(s->data)[i] : static_cast<uint16_t *>(s->data)[i];
            // Flipping the top bit turns signed 16-bit values into unsigned ones. The first sample
            // is the bytes 00 25, which read as 0x2500 and must be held as 0xA500.
            int want = c.spec.bits == 8 ? in[i] : (in[2 * i] | in[2 * i + 1] << 8) ^ 0x8000;
            ASSERT_EQ(got, want) << "value " << i;
        }
        destroy_sample(s);
    }
    cWavLayout layout;
    EXPECT_TRUE(says(check_wav(Bytes{'R', 'I', 'F', 'F'}, layout), "not a WAV"));
}

// ---------------------------------------------------------------- the shipped files

std::string asset(const char *name) { return std::string(KIWI_SOURCE_DIR "/assets/") + name; }
// A file that cannot be read fails the test here, but the caller still gets the bytes and goes on.
Bytes read(const std::string &path) {
    Bytes b;
    EXPECT_EQ(read_asset(path.c_str(), b), "");
    return b;
}

// The game's own reading gives exactly what the library's loaders give for the
// committed files: the frame and the sound tests hold for both.
TEST(PictureCaps, EachGamePictureHeldToItsOwnCapBeforeItIsMade) {
    // Each picture has a cap by its file name, and the reason must name the thing and its limit.
    // The cases sit on the cap, or go over it in the width, the height or both.
    struct Case {
        const char *name;
        int w, h;
        const char *said;  // "" when it may be used
    };
    const Case cases[] = {
        {"sHorse.bmp", 512, 512, ""},
        {"sHorse2.bmp", 513, 20, "picture 513 x 20 is bigger than a horse may be (512 x 512 at most)"},
        {"sHorse.bmp", 20, 4096, "(512 x 512 at most)"},
        {"sKiwi.bmp", 320, 320, ""},
        {"sKiwi.bmp", 321, 321, "bigger than the kiwi may be (320 x 320 at most)"},
        {"sStar.bmp", 256, 256, ""},
        {"sStar.bmp", 4096, 4096, "bigger than the star may be (256 x 256 at most)"},
        {"sLogo.bmp", 1920, 1080, ""},
        {"sLogo.bmp", 1921, 480, "bigger than the logo may be (1920 x 1080 at most)"},
        {"sLogo.bmp", 1720, 1081, "the logo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string reason;
        Bytes file = make_bmp(spec(40, 24, c.w, c.h));
        // make_bmp stops at 64 pixels a side, so the file is filled up with zeros to its full
        // rows. Otherwise it could be refused as cut short instead of for its size. A row of 513
        // pixels is 1539 bytes, padded to 1540.
        file.resize(54 + size_t(c.w * 3 + 3) / 4 * 4 * size_t(c.h));  // every row there
        BITMAP *b = make_game_picture(c.name, file, reason);
        EXPECT_TRUE(made(b, reason, c.said));
        if (b) destroy_bitmap(b);
    }
    // The shipped pictures are well inside their caps.
    for (const char *name : {"sHorse.bmp", "sHorse2.bmp", "sStar.bmp", "sKiwi.bmp", "sLogo.bmp"}) {
        std::string reason;
        BITMAP *b = make_game_picture(name, read(asset(name)), reason);
        EXPECT_TRUE(b) << name << ": " << reason;
    }
}

// Reads each shipped file twice, once through the game's checks and once through Allegro's own
// loader, and compares the results piece by piece: pixels, drawn glyphs and sample bytes.
TEST(ShippedAssets, LoadAsTheLibraryLoadsThem) {
    std::string reason;
    for (const char *name : {"sHorse.bmp", "sHorse2.bmp", "sStar.bmp", "sKiwi.bmp", "sLogo.bmp"}) {
        SCOPED_TRACE(name);
        BITMAP *ours = make_picture(read(asset(name)), reason), *theirs = load_bitmap(asset(name).c_str(), nullptr);
        // Both must exist before the comparison touches them.
        ASSERT_TRUE(ours && theirs) << reason;
        ASSERT_EQ(ours->w, theirs->w);
        ASSERT_EQ(ours->h, theirs->h);
        int differ = 0;
        for (int y = 0; y < ours->h; y++)
            for (int x = 0; x < ours->w; x++) differ += getpixel(ours, x, y) != getpixel(theirs, x, y);
        EXPECT_EQ(differ, 0);
        destroy_bitmap(ours), destroy_bitmap(theirs);
    }
    FONT *ours = make_font(read(asset("sFont.pcx")), reason);
    FONT *theirs = load_font(asset("sFont.pcx").c_str(), nullptr, nullptr);
    ASSERT_TRUE(ours && theirs) << reason;
    EXPECT_EQ(get_font_range_end(ours, -1), get_font_range_end(theirs, -1));
    std::string printable;
    for (int c = 32; c <= 126; c++) printable += char(c);
    // The bitmaps take the size of the library's text, and the height is not compared on its own;
    // the width must agree before anything is drawn.
    const int w = text_length(theirs, printable.c_str()), h = text_height(theirs);
    ASSERT_EQ(text_length(ours, printable.c_str()), w);
    BITMAP *a = create_bitmap(w, h), *b = create_bitmap(w, h);
    // A new bitmap's contents are undefined, and the text is drawn without a background, so both
    // must start out black for the comparison to mean anything.
    clear_bitmap(a), clear_bitmap(b);
    textout_ex(a, ours, printable.c_str(), 0, 0, makecol(255, 255, 255), -1);
    textout_ex(b, theirs, printable.c_str(), 0, 0, makecol(255, 255, 255), -1);
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) differ += getpixel(a, x, y) != getpixel(b, x, y);
    EXPECT_EQ(differ, 0);
    destroy_bitmap(a), destroy_bitmap(b), destroy_font(ours), destroy_font(theirs);
    for (const char *name : {"sndIntro.wav", "sndTitleMusic.wav", "sndKiwi.wav", "sndWin.wav"}) {
        SCOPED_TRACE(name);
        SAMPLE *mine = make_sound(read(asset(name)), reason), *lib = load_sample(asset(name).c_str());
        ASSERT_TRUE(mine && lib) << reason;
        EXPECT_EQ(mine->freq, lib->freq);
        EXPECT_EQ(mine->bits, lib->bits);
        EXPECT_EQ(mine->stereo, lib->stereo);
        ASSERT_EQ(mine->len, lib->len);
        // The length is in frames, so it is multiplied by the bytes in a value and by the channels
        // to cover all the data.
        EXPECT_EQ(std::memcmp(mine->data, lib->data, mine->len * (mine->bits / 8) * (mine->stereo ? 2 : 1)), 0);
        destroy_sample(mine), destroy_sample(lib);
    }
}

// ---------------------------------------------------------------- opening

struct TempDir {
    // A folder that lives as long as the test's variable. The destructor also runs when an ASSERT
    // leaves the test early.
    std::string path;
    TempDir() {
        char t[] = "/tmp/kiwi-open-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs an array it can change and
        // not a literal.
        path = mkdtemp(t);
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    std::string operator/(const char *name) const { return path + "/" + name; }
};

// Anything but a regular file of a sane size is refused at once, saying what it
// is; a FIFO with no writer must not block the game.
TEST(ReadAsset, RefusesWhatIsNotAFileAndSaysWhatItIs) {
    TempDir dir;
    // Opening the stream creates the file, and it closes at the end of the statement, so the file
    // is there with no bytes in it.
    std::ofstream(dir / "empty");
    std::ofstream(dir / "good") << "BM hello";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    // A link to a device must be judged by what it leads to: /dev/zero never ends, so reading it
    // to the end would not finish.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(symlink("/dev/urandom", (dir / "urandom").c_str()), 0);
    {
        std::ofstream(dir / "sparse");
        // 2^36 is 68719476736, the number the refusal has to give. The size is set without
        // writing, so the disk does not fill.
        ASSERT_EQ(truncate((dir / "sparse").c_str(), int64_t(1) << 36), 0);  // 64 GB, no blocks
    }
    {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "socket").c_str());
        // Binding creates the socket's entry in the folder, and closing the descriptor leaves it
        // there for the case to find.
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        close(s);
    }
    struct Case { const char *name, *says; } cases[] = {
        {"good", ""},
        {"missing", "No such file or directory"},
        {"empty", "the file is empty"},
        {"fifo", "it is a FIFO (named pipe), not a file"},
        {"folder", "it is a directory, not a file"},
        {"zero", "it is a character device, not a file"},
        {"urandom", "it is a character device, not a file"},
        {"sparse", "the file is 68719476736 bytes, more than the 8388608"},
        {"socket", "it is a socket, not a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b;
        EXPECT_TRUE(says(read_asset((dir / c.name).c_str(), b), c.says));
        // Of the one file that is accepted, the bytes must arrive whole and unchanged.
        if (!*c.says) {
            EXPECT_EQ(std::string(b.begin(), b.end()), "BM hello");
        }
    }
}

// The reasons the system gives are passed on, not guessed at.
TEST(ReadAsset, PassesOnTheSystemsReason) {
    TempDir dir;
    std::ofstream(dir / "locked") << "BM";
    Bytes b;
    if (geteuid() != 0) {  // root reads it anyway
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
        EXPECT_TRUE(says(read_asset((dir / "locked").c_str(), b), "Permission denied"));
        // Made readable again, so that the next part cannot fail for its permissions.
        chmod((dir / "locked").c_str(), 0600);
    }
    // Every descriptor in use.
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> held;
    rlimit low = old;
    // A low soft limit means a few dozen copies use up every descriptor. The hard limit is left
    // alone, so the old value can be set again.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Copies descriptor 0 until the system refuses, so that one has to be open. Each copy is kept
    // to be closed afterwards.
    for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
    // The answer is only stored here and judged once the descriptors and the limit are back, so
    // that a failure can be reported and the folder removed under normal conditions.
    std::string reason = read_asset((dir / "locked").c_str(), b);
    for (int fd : held) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(says(reason, "Too many open files"));
}

}  // namespace
