/*
 * Holds one bit per cell, 64 to a word, and one byte per row that is nonzero exactly when the row
 * has a bit set, so readers pass over unmarked rows without scanning their words. reset sizes both
 * arrays and has to come before any marking. Marking clips to the playfield, then sets bits and
 * row byte together; unite and intersect combine whole sets, and the drawing at the end copies a
 * sprite only along the resulting runs.
 */
#include "frame/damage.h"

#include <algorithm>

#include "frame/present_rows.h"

void Damage::reset(int w, int h) {
    width_ = w > 0 ? w : 0;
    height_ = h > 0 ? h : 0;
    // Both divisions round up: a width of 1000 gives 63 cells, the last 8 pixels wide, in one
    // word.
    cells_ = (width_ + kCell - 1) / kCell;
    words_ = (cells_ + 63) / 64;
    bits_.assign(static_cast<size_t>(words_) * height_, 0);
    rowMarked_.assign(static_cast<size_t>(height_), 0);
}

void Damage::clear() {
    std::fill(bits_.begin(), bits_.end(), 0);
    std::fill(rowMarked_.begin(), rowMarked_.end(), 0);
}

void Damage::unite(const Damage &a, const Damage &b) {
    for (size_t i = 0; i < bits_.size(); i++) bits_[i] = a.bits_[i] | b.bits_[i];
    for (size_t i = 0; i < rowMarked_.size(); i++) rowMarked_[i] = a.rowMarked_[i] | b.rowMarked_[i];
}

void Damage::intersect(const Damage &a, const Damage &b) {
    for (int y = 0; y < height_; y++) {
        uint64_t any = 0;
        for (int w = 0; w < words_; w++) {
            const size_t i = static_cast<size_t>(y) * words_ + w;
            any |= bits_[i] = a.bits_[i] & b.bits_[i];
        }
        // Recomputed from the words, because two operands can both mark a row yet share no cell on
        // it.
        rowMarked_[static_cast<size_t>(y)] = any != 0;
    }
}

void Damage::mark_opaque(BITMAP *sprite, int x, int y) {
    const int mask = bitmap_mask_color(sprite);
    for (int sy = 0; sy < sprite->h; sy++)
        for (int sx = 0; sx < sprite->w; sx++)
            if (getpixel(sprite, sx, sy) != mask) {
                // The rest of this cell is marked with it.
                mark(x + sx, y + sy, 1, 1);
                // Stops on the cell's last pixel, and the loop's increment enters the next cell.
                // Adding kCell keeps the remainder positive left of the playfield: at -5 it is 11,
                // so 4 are skipped, to -1.
                sx += kCell - 1 - ((x + sx) % kCell + kCell) % kCell;
            }
}

long Damage::marked_cells(int y0, int y1) const {
    long n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height_); y++)
        if (row_marked(y))
            for (int w = 0; w < words_; w++) n += __builtin_popcountll(row_bits(y)[w]);
    return n;
}

void Damage::mark_all() { mark(0, 0, width_, height_); }

void Damage::mark(int x, int y, int w, int h) {
    const int x0 = std::max(x, 0), x1 = static_cast<int>(std::min(static_cast<long>(x) + w, long(width_)));
    const int y0 = std::max(y, 0), y1 = static_cast<int>(std::min(static_cast<long>(y) + h, long(height_)));
    if (x0 >= x1 || y0 >= y1) return;
    const int c0 = x0 / kCell, c1 = (x1 - 1) / kCell;  // inclusive
    const int w0 = c0 / 64, w1 = c1 / 64;
    auto bits_from = [](int b) { return ~uint64_t(0) << b; };
    // Pixels 40 to 99 are cells 2 to 6: first keeps bits 2 and up, last bits 6 and down. The
    // separate shift by one avoids an undefined shift by 64 when c1 is a word's last cell.
    const uint64_t first = bits_from(c0 % 64), last = ~(bits_from(c1 % 64) << 1);
    for (int row = y0; row < y1; row++) {
        uint64_t *bits = &bits_[static_cast<size_t>(row) * words_];
        if (w0 == w1) {
            bits[w0] |= first & last;
        } else {
            bits[w0] |= first;
            for (int k = w0 + 1; k < w1; k++) bits[k] = ~uint64_t(0);
            bits[w1] |= last;
        }
        rowMarked_[static_cast<size_t>(row)] = 1;
    }
}

void draw_sprite_marked(BITMAP *dest, BITMAP *sprite, int x, int y, const Damage &only) {
    // The row copy skips MASK_COLOR_32, the mask of every 32-bit picture.
    if (bitmap_color_depth(dest) != 32 || bitmap_color_depth(sprite) != 32 || !is_memory_bitmap(dest) ||
        !is_memory_bitmap(sprite) || only.width() != dest->w || only.height() != dest->h) {
        draw_sprite(dest, sprite, x, y);
        return;
    }
    const int cl = dest->clip ? dest->cl : 0, cr = dest->clip ? dest->cr : dest->w;
    const int ct = dest->clip ? dest->ct : 0, cb = dest->clip ? dest->cb : dest->h;
    const int left = std::max(x, cl), right = std::min(x + sprite->w, cr);
    for (int row = std::max(y, ct); row < std::min(y + sprite->h, cb); row++) {
        uint32_t *d = reinterpret_cast<uint32_t *>(dest->line[row]);
        // Offset by x so that one destination column indexes both rows.
        const uint32_t *s = reinterpret_cast<const uint32_t *>(sprite->line[row - y]) - x;
        only.spans(row, [&](int a, int b) {
            a = std::max(a, left);
            b = std::min(b, right);
            if (a < b) present_rows::masked_copy(d + a, s + a, b - a);
        });
    }
}
