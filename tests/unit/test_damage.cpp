// The record of where a frame changed: cells of 16 pixels along each row,
// checked against a plain grid of flags.
#include <allegro.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "frame/damage.h"

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Gathers the pairs in the order d.spans() hands them out, so comparing the result checks order
// and merging as well as coverage. Each pair is half-open: {16, 32} is pixels 16 to 31.
Spans spans_of(const Damage &d, int y) {
    Spans out;
    d.spans(y, [&](int a, int b) { out.emplace_back(a, b); });
    return out;
}

// The same cells kept as one flag each.
struct Grid {
    int w, h, cells;
    std::vector<char> on;
    // The cell count rounds up, so a width of 7 still gets one cell. Flags lie row after row,
    // cells to a row.
    Grid(int width, int height) : w(width), h(height), cells((width + 15) / 16), on(size_t(cells) * height, 0) {}
    // Goes pixel by pixel with both ranges clamped to the grid, so an area of no width or height,
    // or one wholly outside, sets no flag.
    void mark(int x, int y, int mw, int mh) {
        for (int row = std::max(y, 0); row < std::min(y + mh, h); row++)
            for (int px = std::max(x, 0); px < std::min(x + mw, w); px++) on[size_t(row) * cells + px / 16] = 1;
    }
    // Joins neighbouring cells into one span. The inner loop stops on an unmarked cell or at the
    // end, so the outer c++ skips nothing marked. The end is cut to w: a 7-pixel row gives {0, 7},
    // not {0, 16}.
    Spans spans(int y) const {
        Spans out;
        for (int c = 0; c < cells; c++) {
            if (!on[size_t(y) * cells + c]) continue;
            const int start = c;
            while (c < cells && on[size_t(y) * cells + c]) c++;
            out.emplace_back(start * 16, std::min(c * 16, w));
        }
        return out;
    }
};

struct Rng {
    uint32_t s;
    int below(int n) {
        // Unsigned arithmetic wraps, so a seed repeats its sequence exactly. The shift drops the
        // low bits, which repeat soonest in such a generator. n must be above 0.
        s = s * 1664525u + 1013904223u;
        return int((s >> 8) % uint32_t(n));
    }
};

// Edges of cells, of the 64-cell words and of the playfield, one case each.
TEST(Damage, MarksWholeCellsCutToThePlayfield) {
    // row5 is what row 5 alone must report. For x 1000 and width 40 the pixels 1000 to 1039 touch
    // cells 62 to 64, hence {992, 1040}, with the word boundary at 1024 inside.
    struct Case {
        const char *what;
        int x, y, w, h;
        Spans row5;
    };
    const Case cases[] = {
        {"one pixel", 0, 5, 1, 1, {{0, 16}}},
        {"across a cell edge", 15, 5, 2, 1, {{0, 32}}},
        {"ending on a cell edge", 16, 5, 16, 1, {{16, 32}}},
        {"left of the playfield", -40, 0, 45, 10, {{0, 16}}},
        {"right of the playfield", 1990, 5, 100, 1, {{1984, 2000}}},
        {"the whole width", -5, 5, 3000, 1, {{0, 2000}}},
        {"across the first word", 1000, 5, 40, 1, {{992, 1040}}},
        {"the last cell of a word", 1008, 5, 16, 1, {{1008, 1024}}},
        {"nothing wide", 100, 5, 0, 1, {}},
        {"nothing high", 100, 5, 10, 0, {}},
        {"above", 100, -10, 10, 10, {}},
        {"below", 100, 1000, 10, 10, {}},
        {"another row", 100, 6, 10, 3, {}},
    };
    for (const Case &c : cases) {
        Damage d;
        d.reset(2000, 1000);  // a width that is no whole number of cells
        d.mark(c.x, c.y, c.w, c.h);
        EXPECT_EQ(spans_of(d, 5), c.row5) << c.what;
        EXPECT_EQ(d.row_marked(5), !c.row5.empty()) << c.what;
    }
}

// Random areas, their unions and their common parts, row by row against the grid.
TEST(Damage, AgreesWithAGridOfCells) {
    // 1024 fills one 64-cell word exactly, and 7 x 3 is less than a single cell.
    for (const auto &size : {std::pair<int, int>{1920, 1080}, {2000, 300}, {1024, 64}, {7, 3}}) {
        const int w = size.first, h = size.second;
        Rng rng{uint32_t(w * 31 + h)};
        Damage a, b, both, common;
        for (Damage *d : {&a, &b, &both, &common}) d->reset(w, h);
        Grid ga(w, h), gb(w, h), gboth(w, h), gcommon(w, h);
        for (int i = 0; i < 300; i++) {
            // Starts run from 40 pixels before the playfield to 39 past its far edge, so areas get
            // cut on every side.
            const int x = rng.below(w + 80) - 40, y = rng.below(h + 80) - 40;
            // The wide areas come at even i and so all go to b. Sizes of 0 turn up too and must
            // mark nothing.
            const int mw = rng.below(i % 10 == 0 ? w : 70), mh = rng.below(40);
            (i % 2 ? a : b).mark(x, y, mw, mh);
            (i % 2 ? ga : gb).mark(x, y, mw, mh);
        }
        both.unite(a, b);
        common.intersect(a, b);
        for (size_t k = 0; k < ga.on.size(); k++) {
            gboth.on[k] = ga.on[k] || gb.on[k];
            gcommon.on[k] = ga.on[k] && gb.on[k];
        }
        for (int y = 0; y < h; y++) {
            ASSERT_EQ(spans_of(a, y), ga.spans(y)) << w << " x " << h << ", row " << y;
            ASSERT_EQ(spans_of(both, y), gboth.spans(y)) << w << " x " << h << ", row " << y;
            ASSERT_EQ(spans_of(common, y), gcommon.spans(y)) << w << " x " << h << ", row " << y;
            // A row marked in both a and b may share no cell, and must then count as unmarked in
            // common.
            ASSERT_EQ(common.row_marked(y), !gcommon.spans(y).empty()) << "row " << y;
        }
        a.clear();
        for (int y = 0; y < h; y++) ASSERT_TRUE(spans_of(a, y).empty());
        // No reset() in between: the size has to outlast clear() for the full row to end at w.
        a.mark_all();
        for (int y = 0; y < h; y++) ASSERT_EQ(spans_of(a, y), (Spans{{0, w}}));
    }
}

// A picture's cells: only those holding a pixel that is not the mask colour,
// where the picture lands, cut at the playfield's edges.
TEST(Damage, OpaqueCellsOfAPicture) {
    BITMAP *picture = create_bitmap(40, 20);
    clear_to_color(picture, bitmap_mask_color(picture));
    putpixel(picture, 0, 0, makecol(255, 255, 255));   // lands at (-10, 100): cut off
    putpixel(picture, 12, 0, makecol(1, 1, 1));        // (2, 100)
    putpixel(picture, 13, 0, makecol(1, 1, 1));        // (3, 100), the same cell
    putpixel(picture, 27, 5, makecol(0, 0, 0));        // (17, 105): black is a pixel too
    putpixel(picture, 39, 19, makecol(9, 9, 9));       // (29, 119)
    Damage d;
    d.reset(100, 200);
    d.mark_opaque(picture, -10, 100);
    for (int y = 0; y < 200; y++) {
        // The picture covers x -10 to 29, so marking its whole rectangle would give {0, 32} on
        // rows 100 to 119. Rows without an opaque pixel must stay empty.
        Spans want;
        if (y == 100) want = {{0, 16}};
        if (y == 105 || y == 119) want = {{16, 32}};
        EXPECT_EQ(spans_of(d, y), want) << "row " << y;
    }
    destroy_bitmap(picture);
}

// draw_sprite's pixels, but only in the marked cells: clipped, and at
// positions off the cell grid.
TEST(Damage, DrawsAPictureOnlyInMarkedCells) {
    BITMAP *picture = create_bitmap(70, 33);
    // Every fifth pixel on a diagonal pattern is the mask colour. The others have blue 200, so
    // none can equal the mask by accident.
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 70; x++)
            putpixel(picture, x, y, (x + y) % 5 == 0 ? bitmap_mask_color(picture) : makecol(x * 3, y * 7, 200));
    // want is never drawn on: it keeps the bare background that unmarked cells must still show.
    BITMAP *want = create_bitmap(200, 100), *got = create_bitmap(200, 100);
    for (const auto &at : {std::pair<int, int>{5, 3}, {-20, -4}, {150, 80}, {33, 40}}) {
        clear_to_color(want, makecol(10, 20, 30));
        clear_to_color(got, makecol(10, 20, 30));
        // Clip bounds are inclusive, so column 180 is the last one drawn. It falls inside the
        // marked cell 176 to 191, where the clip must still hold.
        set_clip_rect(want, 0, 2, 180, 90);
        set_clip_rect(got, 0, 2, 180, 90);
        BITMAP *whole = create_bitmap(200, 100);
        blit(want, whole, 0, 0, 0, 0, 200, 100);
        // Set only after the blit, which would otherwise leave the pixels outside the clip without
        // background.
        set_clip_rect(whole, 0, 2, 180, 90);
        draw_sprite(whole, picture, at.first, at.second);
        Damage only;
        only.reset(200, 100);
        // Widened to cells, the three marks cover columns 16 to 63, 96 to 111 and 160 to 199.
        only.mark(20, 0, 30, 100);
        only.mark(100, 10, 1, 50);
        only.mark(160, 85, 40, 15);
        draw_sprite_marked(got, picture, at.first, at.second, only);
        for (int y = 0; y < 100; y++) {
            std::vector<bool> marked(200, false);
            only.spans(y, [&](int a, int b) {
                for (int x = a; x < b; x++) marked[size_t(x)] = true;
            });
            // Marked cells must match the plain draw_sprite() result, and all others the
            // background.
            for (int x = 0; x < 200; x++)
                ASSERT_EQ(getpixel(got, x, y), getpixel(marked[size_t(x)] ? whole : want, x, y))
                    << "picture at (" << at.first << ", " << at.second << "), pixel (" << x << ", " << y << ")";
        }
        destroy_bitmap(whole);
    }
    destroy_bitmap(picture);
    destroy_bitmap(want);
    destroy_bitmap(got);
}

}  // namespace
