#pragma once
// Which parts of the playfield a frame may have changed, kept in cells of 16
// pixels along each row. The screen keeps what it was last given, so the
// present writes only these cells and leaves the rest as it is.
#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class Damage {
public:
    static constexpr int kCell = 16;

    // A playfield of w x h, nothing marked.
    void reset(int w, int h);
    void clear();
    void mark_all();
    // Marks what either (or both) of two damages of this one's size mark.
    void unite(const Damage &a, const Damage &b);
    void intersect(const Damage &a, const Damage &b);
    // Marks the cells where sprite, drawn masked at (x, y), has a pixel.
    void mark_opaque(BITMAP *sprite, int x, int y);
    // Marks every cell the area touches; what lies outside the playfield is cut off.
    void mark(int x, int y, int w, int h);

    // How many cells are marked on rows [y0, y1).
    long marked_cells(int y0, int y1) const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool row_marked(int y) const { return rowMarked_[static_cast<size_t>(y)] != 0; }

    // Calls span(x0, x1) for each run of marked cells on row y, left to right,
    // in pixels, the last one ending at the playfield's edge.
    template <class Span>
    void spans(int y, Span span) const {
        if (row_marked(y)) runs(row_bits(y), span);
    }

private:
    const uint64_t *row_bits(int y) const { return &bits_[static_cast<size_t>(y) * words_]; }

    template <class Span>
    void runs(const uint64_t *bits, Span &span) const {
        int start = -1;  // the cell the open run began at
        for (int w = 0; w < words_; w++) {
            const uint64_t word = bits[w];
            int b = 0;
            while (b < 64) {
                // From bit b on, skip the cells in the state the run is in.
                const uint64_t rest = (start < 0 ? word : ~word) >> b;
                if (!rest) break;
                b += __builtin_ctzll(rest);
                if (start < 0) {
                    start = w * 64 + b;
                } else {
                    emit(span, start, w * 64 + b);
                    start = -1;
                }
            }
        }
        if (start >= 0) emit(span, start, cells_);
    }

    template <class Span>
    void emit(Span &span, int c0, int c1) const {
        span(c0 * kCell, c1 * kCell < width_ ? c1 * kCell : width_);
    }

    int width_ = 0, height_ = 0, cells_ = 0, words_ = 0;
    std::vector<uint64_t> bits_;  // cells beyond the last are never marked
    std::vector<uint8_t> rowMarked_;
};

// draw_sprite(dest, sprite, x, y) for 32-bit memory bitmaps, but only in the
// marked cells of dest (the damage is sized as dest): a picture that stands
// still needs drawing only where the frame has changed.
void draw_sprite_marked(BITMAP *dest, BITMAP *sprite, int x, int y, const Damage &only);
