#pragma once
// The row kernels of the fast present (present.cpp): plain pointers in, no
// library calls, so they can run on any core.
#include <cstdint>

namespace present_rows {

using Pixel = uint32_t;

enum class Scale { Identity, Double, Table };

struct Region {
    const Pixel *const *src_lines; // source rows
    int src_h;
    Pixel *const *dst_lines;       // destination rows
    int dst_h;                     // height the source is stretched to
    int x0, x1;                    // destination columns to produce
    const int32_t *col;            // source column of every destination column
    Scale scale;
};

// Produces destination rows [y0, y1). scratch holds at least x1 + 8 pixels.
void stretch_rows(const Region &r, int y0, int y1, Pixel *scratch);

} // namespace present_rows
