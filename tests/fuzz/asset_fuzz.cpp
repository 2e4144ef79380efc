// Random damage to each shipped data file, fed through the game's own checks and
// loaders, headless: whatever the bytes, a file is either refused with a reason
// or made into a picture, font or sound the game can use, and never crashes,
// hangs or trips a sanitizer. What is made is used as the game uses it: the
// star at every size, the prompt drawn from the font.
//
//   asset_fuzz <assets folder> [--rounds N] [--seed N | --seed random]
//
// ./check runs it with a fixed seed; a longer hunt, in the sanitizer build:
//   ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/fuzz/asset_fuzz assets --rounds 3000 --seed random
// prints its seed first, so a crash it finds can be run again with --seed.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/star_sizes.h"
#include "platform/asset_checks.h"
#include "platform/assets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The kinds of damage a bad download, a flipped bit or another editor leaves.
void mutate(Bytes &b, std::mt19937 &rng) {
    auto pick = [&](uint64_t n) { return n ? uint64_t(rng() % n) : 0; };
    // Half the damage lands in the first 128 bytes, where the headers are.
    auto where = [&] { return b.empty() ? 0 : size_t(rng() % 2 ? pick(std::min<size_t>(128, b.size())) : pick(b.size())); };
    static const uint32_t kValues[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 16384, 16385, 65536,
                                       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 546338, 124, 108, 40, 12};
    const int changes = 1 + int(pick(4));
    for (int i = 0; i < changes && !b.empty(); i++) {
        switch (pick(6)) {
        case 0: b[where()] ^= uint8_t(1u << pick(8)); break;  // one flipped bit
        case 1: b[where()] = uint8_t(rng()); break;
        case 2: {  // a field set to a value on some edge
            size_t at = where();
            uint32_t v = kValues[pick(sizeof kValues / sizeof *kValues)];
            for (int k = 0; k < 4 && at + k < b.size(); k++) b[at + k] = uint8_t(v >> (8 * k));
            break;
        }
        case 3: b.resize(size_t(pick(b.size()))); break;  // cut short
        case 4: b.insert(b.begin() + long(where()), size_t(1 + pick(16)), uint8_t(rng())); break;
        default: {  // bytes taken out
            size_t at = where(), n = std::min<size_t>(1 + pick(16), b.size() - at);
            b.erase(b.begin() + long(at), b.begin() + long(at + n));
        }
        }
    }
}

// No shipped picture is run-length coded, so two small ones are made here to
// damage as well: 8 and 4 bits, with runs, literal stretches, a jump and the end
// marks, 16 colours in the palette.
Bytes run_coded_picture(int bits) {
    const int w = 24, h = 12;
    Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(uint32_t(bits), 2), le(bits == 8 ? 1 : 2, 4);
    le(0, 4), le(0, 4), le(0, 4), le(16, 4), le(0, 4);
    for (uint32_t i = 0; i < 16; i++) le(i * 0x0F0D0B, 4);
    const uint32_t offset = uint32_t(b.size());
    for (int row = 0; row < h; row++) {
        if (row == h / 2) {
            b.insert(b.end(), {0, 2, 3, 1});  // a jump three right and one up: the row is done
            continue;
        }
        b.insert(b.end(), {uint8_t(row % 5 + 1), uint8_t(row * 17)});            // a run
        b.insert(b.end(), {0, 4, 0x12, 0x34});  // four literal pixels: four bytes, or two in RLE4
        if (bits == 8) b.insert(b.end(), {0x56, 0x78});
        b.insert(b.end(), {0, 0});                                              // end of the row
    }
    b.insert(b.end(), {0, 1});
    for (int i = 0; i < 4; i++) b[2 + i] = uint8_t(b.size() >> (8 * i)), b[10 + i] = uint8_t(offset >> (8 * i));
    return b;
}

bool ends_with(const std::string &s, const char *end) {
    size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// The game's path for one file; true when the file was taken.
bool try_file(const std::string &name, const Bytes &file) {
    std::string reason;
    if (ends_with(name, ".bmp")) {
        BITMAP *b = make_picture(file, reason);
        if (!b) return false;
        cStarSizes sizes;
        if (sizes.make(b)) {
            for (RLE_SPRITE *s : sizes.at)
                if (s) destroy_rle_sprite(s);
        }
        destroy_bitmap(b);
        return true;
    }
    if (ends_with(name, ".pcx")) {
        FONT *f = make_font(file, reason);
        if (!f) return false;
        if (BITMAP *prompt = make_prompt(f)) destroy_bitmap(prompt);
        destroy_font(f);
        return true;
    }
    SAMPLE *s = make_sound(file, reason);
    if (!s) return false;
    destroy_sample(s);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <assets folder> [--rounds N] [--seed N | --seed random]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int rounds = 300;
    uint32_t seed = 11;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strcmp(argv[i + 1], "random") == 0 ? std::random_device()() : uint32_t(std::strtoul(argv[i + 1], NULL, 10));
    }
    std::printf("asset_fuzz: seed %u, %d rounds a file\n", seed, rounds);
    std::fflush(stdout);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "asset_fuzz: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    set_color_depth(32);
    std::mt19937 rng(seed);
    const char *names[] = {"sHorse.bmp", "sHorse2.bmp", "sStar.bmp", "sKiwi.bmp", "sLogo.bmp",
                           "sFont.pcx", "sndIntro.wav", "sndTitleMusic.wav", "sndKiwi.wav", "sndWin.wav"};
    struct Seed { std::string label, name; Bytes bytes; };
    std::vector<Seed> seeds;
    for (const char *name : names) {
        Bytes bytes;
        std::string reason = read_asset((folder + "/" + name).c_str(), bytes);
        if (!reason.empty()) {
            std::fprintf(stderr, "asset_fuzz: cannot read the shipped %s: %s\n", name, reason.c_str());
            return 1;
        }
        seeds.push_back({name, name, bytes});
    }
    seeds.push_back({"RLE8 picture", "rle.bmp", run_coded_picture(8)});
    seeds.push_back({"RLE4 picture", "rle.bmp", run_coded_picture(4)});
    for (const Seed &s : seeds) {
        if (!try_file(s.name, s.bytes)) {
            std::fprintf(stderr, "asset_fuzz: %s is refused undamaged\n", s.label.c_str());
            return 1;
        }
        int taken = 0;
        for (int r = 0; r < rounds; r++) {
            Bytes damaged = s.bytes;
            mutate(damaged, rng);
            taken += try_file(s.name, damaged);
        }
        std::printf("%-18s %4d damaged copies: %4d taken, %4d refused\n", s.label.c_str(), rounds, taken,
                    rounds - taken);
        std::fflush(stdout);  // a long hunt shows how far it got
    }
    return 0;
}
