// The fast present: the same nearest-neighbour stretch as the library's masked
// stretch_sprite(dest, buffer, 0, 0, w, h), pixel for pixel, but with each
// destination column and row mapped once, each source row expanded once into a
// cached scratch row and then streamed out to every destination row that
// repeats it.
//
// The library picks source column floor(i * sw / dw) for destination column i
// (an exact integer stepping, not a rounded 16.16 step), and source row
// floor(j * sh / dh) for destination row j, also when the destination is
// clipped. Pixels equal to MASK_COLOR_32 (the whole 32-bit word) are skipped and
// leave what the destination had.
#include "shell/present.h"
#include "shell/present_rows.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using present_rows::Pixel;

// Column table for one (source width, destination width), kept between frames
// so the loop allocates nothing once the first frame is out.
struct Columns {
    int srcW = -1;
    int dstW = -1;
    present_rows::Scale scale = present_rows::Scale::Table;
    std::vector<int32_t> col;

    void prepare(int sw, int dw) {
        if (sw == srcW && dw == dstW)
            return;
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

Columns columns;

// One job: destination rows [y0, y1) of the clipped region, columns [x0, x1).
struct Job {
    BITMAP *dest;
    BITMAP *src;
    int w, h, x0, x1;
};

void run_rows(const Job &job, int y0, int y1, std::vector<Pixel> &scratch) {
    present_rows::Region r;
    r.src_lines = reinterpret_cast<const Pixel *const *>(job.src->line);
    r.src_h = job.src->h;
    r.dst_lines = reinterpret_cast<Pixel *const *>(job.dest->line);
    r.dst_h = job.h;
    r.x0 = job.x0;
    r.x1 = job.x1;
    r.col = columns.col.data();
    r.scale = columns.scale;
    present_rows::stretch_rows(r, y0, y1, scratch.data());
}

// A second core takes the lower part of the picture: one writer alone cannot
// reach the memory's write rate at 4K.
class Helper {
public:
    void run(const Job &job, int y0, int y1) {
        start();
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = job;
            y0_ = y0;
            y1_ = y1;
            busy_ = true;
            ++generation_;
        }
        wake_.notify_one();
    }

    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return !busy_; });
    }

    std::vector<Pixel> &scratch(size_t n) {
        if (scratch_.size() < n)
            scratch_.resize(n);
        return scratch_;
    }

private:
    void start() {
        if (started_)
            return;
        started_ = true;
        // Lives as long as the program: it only ever waits for the next frame.
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        uint64_t seen = 0;
        for (;;) {
            Job job;
            int y0, y1;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                job = job_;
                y0 = y0_;
                y1 = y1_;
            }
            run_rows(job, y0, y1, scratch_);
            {
                std::lock_guard<std::mutex> lock(m_);
                busy_ = false;
            }
            done_.notify_one();
        }
    }

    bool started_ = false;
    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_{};
    int y0_ = 0, y1_ = 0;
    bool busy_ = false;
    uint64_t generation_ = 0;
    std::vector<Pixel> scratch_;
};

Helper helper;
std::vector<Pixel> mainScratch;

// Below this many destination pixels the hand-over costs more than it saves.
constexpr long kTwoCoreMinPixels = 1600L * 900L;

bool fast_path_applies(BITMAP *dest, BITMAP *src, int w, int h) {
    return w > 0 && h > 0 && dest != src && bitmap_color_depth(dest) == 32 &&
           bitmap_color_depth(src) == 32 && is_memory_bitmap(dest) && src->w > 0 && src->h > 0;
}

} // namespace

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
    if (x0 >= x1 || y0 >= y1)
        return;

    columns.prepare(buffer->w, w);
    const size_t scratchSize = static_cast<size_t>(w) + 8;
    if (mainScratch.size() < scratchSize)
        mainScratch.resize(scratchSize);
    std::vector<Pixel> &helperScratch = helper.scratch(scratchSize);
    (void)helperScratch;

    const Job job{dest, buffer, w, h, x0, x1};
    const long pixels = static_cast<long>(x1 - x0) * (y1 - y0);
    if (pixels >= kTwoCoreMinPixels && y1 - y0 >= 2) {
        const int mid = y0 + (y1 - y0) / 2;
        helper.run(job, mid, y1);
        run_rows(job, y0, mid, mainScratch);
        helper.wait();
    } else {
        run_rows(job, y0, y1, mainScratch);
    }
}
