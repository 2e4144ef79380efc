// The fast present: each destination column and row mapped once, each source
// row expanded once into a scratch row and written to every destination row
// that repeats it (present_rows.cpp).
//
// A present is worked out first (plan: which rows and columns, which way, how
// many cores, where the rows go) and then made (execute).
//
// On the library's X11 screen the rows are written straight into its image of
// the screen and the changed rectangles sent after (present_x11.cpp); any
// other screen gets every row through the library's line access, which hands
// the finished line y - 1 to the display when line y is asked for.
#include "frame/present.h"

#include "frame/damage.h"
#include "frame/present_rows.h"
#include "platform/present_x11.h"

#include <emmintrin.h>

#include <algorithm>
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

// One helper core. It makes rows [y0, y1) in chunks and publishes how far it
// has got, so the main thread can clear and send finished rows early.
class Helper {
public:
    Helper() = default;
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

    ~Helper() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void post(const Region &r, int y0, int y1, size_t scratchSize) {
        if (scratch_.size() < scratchSize) scratch_.resize(scratchSize);
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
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

    void loop() {
        uint64_t seen = 0;
        for (;;) {
            Region r;
            int y0, y1;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return generation_ != seen || stop_; });
                if (stop_) return;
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

    std::thread thread_;  // started by the first post
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    Region region_{};
    int y0_ = 0, y1_ = 0;
    uint64_t generation_ = 0;
    std::atomic<int> progress_{0};
    std::vector<Pixel> scratch_;
};

// How many more cores share a present that writes this many destination
// pixels. Up to about 3 million (a whole 1080p frame) one core writes them in a
// few milliseconds, well inside a tick, and more cores only add the hand-over:
// waking them and waiting for the last costs more CPU time than it saves, and
// on a busy machine each wake can come late. A whole frame at 1440p or 4K is
// far from the memory's write rate on one core, and measured whole 4K presents
// kept getting faster up to four writers.
constexpr int kMaxHelpers = 3;
int helpers_for(long pixels) {
    if (pixels < 3000000L) return 0;
    return kMaxHelpers;
}

// About how many destination pixels a present of source rows [sy0, sy1)
// writes: those of the damage's marked cells, or all when there is no damage.
long pixels_written(const Damage *damage, BITMAP *buffer, int w, int h, int sy0, int sy1) {
    const double rows = sy1 - sy0;
    double share = rows / buffer->h;
    if (damage && damage->width() == buffer->w && damage->height() == buffer->h)
        share = static_cast<double>(damage->marked_cells(sy0, sy1) * Damage::kCell) / (double(buffer->w) * buffer->h);
    return static_cast<long>(share * w * h);
}

// A frame made band by band keeps each band's rows in the core's own cache
// from drawing to presenting to clearing: this many rows of the playfield,
// about 480 KB, half of that cache.
constexpr int kBandRows = 64;

// Destinations bigger than the last-level cache share are written past the
// caches: they are not read back here, and would only push the playfield out.
constexpr long kStreamMinBytes = 8L * 1024 * 1024;

// The changed part of a present goes to the X server as rectangles: the
// source rows in strips of this many, and in each strip one rectangle per run
// of cells marked on any of its rows, runs fewer than kJoinCells apart joined.
// Measured on a virtual X server, the server's cost is in the rows it copies,
// row by row, and in the pixels: exact rectangles around each run of cells on
// each row cost it more at 1080p than these, and at 4K no less.
constexpr int kStripRows = 16;
constexpr int kJoinCells = 4;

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

// Where the rows of a present go.
enum class Route {
    Memory,  // the destination's lines are its pixels: every core writes them
    X11,     // the same into the library's image of the X11 screen, then the changed rectangles are sent
    Lines,   // any other screen: each row asked for through the library's line access, on this thread
};

// A present of source rows [sy0, sy1), worked out before a pixel is written.
struct Plan {
    enum class Way {
        Nothing,  // nothing of the destination to write
        Library,  // the library's stretch_sprite, clipped to [x0, x1) x [y0, y1)
        Rows,     // the fast rows
    } way = Way::Nothing;
    int sy0 = 0, sy1 = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination pixels to write
    const Damage *damage = nullptr;       // only its marked cells, or all of them
    bool clear = false;                   // leave those source cells black after
    // A source row is cleared right after its last destination row has gone
    // out, while it is still in the cache; that needs every source row shown,
    // each made by one core only.
    bool clearsAsItGoes = false;
    int parts = 1;  // cores sharing the rows, this thread's part first
    Route route = Route::Memory;
    present_x11::Screen *x11 = nullptr;
};

Plan plan_present(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage *damage, bool clear, int sy0, int sy1) {
    Plan p;
    p.sy0 = sy0 < 0 ? 0 : sy0;
    p.sy1 = sy1 > buffer->h ? buffer->h : sy1;
    if (p.sy0 >= p.sy1 || w <= 0 || h <= 0) return p;
    p.damage = damage && damage->width() == buffer->w && damage->height() == buffer->h ? damage : nullptr;
    p.clear = clear;

    // The stretch is placed at (0, 0), so only the clip rectangle can cut it.
    const int band0 = first_showing(p.sy0, buffer->h, h), band1 = first_showing(p.sy1, buffer->h, h);
    p.x0 = 0, p.y0 = band0, p.x1 = w, p.y1 = band1;
    if (dest->clip) {
        p.x0 = std::max(p.x0, dest->cl);
        p.y0 = std::max(p.y0, dest->ct);
        p.x1 = std::min(p.x1, dest->cr);
        p.y1 = std::min(p.y1, dest->cb);
    }
    const bool empty = p.x0 >= p.x1 || p.y0 >= p.y1;
    if (!fast_path_applies(dest, buffer, w, h)) {
        p.way = empty ? Plan::Way::Nothing : Plan::Way::Library;
        return p;
    }
    if (empty) return p;
    p.way = Plan::Way::Rows;
    p.clearsAsItGoes = clear && p.damage && p.y0 == band0 && p.y1 == band1 && h >= buffer->h;
    p.x11 = present_x11::screen_of(dest);
    p.route = p.x11 ? Route::X11 : is_memory_bitmap(dest) ? Route::Memory : Route::Lines;
    if (p.route != Route::Lines && p.y1 - p.y0 >= 8)
        p.parts = 1 + helpers_for(pixels_written(p.damage, buffer, w, h, p.sy0, p.sy1));
    return p;
}

// Everything a present keeps between frames, so the loop allocates nothing
// once the first frame is out; the helpers are stopped when it goes.
struct Presenter {
    Columns columns;
    std::vector<Pixel> scratch;
    std::vector<Pixel *> lines;
    std::vector<present_x11::Rect> rects;
    std::vector<uint8_t> stripTop, stripBottom;
    Helper helpers[kMaxHelpers];  // last, so they stop before the rest goes
};

Presenter &presenter() {
    static Presenter p;
    return p;
}

// Rectangles around the marked cells of rows [sy0, sy1), a few per strip of
// rows: one for each run of cells marked on any of the strip's rows, runs
// fewer than kJoinCells apart joined, from the first row the run is marked on
// to the last.
void changed_rects(const Plan &p, const Region &r, Presenter &ps) {
    ps.rects.clear();
    const auto add = [&](int x0, int x1, int y0, int y1) {
        x0 = std::max(x0, p.x0), x1 = std::min(x1, p.x1);
        y0 = std::max(y0, p.y0), y1 = std::min(y1, p.y1);
        if (x0 < x1 && y0 < y1) ps.rects.push_back({x0, y0, x1 - x0, y1 - y0});
    };
    if (!p.damage) {
        add(p.x0, p.x1, p.y0, p.y1);
        return;
    }
    const int cells = (r.src_w + Damage::kCell - 1) / Damage::kCell;
    const auto edge = [&](int c) { return c >= cells ? r.dst_w : r.cell_col[c]; };
    const auto row = [&](int sy) { return first_showing(sy, r.src_h, r.dst_h); };
    for (int s0 = p.sy0; s0 < p.sy1; s0 += kStripRows) {
        const int s1 = std::min(s0 + kStripRows, p.sy1);
        // Each cell's first and last marked row (+1) in the strip; no rows when top is 255.
        ps.stripTop.assign(static_cast<size_t>(cells), UINT8_MAX);
        ps.stripBottom.assign(static_cast<size_t>(cells), 0);
        bool any = false;
        for (int sy = s0; sy < s1; sy++)
            p.damage->spans(sy, [&](int a, int b) {
                any = true;
                const auto at = static_cast<uint8_t>(sy - s0);
                for (int c = a / Damage::kCell; c < (b + Damage::kCell - 1) / Damage::kCell; c++) {
                    uint8_t &top = ps.stripTop[static_cast<size_t>(c)];
                    if (top == UINT8_MAX) top = at;
                    ps.stripBottom[static_cast<size_t>(c)] = static_cast<uint8_t>(at + 1);
                }
            });
        if (!any) continue;
        int c0 = -1, c1 = -1, top = 0, bottom = 0;  // the open run
        for (int c = 0; c <= cells; c++) {
            const bool marked = c < cells && ps.stripTop[static_cast<size_t>(c)] != UINT8_MAX;
            if (c < cells && !marked) continue;
            if (marked && c0 >= 0 && c - c1 < kJoinCells) {
                c1 = c + 1;
                top = std::min(top, int(ps.stripTop[static_cast<size_t>(c)]));
                bottom = std::max(bottom, int(ps.stripBottom[static_cast<size_t>(c)]));
                continue;
            }
            if (c0 >= 0) add(edge(c0), edge(c1), row(s0 + top), row(s0 + bottom));
            if (!marked) break;
            c0 = c, c1 = c + 1;
            top = ps.stripTop[static_cast<size_t>(c)], bottom = ps.stripBottom[static_cast<size_t>(c)];
        }
    }
}

// Makes the planned rows: this thread's part while the helpers make theirs.
void make_rows(const Plan &p, BITMAP *dest, BITMAP *buffer, const Region &r, Presenter &ps) {
    const auto last_showing = [&](int y) {
        return y + 1 == r.dst_h || source_of(y + 1, buffer->h, r.dst_h) != source_of(y, buffer->h, r.dst_h);
    };
    const auto clear_row_once_shown = [&](int y) {
        if (p.clearsAsItGoes && last_showing(y)) clear_marked(buffer, *p.damage, source_of(y, buffer->h, r.dst_h));
    };
    present_rows::RowCache cache{ps.scratch.data()};
    if (p.route == Route::Lines) {
        // Asking for a line hands the one before to the display: its streamed
        // stores are fenced first so the display reads them complete.
        acquire_bitmap(dest);
        for (int y = p.y0; y < p.y1; y++) {
            if (!present_rows::row_wanted(r, y)) continue;
            _mm_sfence();
            present_rows::stretch_row(r, y, reinterpret_cast<Pixel *>(bmp_write_line(dest, y)), cache);
            clear_row_once_shown(y);
        }
        _mm_sfence();
        bmp_unwrite_line(dest);
        release_bitmap(dest);
        return;
    }
    // Rows are cut into one part per core; when it clears as it goes, a part starts
    // on a new source row.
    const auto part_start = [&](int i) {
        int y = p.y0 + static_cast<int>(static_cast<long>(p.y1 - p.y0) * i / p.parts);
        if (p.clearsAsItGoes && i > 0 && i < p.parts)
            while (y < p.y1 && !last_showing(y - 1)) y++;
        return y;
    };
    for (int i = 1; i < p.parts; i++)
        ps.helpers[i - 1].post(r, part_start(i), part_start(i + 1), ps.scratch.size());
    for (int y = p.y0; y < part_start(1); y++) {
        if (!present_rows::row_wanted(r, y)) continue;
        present_rows::stretch_row(r, y, ps.lines[static_cast<size_t>(y)], cache);
        clear_row_once_shown(y);
    }
    for (int i = 1; i < p.parts; i++) {
        if (!p.clearsAsItGoes) {
            ps.helpers[i - 1].wait_rows(part_start(i + 1));
            continue;
        }
        for (int y = part_start(i); y < part_start(i + 1); y++) {
            ps.helpers[i - 1].wait_rows(y + 1);
            clear_row_once_shown(y);
        }
    }
    _mm_sfence();
}

void execute(const Plan &p, BITMAP *dest, BITMAP *buffer, int w, int h) {
    if (p.way == Plan::Way::Library) {
        int cl, ct, cr, cb;
        get_clip_rect(dest, &cl, &ct, &cr, &cb);
        set_clip_rect(dest, p.x0, p.y0, p.x1 - 1, p.y1 - 1);
        stretch_sprite(dest, buffer, 0, 0, w, h);
        set_clip_rect(dest, cl, ct, cr, cb);
    }
    if (p.way != Plan::Way::Rows) {
        if (p.clear) clear_marked(buffer, p.damage, p.sy0, p.sy1);
        return;
    }

    Presenter &ps = presenter();
    ps.columns.prepare(buffer->w, w);
    const size_t scratchSize = static_cast<size_t>(w) + 8;
    if (ps.scratch.size() < scratchSize) ps.scratch.resize(scratchSize);
    if (ps.lines.size() < static_cast<size_t>(p.y1)) ps.lines.resize(static_cast<size_t>(p.y1));
    for (int y = p.y0; y < p.y1; y++) ps.lines[static_cast<size_t>(y)] = reinterpret_cast<Pixel *>(dest->line[y]);

    Region r;
    r.src_lines = reinterpret_cast<const Pixel *const *>(buffer->line);
    r.src_h = buffer->h;
    r.dst_lines = ps.lines.data();
    r.dst_h = h;
    r.src_w = buffer->w;
    r.dst_w = w;
    r.damage = p.damage;
    r.x0 = p.x0;
    r.x1 = p.x1;
    r.col = ps.columns.col.data();
    r.cell_col = ps.columns.cellCol.data();
    r.scale = ps.columns.scale;
    r.stream = static_cast<long>(w) * h * 4 >= kStreamMinBytes;

    if (p.x11) present_x11::before_writing(*p.x11, p.y0, p.y1);
    make_rows(p, dest, buffer, r, ps);
    if (p.x11) {
        changed_rects(p, r, ps);
        present_x11::send(*p.x11, ps.rects, p.sy1 >= buffer->h);
    }
    if (p.clear && !p.clearsAsItGoes) clear_marked(buffer, p.damage, p.sy0, p.sy1);
}

void present(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage *damage, bool clear, int sy0, int sy1) {
    execute(plan_present(dest, buffer, w, h, damage, clear, sy0, sy1), dest, buffer, w, h);
}

}  // namespace

void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h) {
    present(dest, buffer, w, h, nullptr, false, 0, buffer->h);
}

void present_changes(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage &damage, int sy0, int sy1) {
    present(dest, buffer, w, h, &damage, true, sy0, sy1 < 0 ? buffer->h : sy1);
}

int present_band_rows(BITMAP *dest, BITMAP *buffer, int w, int h, const Damage *damage) {
    if (!fast_path_applies(dest, buffer, w, h) || helpers_for(pixels_written(damage, buffer, w, h, 0, buffer->h)) > 0)
        return buffer->h;
    return kBandRows;
}

BITMAP *playfield_in_place(BITMAP *dest, BITMAP *buffer, int w, int h) {
    if (w != buffer->w || h != buffer->h || !fast_path_applies(dest, buffer, w, h)) return nullptr;
    if (dest->clip && (dest->cl > 0 || dest->ct > 0 || dest->cr < w || dest->cb < h)) return nullptr;
    if (dest->w < w || dest->h < h) return nullptr;
    if (is_memory_bitmap(dest)) return dest;
    if (!present_x11::screen_of(dest)) return nullptr;
    // A memory bitmap of one column, grown to the screen's width, its rows set
    // to the screen image's: the library draws into a memory bitmap through
    // its rows alone.
    static BITMAP *alias = nullptr;
    static unsigned char *aliasFirst = nullptr;
    if (alias && (aliasFirst != dest->line[0] || alias->w != w || alias->h != h)) {
        destroy_bitmap(alias);
        alias = nullptr;
    }
    if (!alias) {
        alias = create_bitmap_ex(32, 1, h);
        if (!alias) return nullptr;
        alias->w = w;
        for (int y = 0; y < h; y++) alias->line[y] = dest->line[y];
        set_clip_rect(alias, 0, 0, w - 1, h - 1);
        aliasFirst = dest->line[0];
    }
    return alias;
}

void begin_in_place(BITMAP *dest, BITMAP *inPlace, const Damage &damage) {
    if (present_x11::Screen *x11 = present_x11::screen_of(dest)) present_x11::before_writing(*x11, 0, inPlace->h);
    clear_marked(inPlace, &damage, 0, inPlace->h);
}

void end_in_place(BITMAP *dest, const Damage &damage) {
    present_x11::Screen *x11 = present_x11::screen_of(dest);
    if (!x11) return;
    Presenter &ps = presenter();
    ps.columns.prepare(damage.width(), damage.width());
    Plan p;
    p.sy0 = p.y0 = 0;
    p.sy1 = p.y1 = damage.height();
    p.x1 = damage.width();
    p.damage = &damage;
    Region r{};
    r.src_w = r.dst_w = damage.width();
    r.src_h = r.dst_h = damage.height();
    r.cell_col = ps.columns.cellCol.data();
    changed_rects(p, r, ps);
    present_x11::send(*x11, ps.rects, true);
}
