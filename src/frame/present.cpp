// The fast present: the same nearest-neighbour stretch as the library's masked
// stretch_sprite(dest, buffer, 0, 0, w, h), pixel for pixel, but with each
// destination column and row mapped once, each source row expanded once into a
// cached scratch row and then written out to every destination row that
// repeats it (present_rows.cpp).
//
// The library picks source column floor(i * sw / dw) for destination column i
// (an exact integer stepping; a 16.16 step would be off by one in places), and
// source row floor(j * sh / dh) for destination row j, also when the
// destination is clipped. Pixels equal to MASK_COLOR_32 (the whole 32-bit
// word) are skipped and leave what the destination had.
//
// On the X11 screen each row goes through the library's line access: asking
// for line y hands the finished line y - 1 to the X server, so the server
// copies rows while the next ones are made. Measured on Xvfb at 4K this beats
// both the library's stretch and composing into a memory bitmap and blitting
// it (the blit alone costs more than the whole present).
//
// The biggest destinations (1440p, 4K) are shared with more cores, each making
// a band of rows.
//
// Presenting changes writes only the destination pixels that show marked
// cells, and clears those cells in the buffer as it goes.
#include "frame/present.h"

#include "frame/damage.h"
#include "frame/present_rows.h"

#include <emmintrin.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <cstring>
#include <vector>

namespace {

using present_rows::first_showing;
using present_rows::Pixel;
using present_rows::Region;
using present_rows::source_of;

// Column table for one (source width, destination width), kept between frames
// so the loop allocates nothing once the first frame is out.
struct Columns {
    int srcW = -1;
    int dstW = -1;
    present_rows::Scale scale = present_rows::Scale::Table;
    std::vector<int32_t> col;
    // The first destination column showing each edge between cells.
    std::vector<int32_t> cellCol;

    void prepare(int sw, int dw) {
        if (sw == srcW && dw == dstW) return;
        srcW = sw;
        dstW = dw;
        col.resize(static_cast<size_t>(dw));
        for (int i = 0; i < dw; i++)
            col[static_cast<size_t>(i)] = source_of(i, sw, dw);
        cellCol.resize(static_cast<size_t>(sw / Damage::kCell + 1));
        for (size_t c = 0; c < cellCol.size(); c++)
            cellCol[c] = first_showing(static_cast<int>(c) * Damage::kCell, sw, dw);
        if (dw == sw)
            scale = present_rows::Scale::Identity;
        else if (dw == 2 * sw)
            scale = present_rows::Scale::Double;
        else
            scale = present_rows::Scale::Table;
    }
};

// The second core. It makes rows [y0, y1) in chunks and publishes how far it
// has got, so the main thread can hand finished rows to the X server early.
class Helper {
public:
    void post(const Region &r, int y0, int y1, size_t scratchSize) {
        if (scratch_.size() < scratchSize) scratch_.resize(scratchSize);
        start();
        progress_.store(y0, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(m_);
            region_ = r;
            y0_ = y0;
            y1_ = y1;
            ++generation_;
        }
        wake_.notify_one();
    }

    // Waits until every row before y is made.
    void wait_rows(int y) {
        for (int spins = 0; progress_.load(std::memory_order_acquire) < y; spins++)
            if (spins > 64) std::this_thread::yield();
    }

private:
    static constexpr int kChunk = 16;

    void start() {
        if (started_) return;
        started_ = true;
        // Lives as long as the program: between frames it only waits.
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        uint64_t seen = 0;
        for (;;) {
            Region r;
            int y0, y1;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                r = region_;
                y0 = y0_;
                y1 = y1_;
            }
            for (int y = y0; y < y1; y += kChunk) {
                const int end = y + kChunk < y1 ? y + kChunk : y1;
                present_rows::stretch_rows(r, y, end, scratch_.data());
                progress_.store(end, std::memory_order_release);
            }
        }
    }

    bool started_ = false;
    std::mutex m_;
    std::condition_variable wake_;
    Region region_{};
    int y0_ = 0, y1_ = 0;
    uint64_t generation_ = 0;
    std::atomic<int> progress_{0};
    std::vector<Pixel> scratch_;
};

// Never destroyed: the helper threads wait on them until the process ends.
constexpr int kMaxHelpers = 3;
Helper *const helpers = new Helper[kMaxHelpers];
Columns &columns = *new Columns;
std::vector<Pixel> &scratch = *new std::vector<Pixel>;
std::vector<Pixel *> &lines = *new std::vector<Pixel *>;

// How many more cores share a present of this many pixels. Up to about 3
// million pixels (1080p) one core writes a frame in a few milliseconds, well
// inside a tick, and a second one only adds the hand-over: measured in the
// game at 1080p, one core or two took the same CPU time per present, about
// that of a memcpy of the frame. From 3 million pixels (1440p, 4K) one writer
// is far from the memory's write rate, and measured 4K presents kept getting
// faster up to four writers.
int helpers_for(long pixels) {
    if (pixels < 3000000L) return 0;
    return kMaxHelpers;
}

// A frame made band by band keeps each band's rows in the core's own cache
// from drawing to presenting to clearing: this many rows of the playfield,
// about 480 KB, half of that cache.
constexpr int kBandRows = 64;

// Destinations bigger than the last-level cache share are written past the
// caches: they are not read back here, and would only push the playfield out.
constexpr long kStreamMinBytes = 8L * 1024 * 1024;

bool fast_path_applies(BITMAP *dest, BITMAP *src, int w, int h) {
    return w > 0 && h > 0 && dest != src && src->w > 0 && src->h > 0 &&
           bitmap_color_depth(dest) == 32 && bitmap_color_depth(src) == 32 &&
           is_memory_bitmap(src) && is_linear_bitmap(dest);
}

// Sets the marked cells of source row sy black.
void clear_marked(BITMAP *buffer, const Damage &damage, int sy) {
    Pixel *row = reinterpret_cast<Pixel *>(buffer->line[sy]);
    damage.spans(sy, [row](int a, int b) { std::memset(row + a, 0, static_cast<size_t>(b - a) * 4); });
}

// The same for rows [sy0, sy1); all of them with no damage.
void clear_marked(BITMAP *buffer, const Damage *damage, int sy0, int sy1) {
    if (damage && bitmap_color_depth(buffer) == 32) {
        for (int y = sy0; y < sy1; y++) clear_marked(buffer, *damage, y);
        return;
    }
    int cl, ct, cr, cb;
    get_clip_rect(buffer, &cl, &ct, &cr, &cb);
    set_clip_rect(buffer, 0, 0, buffer->w - 1, buffer->h - 1);
    rectfill(buffer, 0, sy0, buffer->w - 1, sy1 - 1, makecol(0, 0, 0));
    set_clip_rect(buffer, cl, ct, cr, cb);
}

// The present itself, of source rows [sy0, sy1) (the destination rows that
// show them); with clear, it also leaves the marked cells of those rows (or
// all of them, with no damage) black.
void present(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage *damage, bool clear, int sy0, int sy1) {
    if (damage && (damage->width() != buffer->w || damage->height() != buffer->h)) damage = nullptr;
    if (sy0 < 0) sy0 = 0;
    if (sy1 > buffer->h) sy1 = buffer->h;
    if (sy0 >= sy1 || w <= 0 || h <= 0) return;
    const int band0 = first_showing(sy0, buffer->h, h), band1 = first_showing(sy1, buffer->h, h);

    // The stretch is placed at (0, 0), so only the clip rectangle can cut it.
    int x0 = 0, y0 = band0, x1 = w, y1 = band1;
    if (dest->clip) {
        x0 = dest->cl > x0 ? dest->cl : x0;
        y0 = dest->ct > y0 ? dest->ct : y0;
        x1 = dest->cr < x1 ? dest->cr : x1;
        y1 = dest->cb < y1 ? dest->cb : y1;
    }
    if (!fast_path_applies(dest, buffer, w, h)) {
        if (x0 < x1 && y0 < y1) {
            int cl, ct, cr, cb;
            get_clip_rect(dest, &cl, &ct, &cr, &cb);
            set_clip_rect(dest, x0, y0, x1 - 1, y1 - 1);
            stretch_sprite(dest, buffer, 0, 0, w, h);
            set_clip_rect(dest, cl, ct, cr, cb);
        }
        if (clear) clear_marked(buffer, damage, sy0, sy1);
        return;
    }
    if (x0 >= x1 || y0 >= y1) {
        if (clear) clear_marked(buffer, damage, sy0, sy1);
        return;
    }

    columns.prepare(buffer->w, w);
    const size_t scratchSize = static_cast<size_t>(w) + 8;
    if (scratch.size() < scratchSize) scratch.resize(scratchSize);
    if (lines.size() < static_cast<size_t>(y1)) lines.resize(static_cast<size_t>(y1));
    for (int y = y0; y < y1; y++) lines[static_cast<size_t>(y)] = reinterpret_cast<Pixel *>(dest->line[y]);

    Region r;
    r.src_lines = reinterpret_cast<const Pixel *const *>(buffer->line);
    r.src_h = buffer->h;
    r.dst_lines = lines.data();
    r.dst_h = h;
    r.src_w = buffer->w;
    r.dst_w = w;
    r.damage = damage;
    r.x0 = x0;
    r.x1 = x1;
    r.col = columns.col.data();
    r.cell_col = columns.cellCol.data();
    r.scale = columns.scale;
    const long pixels = static_cast<long>(w) * h;
    r.stream = pixels * 4 >= kStreamMinBytes;

    // A source row is cleared right after the last destination row showing it
    // has gone out, while it is still in the cache; that needs every source
    // row shown, and each one made by one core only.
    const bool fused = clear && damage && y0 == band0 && y1 == band1 && h >= buffer->h;
    auto last_showing = [&](int y) {
        return y + 1 == h || source_of(y + 1, buffer->h, h) != source_of(y, buffer->h, h);
    };

    // Rows are cut into one part per core; part 0 is this thread's.
    const int parts = 1 + (y1 - y0 >= 8 ? helpers_for(pixels) : 0);
    auto part_start = [&](int i) {
        int y = y0 + static_cast<int>(static_cast<long>(y1 - y0) * i / parts);
        if (fused && i > 0 && i < parts)
            while (y < y1 && !last_showing(y - 1)) y++;
        return y;
    };

    // Every row is asked for through the library, which tells the display
    // (when dest is the screen) about the one before. The helpers write their
    // rows straight to the bitmap's lines only where the library hands out
    // those very lines (it does on X11); any row it hands out elsewhere is
    // made again there. Rows that show nothing marked are left alone.
    auto done_with = [&](int y) {
        if (fused && last_showing(y)) clear_marked(buffer, *damage, source_of(y, buffer->h, h));
    };
    acquire_bitmap(dest);
    Pixel *first = reinterpret_cast<Pixel *>(bmp_write_line(dest, y0));
    const bool sameLines = first == reinterpret_cast<Pixel *>(dest->line[y0]);
    const int shared = sameLines ? parts : 1;
    for (int i = 1; i < shared; i++) helpers[i - 1].post(r, part_start(i), part_start(i + 1), scratchSize);
    present_rows::RowCache cache{scratch.data()};
    // Asking for a line hands the one before to the display: its streamed
    // stores are fenced first so the display reads them complete.
    const int own = part_start(1) < y1 && shared > 1 ? part_start(1) : y1;
    for (int y = y0; y < own; y++) {
        if (!present_rows::row_wanted(r, y)) continue;
        _mm_sfence();
        Pixel *p = y == y0 ? first : reinterpret_cast<Pixel *>(bmp_write_line(dest, y));
        present_rows::stretch_row(r, y, p, cache);
        done_with(y);
    }
    for (int i = 1; i < shared; i++)
        for (int y = part_start(i); y < part_start(i + 1); y++) {
            helpers[i - 1].wait_rows(y + 1);
            if (!present_rows::row_wanted(r, y)) continue;
            _mm_sfence();
            Pixel *p = reinterpret_cast<Pixel *>(bmp_write_line(dest, y));
            if (p != lines[static_cast<size_t>(y)]) present_rows::stretch_row(r, y, p, cache);
            done_with(y);
        }
    _mm_sfence();
    bmp_unwrite_line(dest);
    release_bitmap(dest);
    if (clear && !fused) clear_marked(buffer, damage, sy0, sy1);
}

}  // namespace

void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h) {
    present(dest, buffer, w, h, nullptr, false, 0, buffer->h);
}

void present_changes(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage &damage, int sy0, int sy1) {
    present(dest, buffer, w, h, &damage, true, sy0, sy1 < 0 ? buffer->h : sy1);
}

int present_band_rows(BITMAP *dest, BITMAP *buffer, int w, int h) {
    if (!fast_path_applies(dest, buffer, w, h) || helpers_for(static_cast<long>(w) * h) > 0) return buffer->h;
    return kBandRows;
}
