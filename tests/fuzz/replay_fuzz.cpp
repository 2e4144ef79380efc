// Random damage to kept races, fed through the replay reader and, when it takes
// them, played through the rules as --replay plays them: whatever the bytes, a
// file is refused with a reason or gives records the rules can run, and the
// reader never reads past the bytes, hangs or trips a sanitizer.
//
//   replay_fuzz [--rounds N] [--seed N | --seed random]
//
// ./check runs it with a fixed seed; a longer hunt, in the sanitizer build:
//   ASAN_OPTIONS=detect_leaks=0 build-sanitize/tests/fuzz/replay_fuzz --rounds 100000 --seed random
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "replay/replay_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small race of both kinds of chunk: a hash a chunk, a hash a tick, the seats between.
Bytes sample_file() {
    cReplayHeader h;
    h.gameVersion = "1.0.0";
    Bytes out;
    encode_replay_header(h, out);
    for (bool perTick : {false, true}) {
        cReplayChunker chunker(perTick);
        for (int chunk = 0; chunk < 3; chunk++) {
            for (uint32_t t = 0; t < 60; t++) chunker.add(uint8_t((t / 7 + uint32_t(chunk)) % 64), t * 2654435761u);
            chunker.chunk(out);
        }
        const uint8_t seats[2] = {kSeatComputer, kSeatKeys};
        encode_replay_seats(seats, 1, out);
    }
    return out;
}

// What a flipped bit, a cut, a wrong length or a hand-made file does to it.
void mutate(Bytes &b, std::mt19937 &rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint8_t kEdges[] = {0, 1, 0x3f, 0x40, 0x7f, 0x80, 0xff, 'T', 'S', 'K', 'C', 'P'};
    for (int i = 0, n = 1 + int(pick(4)); i < n && !b.empty(); i++) {
        const size_t at = pick(b.size());
        switch (pick(6)) {
        case 0: b[at] ^= uint8_t(1u << pick(8)); break;
        case 1: b[at] = kEdges[pick(sizeof kEdges)]; break;
        case 2: b.resize(pick(b.size())); break;
        case 3: b.insert(b.begin() + long(at), 1 + pick(8), 0xff); break;  // a count that never ends
        case 4: {  // a stretch of the file again, further on
            const size_t from = pick(b.size()), n2 = std::min(b.size() - from, 1 + pick(64));
            Bytes copy(b.begin() + long(from), b.begin() + long(from + n2));
            b.insert(b.begin() + long(at), copy.begin(), copy.end());
            break;
        }
        default: b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 1 + pick(16))));
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 3000;
    uint32_t seed = 26;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strcmp(argv[i + 1], "random") == 0 ? std::random_device()() : uint32_t(std::strtoul(argv[i + 1], NULL, 10));
    }
    std::printf("replay_fuzz: seed %u, %d rounds\n", seed, rounds);
    std::fflush(stdout);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "replay_fuzz: cannot start Allegro headless: %s\n", allegro_error);
        return 1;
    }
    std::mt19937 rng(seed);
    const Bytes good = sample_file();
    static cGameState state;
    int taken = 0, played = 0;
    for (int round = 0; round < rounds; round++) {
        Bytes b = good;
        mutate(b, rng);
        cReplay replay;
        std::string error;
        if (!parse_replay(b.data(), b.size(), "fuzz", replay, error)) {
            if (error.rfind("fuzz: ", 0) != 0) {
                std::fprintf(stderr, "replay_fuzz: round %d: a refusal without the file's name: %s\n", round,
                             error.c_str());
                return 1;
            }
            continue;
        }
        taken++;
        uint32_t last = 0;
        for (const cReplay::Check &c : replay.checks) {
            if (c.tick < last || c.tick > replay.bits.size() || c.tick == 0) {
                std::fprintf(stderr, "replay_fuzz: round %d: a check at tick %u of %zu\n", round, c.tick,
                             replay.bits.size());
                return 1;
            }
            last = c.tick;
        }
        for (uint8_t bits : replay.bits)
            if (bits & ~kReplayAllBits) {
                std::fprintf(stderr, "replay_fuzz: round %d: a record with bits no key gives\n", round);
                return 1;
            }
        // Every tenth one taken played through, as --replay would.
        if (taken % 10 == 1) {
            state.create(replay.header.seed);
            for (uint8_t bits : replay.bits) (void)state.step(replay_input(bits));
            played++;
        }
    }
    std::printf("replay_fuzz: %d of %d damaged files taken, %d played through\n", taken, rounds, played);
    return 0;
}
