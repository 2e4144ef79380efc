// What a bigger picture costs a race frame: the frame drawn as the game draws
// it (stars, horses, kiwis, texts), with one picture stretched to a square of
// each size, beside the same frame with the shipped pictures, in one run. The
// caps on each picture's size (platform/asset_checks.h) are read from these
// ratios: a frame has 16.7 ms and the shipped race takes about 1 ms of it.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "frame/frame.h"
#include "frame/prompt.h"
#include "game/game_state.h"
#include "game/playfield.h"
#include "platform/asset_checks.h"
#include "frame/frame_assets.h"

namespace {

BITMAP *load(const char *name) {
    const std::string path = std::string(KIWI_SOURCE_DIR) + "/assets/" + name;
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    if (!b) {
        std::fprintf(stderr, "bench_pictures: cannot load %s\n", path.c_str());
        std::exit(1);
    }
    return b;
}

const cFrameAssets &shipped() {
    static cFrameAssets a{};
    if (!a.star) {
        a.star = load("sStar.bmp");
        a.kiwi = load("sKiwi.bmp");
        a.horse = load("sHorse.bmp");
        a.horse2 = load("sHorse2.bmp");
        a.logo = load("sLogo.bmp");
        const std::string fontPath = std::string(KIWI_SOURCE_DIR) + "/assets/sFont.pcx";
        a.font = load_font(fontPath.c_str(), nullptr, nullptr);
        if (!a.font) a.font = font;
        a.prompt = make_prompt(a.font);
        a.starSizes.make(a.star);
        a.bursts.make();  // a touch draws its burst from these
    }
    return a;
}

BITMAP *square(BITMAP *from, int side) {
    BITMAP *b = create_bitmap(side, side);
    stretch_blit(from, b, 0, 0, from->w, from->h, 0, 0, side, side);
    return b;
}

// A race some seconds in, kiwis in the air, the same every run.
cGameState &race() {
    static cGameState game;
    static bool made = false;
    if (!made) {
        game.create(7);
        game.title.playing = true;
        cInput none = {};
        for (int t = 0; t < 600; t++) (void)game.step(none);
        made = true;
    }
    return game;
}

enum Which { Kiwi, Horses, Star, Logo };

void BM_RaceFrame(benchmark::State &state, Which which, int side) {
    cFrameAssets a = shipped();
    if (side > 0) {
        if (which == Kiwi) a.kiwi = square(a.kiwi, side);
        if (which == Horses) a.horse = square(a.horse, side), a.horse2 = square(a.horse2, side);
        if (which == Star) {
            a.star = square(a.star, side);
            a.starSizes = cStarSizes();
            a.starSizes.make(a.star);
        }
        if (which == Logo) a.logo = square(a.logo, side);
    }
    cGameState game = race();
    // The logo is on the title only: the title frame for it.
    if (which == Logo) game.title.playing = false;
    BITMAP *buffer = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    BITMAP *dest = create_bitmap(kPlayfieldWidth, kPlayfieldHeight);
    clear_bitmap(buffer);
    const cFrameSource frame{&game, buffer, &a, kPlayfieldWidth, kPlayfieldHeight};
    cShown shown;
    cInput none = {};
    for (auto _ : state) {
        (void)game.step(none);
        make_frame(frame, shown, dest);
    }
}

class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "bench_pictures: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    const struct {
        const char *name;
        Which which;
        int sides[6];
    } rows[] = {
        {"kiwi", Kiwi, {0, 256, kMaxKiwiSide, 512, 1024, 2048}},
        {"horses", Horses, {0, 256, kMaxHorseSide, 1024, 2048, 4096}},
        {"star", Star, {0, 64, kMaxStarSide, 512, 1024, 4096}},
        {"logo", Logo, {0, 512, 1024, kPlayfieldHeight, 2048, 4096}},
    };
    for (const auto &r : rows)
        for (int side : r.sides)
            benchmark::RegisterBenchmark((std::string(r.name) + "/" + std::to_string(side)).c_str(), BM_RaceFrame,
                                         r.which, side)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    std::printf("\nframe time against the shipped pictures' (side 0), same run:\n");
    for (const auto &r : rows) {
        const double base = summary.ns[std::string(r.name) + "/0/real_time"];
        for (int side : r.sides) {
            const double t = summary.ns[std::string(r.name) + "/" + std::to_string(side) + "/real_time"];
            if (side && base > 0) std::printf("  %-6s %5d a side: x%.2f\n", r.name, side, t / base);
        }
    }
    return 0;
}
