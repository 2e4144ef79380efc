/*
 * Stretches rows of 32-bit pixels by nearest source pixel, leaving the destination as it was
 * wherever the source holds the mask colour. For each destination row the code picks a source row,
 * widens it across the columns wanted, then merges or plainly copies it, depending on whether a
 * mask pixel turned up while widening. The widened row and that answer stay in the RowCache, so
 * neighbouring rows from one source row share the work. A cache and its scratch therefore serve
 * one region and one thread at a time.
 */
#include "shell/present_rows.h"

#include <allegro.h>
#include <emmintrin.h>

#include <cstring>

namespace present_rows {
namespace {

constexpr Pixel kMask = MASK_COLOR_32;

// Gathers the compare results of whole blocks and tests them once at the end, so the block loop
// has no early exit. An empty range gives false.
bool has_mask(const Pixel *s, int n) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
    __m128i any = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)), mask);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 4)), mask);
        const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8)), mask);
        const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 12)), mask);
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
    if (_mm_movemask_epi8(any))
        return true;
    for (; i < n; i++)
        if (s[i] == kMask)
            return true;
    return false;
}

// Source row r expanded to destination columns [x0, x1); returns a pointer
// that is indexed by destination column.
const Pixel *expand(const Region &r, const Pixel *s, Pixel *scratch, bool &masked) {
    switch (r.scale) {
    case Scale::Identity:
        masked = has_mask(s + r.x0, r.x1 - r.x0);
        // No copy is made: the cached pointer then leads into the source row itself, and scratch
        // stays untouched.
        return s;
    case Scale::Double: {
        // Even start so each source pixel lands on an aligned pair.
        const int a = r.x0 & ~1;
        const int sa = a / 2;
        // Rounded up so an odd x1 still gets its last pixel. Columns 3 to 6 (x0 = 3, x1 = 7) give
        // a = 2, sa = 1, sb = 4: source pixels 1 to 3 fill columns 2 to 7, one beyond the range at
        // either end, which scratch must have room for.
        const int sb = (r.x1 + 1) / 2;
        masked = has_mask(s + sa, sb - sa);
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
    // The lookup touches every pixel anyway, so the mask test is folded into it, without a branch.
    Pixel seen = 0;
    const int32_t *col = r.col;
    int i = r.x0;
    for (; i + 4 <= r.x1; i += 4) {
        const Pixel p0 = s[col[i]], p1 = s[col[i + 1]], p2 = s[col[i + 2]], p3 = s[col[i + 3]];
        scratch[i] = p0;
        scratch[i + 1] = p1;
        scratch[i + 2] = p2;
        scratch[i + 3] = p3;
        seen |= (p0 == kMask) | (p1 == kMask) | (p2 == kMask) | (p3 == kMask);
    }
    for (; i < r.x1; i++) {
        const Pixel p = s[col[i]];
        scratch[i] = p;
        seen |= (p == kMask);
    }
    masked = seen != 0;
    return scratch;
}

// A row with no mask pixel is a plain copy; streamed past the caches, since
// the destination is far bigger than they are and is not read back here.
void copy_row(Pixel *d, const Pixel *e, int n, bool stream) {
    if (!stream) {
        std::memcpy(d, e, static_cast<size_t>(n) * sizeof(Pixel));
        return;
    }
    int i = 0;
    // _mm_stream_si128 needs a 16-byte aligned address, so up to three pixels go singly first. The
    // source may have any alignment.
    while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0) {
        d[i] = e[i];
        i++;
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 8));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i + 12));
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 4), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 8), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + i + 12), f);
    }
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i)));
    for (; i < n; i++)
        d[i] = e[i];
}

// A row with mask pixels keeps, at each of them, what this destination row had:
// rows that repeat one source row differ there, so each is merged on its own.
void merge_row(Pixel *d, const Pixel *e, int n) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i skip = _mm_cmpeq_epi32(v, mask);
        // All four pixels are stored, the masked ones with their old value, so nothing else may
        // write these columns meanwhile.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i),
                         _mm_or_si128(_mm_and_si128(skip, old), _mm_andnot_si128(skip, v)));
    }
    for (; i < n; i++)
        if (e[i] != kMask)
            d[i] = e[i];
}

} // namespace

void stretch_row(const Region &r, int y, Pixel *dst, RowCache &cache) {
    // Rounds down, so y below dst_h keeps sy below src_h: 1080 rows stretched to 1440 take rows 0,
    // 0, 1, 2 for y = 0 to 3. The product is 64-bit so it cannot overflow an int.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * r.src_h / r.dst_h);
    if (sy != cache.sy) {
        // Adding x0 makes index 0 the first column wanted, matching dst + x0 below.
        cache.expanded = expand(r, r.src_lines[sy], cache.scratch, cache.masked) + r.x0;
        cache.sy = sy;
    }
    if (cache.masked)
        merge_row(dst + r.x0, cache.expanded, r.x1 - r.x0);
    else
        copy_row(dst + r.x0, cache.expanded, r.x1 - r.x0, r.stream);
}

void stretch_rows(const Region &r, int y0, int y1, Pixel *scratch) {
    RowCache cache{scratch};
    for (int y = y0; y < y1; y++) stretch_row(r, y, r.dst_lines[y], cache);
    // Streamed stores are weakly ordered; the fence puts them ahead of any later store, such as
    // one telling another thread the rows are done.
    _mm_sfence();
}

} // namespace present_rows
