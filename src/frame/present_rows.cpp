#include "frame/present_rows.h"

#include "frame/damage.h"

#include <allegro.h>
#include <emmintrin.h>

#include <cstring>

namespace present_rows {
namespace {

constexpr Pixel kMask = MASK_COLOR_32;

// A source row expanded to destination columns [x0, x1), in scratch (or the
// row itself at the playfield's own width); indexed by destination column.
const Pixel *expand(const Region &r, const Pixel *s, Pixel *scratch) {
    switch (r.scale) {
    case Scale::Identity:
        return s;
    case Scale::Double: {
        // Even start so each source pixel lands on an aligned pair.
        const int a = r.x0 & ~1;
        const int sa = a / 2;
        const int sb = (r.x1 + 1) / 2;
        int i = sa;
        Pixel *d = scratch + a;
        for (; i + 4 <= sb; i += 4, d += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4), _mm_unpackhi_epi32(v, v));
        }
        for (; i < sb; i++, d += 2)
            d[0] = d[1] = s[i];
        return scratch;
    }
    case Scale::Table:
        break;
    }
    const int32_t *col = r.col;
    int i = r.x0;
    for (; i + 4 <= r.x1; i += 4) {
        scratch[i] = s[col[i]];
        scratch[i + 1] = s[col[i + 1]];
        scratch[i + 2] = s[col[i + 2]];
        scratch[i + 3] = s[col[i + 3]];
    }
    for (; i < r.x1; i++) scratch[i] = s[col[i]];
    return scratch;
}

// Writes an expanded row out. Whole blocks of 16 pixels with no mask pixel,
// nearly all of them, are stored straight (streamed past the caches for big
// destinations: they are not read back here); a block holding the mask colour
// keeps, at each of those pixels, what this destination row had. Rows that
// repeat one source row differ there, so every row is merged on its own.
void put_row(Pixel *d, const Pixel *e, int n, bool stream) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
    int i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0) {
        if (e[i] != kMask) d[i] = e[i];
        i++;
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 8));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 12));
        const __m128i ma = _mm_cmpeq_epi32(a, mask), mb = _mm_cmpeq_epi32(b, mask);
        const __m128i mc = _mm_cmpeq_epi32(c, mask), mf = _mm_cmpeq_epi32(f, mask);
        __m128i *out = reinterpret_cast<__m128i *>(d + i);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ma, mb), _mm_or_si128(mc, mf))) == 0) {
            if (stream) {
                _mm_stream_si128(out, a);
                _mm_stream_si128(out + 1, b);
                _mm_stream_si128(out + 2, c);
                _mm_stream_si128(out + 3, f);
            } else {
                _mm_store_si128(out, a);
                _mm_store_si128(out + 1, b);
                _mm_store_si128(out + 2, c);
                _mm_store_si128(out + 3, f);
            }
            continue;
        }
        const __m128i v[4] = {a, b, c, f}, m[4] = {ma, mb, mc, mf};
        for (int k = 0; k < 4; k++)
            _mm_store_si128(out + k, _mm_or_si128(_mm_and_si128(m[k], _mm_load_si128(out + k)),
                                                  _mm_andnot_si128(m[k], v[k])));
    }
    for (; i < n; i++)
        if (e[i] != kMask) d[i] = e[i];
}

// Destination columns [x0, x1) of a row at twice the playfield's width,
// straight from the source row with no scratch row between: each source pixel
// goes to a pair of columns, the mask colour keeping what the row had.
void double_row(Pixel *d, const Pixel *s, int x0, int x1, bool stream) {
    int i = x0;
    const auto one = [&](int k) {
        const Pixel p = s[k / 2];
        if (p != kMask) d[k] = p;
    };
    if (i < x1 && (i & 1)) one(i++);
    const bool aligned = (reinterpret_cast<uintptr_t>(d + i) & 15) == 0;
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
    for (; i + 8 <= x1; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i / 2));
        const __m128i lo = _mm_unpacklo_epi32(v, v), hi = _mm_unpackhi_epi32(v, v);
        __m128i *out = reinterpret_cast<__m128i *>(d + i);
        const __m128i m = _mm_cmpeq_epi32(v, mask);
        if (_mm_movemask_epi8(m) == 0) {
            if (aligned && stream) {
                _mm_stream_si128(out, lo);
                _mm_stream_si128(out + 1, hi);
            } else {
                _mm_storeu_si128(out, lo);
                _mm_storeu_si128(out + 1, hi);
            }
            continue;
        }
        const __m128i mlo = _mm_unpacklo_epi32(m, m), mhi = _mm_unpackhi_epi32(m, m);
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(mlo, _mm_loadu_si128(out)), _mm_andnot_si128(mlo, lo)));
        _mm_storeu_si128(out + 1,
                         _mm_or_si128(_mm_and_si128(mhi, _mm_loadu_si128(out + 1)), _mm_andnot_si128(mhi, hi)));
    }
    for (; i < x1; i++) one(i);
}

// A source row that only one destination row shows, in the general scale:
// looked up straight into the destination, with no scratch row between.
void table_row(const Region &r, const Pixel *s, Pixel *d) {
    const int32_t *col = r.col;
    int i = r.x0;
    for (; i < r.x1; i++) {
        const Pixel p = s[col[i]];
        if (p != kMask) d[i] = p;
    }
}

int source_row(const Region &r, int y) { return source_of(y, r.src_h, r.dst_h); }

// Only the marked parts of the row, each made on its own. They are short, so
// no scratch row is kept between rows. They are streamed past the caches at
// every size: measured on the title screen, that spares reading in every
// destination line before writing it, about a tenth of the game's time.
void damaged_row(const Region &r, int sy, Pixel *dst, Pixel *scratch) {
    const Pixel *s = r.src_lines[sy];
    r.damage->spans(sy, [&](int a, int b) {
        Region part = r;
        part.x0 = r.cell_col[a / Damage::kCell];
        part.x1 = b == r.src_w ? r.dst_w : r.cell_col[b / Damage::kCell];
        if (part.x0 < r.x0) part.x0 = r.x0;
        if (part.x1 > r.x1) part.x1 = r.x1;
        if (part.x0 >= part.x1) return;
        if (r.scale == Scale::Table)
            table_row(part, s, dst);
        else if (r.scale == Scale::Double)
            double_row(dst, s, part.x0, part.x1, true);
        else
            put_row(dst + part.x0, expand(part, s, scratch) + part.x0, part.x1 - part.x0, true);
    });
}

} // namespace

void masked_copy(Pixel *d, const Pixel *e, int n) { put_row(d, e, n, false); }

bool row_wanted(const Region &r, int y) { return !r.damage || r.damage->row_marked(source_row(r, y)); }

void stretch_row(const Region &r, int y, Pixel *dst, RowCache &cache) {
    const int sy = source_row(r, y);
    if (r.damage) {
        damaged_row(r, sy, dst, cache.scratch);
        return;
    }
    if (sy != cache.sy) {
        const Pixel *s = r.src_lines[sy];
        // Shown by this row alone (a shrinking stretch, mostly): looked up
        // straight into the row, and the cache keeps the row it had.
        if (r.scale == Scale::Table && source_row(r, y + 1) != sy) {
            table_row(r, s, dst);
            return;
        }
        cache.sy = sy;
        cache.expanded = expand(r, s, cache.scratch) + r.x0;
    }
    put_row(dst + r.x0, cache.expanded, r.x1 - r.x0, r.stream);
}

void stretch_rows(const Region &r, int y0, int y1, Pixel *scratch) {
    RowCache cache{scratch};
    for (int y = y0; y < y1; y++) stretch_row(r, y, r.dst_lines[y], cache);
    _mm_sfence();
}

} // namespace present_rows
