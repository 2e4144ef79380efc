#pragma once
// The row kernels of the fast present (present.cpp): plain pointers in, no
// library calls, so they can run on any core.
#include <cstdint>

class Damage;

namespace present_rows {

using Pixel = uint32_t;

// The library's nearest-neighbour mapping for a stretch of n pixels to m:
// destination index i shows source index floor(i * n / m).
inline int source_of(int i, int n, int m) { return static_cast<int>(static_cast<int64_t>(i) * n / m); }

// The first destination index that shows source index s or one after it: the
// smallest i with source_of(i, n, m) >= s.
inline int first_showing(int s, int n, int m) {
    return static_cast<int>((static_cast<int64_t>(s) * m + n - 1) / n);
}

enum class Scale { Identity, Double, Table };

struct Region {
    const Pixel *const *src_lines; // source rows
    int src_h;
    Pixel *const *dst_lines;       // destination rows
    int dst_h;                     // height the source is stretched to
    int src_w, dst_w;              // and the widths
    int x0, x1;                    // destination columns to produce
    const int32_t *col;            // source column of every destination column
    Scale scale;
    bool stream;                   // write past the caches (big destinations)
    const Damage *damage;          // only the source cells marked here, or all of it
    const int32_t *cell_col;       // the first destination column of every cell edge
};

// Remembers the last source row expanded, so rows made one at a time still
// expand each source row once. scratch holds at least x1 + 8 pixels.
struct RowCache {
    Pixel *scratch;
    int sy = -1;
    const Pixel *expanded = nullptr;
};

// Makes destination row y into dst (the row's first pixel, column 0). With a
// damage, only the columns its source row has marked.
void stretch_row(const Region &r, int y, Pixel *dst, RowCache &cache);

// Copies n pixels from e to d, leaving d as it is where e has the mask colour.
void masked_copy(Pixel *d, const Pixel *e, int n);

// Whether destination row y shows any of the source that is to be presented.
bool row_wanted(const Region &r, int y);

// Makes destination rows [y0, y1) into r.dst_lines.
void stretch_rows(const Region &r, int y0, int y1, Pixel *scratch);

} // namespace present_rows
