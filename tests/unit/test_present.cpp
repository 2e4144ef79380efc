// The fast present against the library's own masked stretch_sprite, compared
// pixel for pixel on memory bitmaps.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "frame/damage.h"
#include "frame/present.h"
#include "../support/noise.h"

namespace {

uint32_t *row(BITMAP *b, int y) { return reinterpret_cast<uint32_t *>(b->line[y]); }

// A playfield with random colours and the mask colour in every way a frame can
// hold it: single pixels, runs, whole rows, and rows with none at all.
BITMAP *make_buffer() {
    BITMAP *b = create_bitmap(1920, 1080);
    Noise n{0x9E3779B9u};
    for (int y = 0; y < b->h; y++) {
        uint32_t *p = row(b, y);
        for (int x = 0; x < b->w; x++) p[x] = n.next() & 0xFFFFFF;
        if (y % 7 == 3) continue;  // rows with no mask pixel
        if (y % 97 == 5) {
            for (int x = 0; x < b->w; x++) p[x] = MASK_COLOR_32;
            continue;
        }
        for (int k = 0; k < 40; k++) p[n.next() % b->w] = MASK_COLOR_32;
        const int run = static_cast<int>(n.next() % (b->w - 50));
        for (int x = run; x < run + 37; x++) p[x] = MASK_COLOR_32;
    }
    // The corners and edges, where the mapping's ends are.
    row(b, 0)[0] = MASK_COLOR_32;
    row(b, 1079)[1919] = MASK_COLOR_32;
    return b;
}

// What the screen held before: different on every row and column, so a skipped
// pixel shows which old pixel it kept.
void fill_destination(BITMAP *d) {
    for (int y = 0; y < d->h; y++)
        for (int x = 0; x < d->w; x++)
            row(d, y)[x] = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
}

::testing::AssertionResult same_pixels(BITMAP *want, BITMAP *got) {
    for (int y = 0; y < want->h; y++)
        for (int x = 0; x < want->w; x++)
            if (row(want, y)[x] != row(got, y)[x])
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): library " << std::hex
                       << row(want, y)[x] << ", present " << row(got, y)[x];
    return ::testing::AssertionSuccess();
}

struct PresentTest : ::testing::Test {
    static BITMAP *buffer;
    static void SetUpTestSuite() { buffer = make_buffer(); }
    static void TearDownTestSuite() {
        destroy_bitmap(buffer);
        buffer = nullptr;
    }

    // Stretches onto two identical destinations of dw x dh, one by the library
    // and one by present_frame, at the size w x h.
    void compare(int dw, int dh, int w, int h) {
        BITMAP *want = create_bitmap(dw, dh);
        BITMAP *got = create_bitmap(dw, dh);
        fill_destination(want);
        fill_destination(got);
        stretch_sprite(want, buffer, 0, 0, w, h);
        present_frame(got, buffer, w, h);
        EXPECT_TRUE(same_pixels(want, got)) << "at " << w << " x " << h;
        destroy_bitmap(want);
        destroy_bitmap(got);
    }
};
BITMAP *PresentTest::buffer = nullptr;

// Desktop sizes in use, the playfield's own size, exact doubling, and ratios
// just off the special cases (one pixel more, or the odd sizes).
TEST_F(PresentTest, MatchesTheLibraryAtEverySize) {
    const int sizes[][2] = {{1280, 720},  {1366, 768},  {1920, 1080}, {2560, 1440}, {3840, 2160},
                            {800, 600},   {1600, 900},  {1921, 1081}, {3841, 2161}, {3840, 1080},
                            {1920, 2160}, {960, 540},   {7, 5},       {1, 1},       {5120, 2880}};
    for (const auto &s : sizes) compare(s[0], s[1], s[0], s[1]);
}

// A second frame at the same size must not reuse anything of the first but
// the mapping: the same buffer over a different destination.
TEST_F(PresentTest, RepeatedFramesStayExact) {
    compare(3840, 2160, 3840, 2160);
    compare(3840, 2160, 3840, 2160);
    compare(1366, 768, 1366, 768);
}

// A destination bigger than the stretch keeps its outside; one smaller clips it.
TEST_F(PresentTest, DestinationOfAnotherSize) {
    compare(2000, 1200, 1920, 1080);
    compare(1000, 700, 3840, 2160);
    compare(1300, 800, 1366, 768);
}

// The clip rectangle cuts all four sides, at odd columns (half a doubled pair).
TEST_F(PresentTest, HonoursTheClipRectangle) {
    for (const auto &s : {std::pair<int, int>{3840, 2160}, {1366, 768}, {1920, 1080}}) {
        BITMAP *want = create_bitmap(s.first, s.second);
        BITMAP *got = create_bitmap(s.first, s.second);
        fill_destination(want);
        fill_destination(got);
        set_clip_rect(want, 37, 11, s.first - 24, s.second - 6);
        set_clip_rect(got, 37, 11, s.first - 24, s.second - 6);
        stretch_sprite(want, buffer, 0, 0, s.first, s.second);
        present_frame(got, buffer, s.first, s.second);
        EXPECT_TRUE(same_pixels(want, got)) << "at " << s.first << " x " << s.second;
        destroy_bitmap(want);
        destroy_bitmap(got);
    }
}

// A sub-bitmap one pixel in: every destination row starts off the 16-byte
// grid, and its line pointers are not the parent's.
TEST_F(PresentTest, SubBitmapDestination) {
    BITMAP *wantParent = create_bitmap(3842, 2162);
    BITMAP *gotParent = create_bitmap(3842, 2162);
    fill_destination(wantParent);
    fill_destination(gotParent);
    BITMAP *want = create_sub_bitmap(wantParent, 1, 1, 3840, 2160);
    BITMAP *got = create_sub_bitmap(gotParent, 1, 1, 3840, 2160);
    stretch_sprite(want, buffer, 0, 0, 3840, 2160);
    present_frame(got, buffer, 3840, 2160);
    EXPECT_TRUE(same_pixels(wantParent, gotParent));
    destroy_bitmap(want);
    destroy_bitmap(got);
    destroy_bitmap(wantParent);
    destroy_bitmap(gotParent);
}

// Marks areas the way frames do: many small ones, a few long ones, and
// some cut by the playfield's edges.
Damage random_damage(uint32_t seed) {
    Damage d;
    d.reset(1920, 1080);
    Noise n{seed};
    for (int i = 0; i < 600; i++) {
        const int x = int(n.next() % 2000) - 40, y = int(n.next() % 1160) - 40;
        if (i % 50 == 0)
            d.mark(x, y, int(n.next() % 1920), int(n.next() % 90));
        else
            d.mark(x, y, int(n.next() % 62) + 1, int(n.next() % 31) + 1);
    }
    return d;
}

// Whether the destination pixel (x, y) of a w x h stretch shows a marked cell.
bool shows_marked(const Damage &d, int x, int y, int w, int h) {
    const int sx = int(int64_t(x) * 1920 / w), sy = int(int64_t(y) * 1080 / h);
    bool marked = false;
    d.spans(sy, [&](int a, int b) { marked = marked || (sx >= a && sx < b); });
    return marked;
}

struct ChangesTest : PresentTest {
    // The changes presented onto a destination that shows something else:
    // where a marked cell shows, the library's stretch; elsewhere, what was
    // there. Then the buffer: black in marked cells, as it was elsewhere.
    // With band > 0 the present is made in bands of that many source rows.
    void compare(int w, int h, const Damage &d, int band, bool clip) {
        BITMAP *stretched = create_bitmap(w, h), *got = create_bitmap(w, h), *before = create_bitmap(w, h);
        fill_destination(stretched);
        fill_destination(got);
        fill_destination(before);
        const int cl = clip ? 29 : 0, ct = clip ? 7 : 0, cr = clip ? w - 13 : w - 1, cb = clip ? h - 20 : h - 1;
        set_clip_rect(stretched, cl, ct, cr, cb);
        set_clip_rect(got, cl, ct, cr, cb);
        stretch_sprite(stretched, buffer, 0, 0, w, h);
        BITMAP *source = create_bitmap(1920, 1080);
        blit(buffer, source, 0, 0, 0, 0, 1920, 1080);
        if (band > 0)
            for (int y = 0; y < 1080; y += band) present_changes(got, source, w, h, d, y, std::min(y + band, 1080));
        else
            present_changes(got, source, w, h, d);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const bool inside = x >= cl && x <= cr && y >= ct && y <= cb;
                const uint32_t want = inside && shows_marked(d, x, y, w, h) ? row(stretched, y)[x] : row(before, y)[x];
                ASSERT_EQ(row(got, y)[x], want) << "pixel (" << x << ", " << y << ") at " << w << " x " << h
                                                 << (band ? " in bands" : "") << (clip ? " clipped" : "");
            }
        for (int y = 0; y < 1080; y++) {
            std::vector<bool> marked(1920, false);
            d.spans(y, [&](int a, int b) {
                for (int x = a; x < b; x++) marked[size_t(x)] = true;
            });
            for (int x = 0; x < 1920; x++)
                ASSERT_EQ(row(source, y)[x], marked[size_t(x)] ? 0u : row(buffer, y)[x])
                    << "buffer pixel (" << x << ", " << y << ") at " << w << " x " << h;
        }
        for (BITMAP *b : {stretched, got, before, source}) destroy_bitmap(b);
    }
};

// Every way of stretching: the playfield's size, doubled, up and down unevenly,
// with cores sharing the rows or not; whole, in bands, and clipped.
TEST_F(ChangesTest, WritesOnlyWhatShowsMarkedCellsAndClearsThem) {
    const Damage d = random_damage(12345);
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}, {1366, 768}, {2560, 1440}, {800, 600}, {1921, 1081}};
    for (const auto &s : sizes) {
        compare(s[0], s[1], d, 0, false);
        compare(s[0], s[1], d, 64, false);
        compare(s[0], s[1], d, 0, true);
        if (HasFatalFailure()) return;
    }
    compare(1920, 1080, d, 1, false);    // a band of one row
    compare(1366, 768, d, 100, true);
}

// Nothing marked writes nothing; everything marked is the whole stretch.
TEST_F(ChangesTest, NothingAndEverything) {
    Damage none, all;
    none.reset(1920, 1080);
    all.reset(1920, 1080);
    all.mark_all();
    for (const auto &s : {std::pair<int, int>{1920, 1080}, {1280, 720}, {3840, 2160}}) {
        compare(s.first, s.second, none, 0, false);
        compare(s.first, s.second, all, 64, false);
    }
}

}  // namespace
