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
#include "shell/present.h"
#include "shell/present_rows.h"

#include <emmintrin.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using present_rows::Pixel;
using present_rows::Region;

// Column table for one (source width, destination width), kept between frames
// so the loop allocates nothing once the first frame is out.
struct Columns {
    int srcW = -1;
    int dstW = -1;
    present_rows::Scale scale = present_rows::Scale::Table;
    std::vector<int32_t> col;

    void prepare(int sw, int dw) {
        if (sw == srcW && dw == dstW) return;
        srcW = sw;
        dstW = dw;
        col.resize(static_cast<size_t>(dw));
        for (int i = 0; i < dw; i++)
            col[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<int64_t>(i) * sw / dw);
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

// Destinations bigger than the last-level cache share are written past the
// caches: they are not read back here, and would only push the playfield out.
constexpr long kStreamMinBytes = 8L * 1024 * 1024;

bool fast_path_applies(BITMAP *dest, BITMAP *src, int w, int h) {
    return w > 0 && h > 0 && dest != src && src->w > 0 && src->h > 0 &&
           bitmap_color_depth(dest) == 32 && bitmap_color_depth(src) == 32 &&
           is_memory_bitmap(src) && is_linear_bitmap(dest);
}

}  // namespace

void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h) {
    if (!fast_path_applies(dest, buffer, w, h)) {
        stretch_sprite(dest, buffer, 0, 0, w, h);
        return;
    }

    // The stretch is placed at (0, 0), so only the clip rectangle can cut it.
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (dest->clip) {
        x0 = dest->cl > 0 ? dest->cl : 0;
        y0 = dest->ct > 0 ? dest->ct : 0;
        x1 = dest->cr < w ? dest->cr : w;
        y1 = dest->cb < h ? dest->cb : h;
    }
    if (x0 >= x1 || y0 >= y1) return;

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
    r.x0 = x0;
    r.x1 = x1;
    r.col = columns.col.data();
    r.scale = columns.scale;
    const long pixels = static_cast<long>(x1 - x0) * (y1 - y0);
    r.stream = pixels * 4 >= kStreamMinBytes;

    // Rows are cut into one part per core; part 0 is this thread's.
    const int parts = 1 + (y1 - y0 >= 8 ? helpers_for(pixels) : 0);
    auto part_start = [&](int i) { return y0 + static_cast<int>(static_cast<long>(y1 - y0) * i / parts); };

    if (is_memory_bitmap(dest)) {
        for (int i = 1; i < parts; i++) helpers[i - 1].post(r, part_start(i), part_start(i + 1), scratchSize);
        present_rows::stretch_rows(r, y0, part_start(1), scratch.data());
        for (int i = 1; i < parts; i++) helpers[i - 1].wait_rows(part_start(i + 1));
        return;
    }

    // A screen or video bitmap: every row is asked for through the library,
    // which tells the display about the one before. The helpers write their
    // rows straight to the bitmap's lines only where the library hands out
    // those very lines (it does on X11); any row it hands out elsewhere is
    // made again there.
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
        _mm_sfence();
        Pixel *p = y == y0 ? first : reinterpret_cast<Pixel *>(bmp_write_line(dest, y));
        present_rows::stretch_row(r, y, p, cache);
    }
    for (int i = 1; i < shared; i++)
        for (int y = part_start(i); y < part_start(i + 1); y++) {
            helpers[i - 1].wait_rows(y + 1);
            _mm_sfence();
            Pixel *p = reinterpret_cast<Pixel *>(bmp_write_line(dest, y));
            if (p != lines[static_cast<size_t>(y)]) present_rows::stretch_row(r, y, p, cache);
        }
    _mm_sfence();
    bmp_unwrite_line(dest);
    release_bitmap(dest);
}
