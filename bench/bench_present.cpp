// The present beside the library's masked stretch_sprite and a memcpy of the
// screen's bytes, at the usual desktop sizes, all in one run so the ratios
// compare like with like; and whole passes of the loop (tick, frame, present)
// beside the same passes written literally.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/cStar.h"
#include "game/cHorseKiwiCol.h"
#include "game/cTitle.h"
#include "app/main_loop.h"
#include "frame/present.h"
#include "game/playfield.h"
#include "frame/frame_assets.h"
#include "platform/startup.h"

namespace {

const int kSizes[][2] = {{1280, 720}, {1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

BITMAP *playfield() {
    static BITMAP *b = [] {
        BITMAP *p = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
        uint32_t s = 12345;
        for (int y = 0; y < p->h; y++)
            for (int x = 0; x < p->w; x++) {
                s = s * 1103515245u + 12345u;
                reinterpret_cast<uint32_t *>(p->line[y])[x] = (s >> 8) & 0xFFFFFF;
            }
        return p;
    }();
    return b;
}

BITMAP *destination(int w, int h) {
    static std::map<long, BITMAP *> made;
    BITMAP *&d = made[static_cast<long>(w) * 100000 + h];
    if (!d) {
        d = create_bitmap(w, h);
        clear_bitmap(d);
    }
    return d;
}

void BM_Present(benchmark::State &state, int w, int h) {
    BITMAP *d = destination(w, h);
    for (auto _ : state) present_frame(d, playfield(), w, h);
    state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
}

void BM_Library(benchmark::State &state, int w, int h) {
    BITMAP *d = destination(w, h);
    for (auto _ : state) stretch_sprite(d, playfield(), 0, 0, w, h);
    state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
}

void BM_Memcpy(benchmark::State &state, int w, int h) {
    const size_t n = size_t(w) * h * 4;
    std::vector<char> from(n, 1), to(n, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

void BM_Memset(benchmark::State &state, int w, int h) {
    const size_t n = size_t(w) * h * 4;
    std::vector<char> to(n, 2);
    for (auto _ : state) {
        std::memset(to.data(), 3, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

// Stand-ins when assets/ is not there yet: a white star, a brown kiwi, two
// coloured horses, a grey logo and the library's own font.
BITMAP *picture(const std::string &name, int w, int h, int colour) {
    const std::string path = std::string(KIWI_SOURCE_DIR) + "/assets/" + name;
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    if (b) return b;
    std::fprintf(stderr, "bench_present: %s missing, using a stand-in\n", path.c_str());
    b = create_bitmap(w, h);
    clear_to_color(b, MASK_COLOR_32);
    circlefill(b, w / 2, h / 2, w / 2 - 1, colour);
    return b;
}

// The real pictures from assets/ (stand-ins where missing), loaded once.
const cFrameAssets &bench_assets() {
    static cFrameAssets assets{};
    if (!assets.star) {
        assets.star = picture("sStar.bmp", 32, 32, makecol(255, 255, 255));
        assets.kiwi = picture("sKiwi.bmp", 162, 159, makecol(120, 80, 40));
        assets.horse = picture("sHorse.bmp", 162, 159, makecol(0, 0, 255));
        assets.horse2 = picture("sHorse2.bmp", 162, 159, makecol(255, 0, 0));
        assets.logo = picture("sLogo.bmp", 1720, 480, makecol(128, 128, 128));
        const std::string fontPath = std::string(KIWI_SOURCE_DIR) + "/assets/sFont.pcx";
        assets.font = load_font(fontPath.c_str(), nullptr, nullptr);
        if (!assets.font) assets.font = font;
        assets.prompt = make_prompt(assets.font);
        assets.starSizes.make(assets.star);
        assets.bursts.make();  // a touch draws its burst from these
    }
    return assets;
}

// In the race with the winner's lines and the prompt up, or on the title screen.
cGameState &bench_state(bool racing) {
    static cGameState game;
    game.create();
    game.race.blueWins = racing;  // the winner text is drawn too
    game.title.playing = racing;
    game.title.showPrompt = true;
    return game;
}

// One pass of the game's loop: the stars' tick and the frame made as the game
// makes it (drawn, presented where it changed, cleared).
void BM_WholeFrame(benchmark::State &state, int w, int h, bool racing) {
    const cFrameAssets &assets = bench_assets();
    cGameState &game = bench_state(racing);
    BITMAP *buffer = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    clear_bitmap(buffer);
    BITMAP *dest = destination(w, h);

    const cFrameSource frame{&game, buffer, &assets, w, h};
    cShown shown;
    // How much of the playfield a frame sends to the screen, on average.
    double presented = 0;
    for (auto _ : state) {
        for (cStar &s : game.stars) s.run();
        make_frame(frame, shown, dest);
        state.PauseTiming();
        for (int y = 0; y < buffer->h; y++) shown.toPresent.spans(y, [&](int a, int b) { presented += b - a; });
        state.ResumeTiming();
    }
    state.counters["presented"] = presented / (double(buffer->w) * buffer->h) / double(state.iterations());
    destroy_bitmap(buffer);
}

// The same pass with the loop written literally: clear the buffer, draw
// everything with the game's own draw methods, stretch all of it with the
// library. The reference the frame's passes are measured against.
void BM_LiteralFrame(benchmark::State &state, int w, int h, bool racing) {
    const cFrameAssets &a = bench_assets();
    cGameState &game = bench_state(racing);
    BITMAP *buffer = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    BITMAP *dest = destination(w, h);
    for (auto _ : state) {
        for (cStar &s : game.stars) s.run();
        clear_bitmap(buffer);
        for (const cStar &star : game.stars) star.draw(buffer, a.star);
        if (game.title.playing) game.race.draw(buffer, a.kiwi, a.horse, a.horse2, a.font);
        game.title.draw(buffer, a.logo, a.font);
        stretch_sprite(dest, buffer, 0, 0, w, h);
    }
    destroy_bitmap(buffer);
}

// Keeps every run's time per iteration for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string name(const char *what, int w, int h) {
    return std::string(what) + "/" + std::to_string(w) + "x" + std::to_string(h) + "/real_time";
}

}  // namespace

int main(int argc, char **argv) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "bench_present: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    for (const auto &s : kSizes) {
        const int w = s[0], h = s[1];
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("Present/" + size).c_str(), BM_Present, w, h)->UseRealTime();
        benchmark::RegisterBenchmark(("Library/" + size).c_str(), BM_Library, w, h)->UseRealTime();
        benchmark::RegisterBenchmark(("Memcpy/" + size).c_str(), BM_Memcpy, w, h)->UseRealTime();
        benchmark::RegisterBenchmark(("Memset/" + size).c_str(), BM_Memset, w, h)->UseRealTime();
    }
    for (auto pass : {std::make_pair("WholeFrame", BM_WholeFrame), std::make_pair("LiteralFrame", BM_LiteralFrame)}) {
        benchmark::RegisterBenchmark((std::string(pass.first) + "/race/3840x2160").c_str(), pass.second, 3840, 2160,
                                     true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(pass.first) + "/title/1920x1080").c_str(), pass.second, 1920, 1080,
                                     false)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);

    std::printf("\nsize        present   library   memcpy  | present/memcpy  memset/memcpy  library/present\n");
    for (const auto &s : kSizes) {
        const double p = summary.ns[name("Present", s[0], s[1])];
        const double l = summary.ns[name("Library", s[0], s[1])];
        const double m = summary.ns[name("Memcpy", s[0], s[1])];
        const double z = summary.ns[name("Memset", s[0], s[1])];
        if (p <= 0 || m <= 0) continue;
        std::printf("%4dx%-4d  %6.2f ms %6.2f ms %6.2f ms |  %6.2f         %6.2f         %6.1f\n", s[0], s[1], p / 1e6,
                    l / 1e6, m / 1e6, p / m, z / m, l / p);
    }
    // Reported in ms.
    for (const char *pass : {"race/3840x2160", "title/1920x1080"}) {
        const double made = summary.ns[std::string("WholeFrame/") + pass + "/real_time"];
        const double literal = summary.ns[std::string("LiteralFrame/") + pass + "/real_time"];
        if (made > 0 && literal > 0)
            std::printf("whole pass, %-16s %6.2f ms, the literal loop %6.2f ms: %.2f of it\n", pass, made, literal,
                        made / literal);
    }
    const double t = summary.ns["WholeFrame/title/1920x1080/real_time"];
    const double m = summary.ns[name("Memcpy", 1920, 1080)];
    if (t > 0 && m > 0) std::printf("whole 1080p pass on the title: %.2f x a memcpy of the frame's bytes\n", t * 1e6 / m);
    benchmark::Shutdown();
    return 0;
}
