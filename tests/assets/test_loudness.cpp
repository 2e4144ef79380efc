// The mix of the generated sounds, measured with an EBU R128 meter of its own
// (libebur128, not the generator's): each file at its step of the loudness
// ladder, the fanfare well above the chirps, and no clipping when the music,
// the fanfare and four chirps play at once at the rules' full gain.
//   test_loudness ASSETS_DIR
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Sound {
    unsigned rate = 0;
    std::vector<int16_t> samples;  // mono
};

// The generator's WAV files: 16-bit PCM, one channel.
bool read_wav(const std::string &path, Sound &out) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), {});
    if (d.size() < 44 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) return false;
    auto u16 = [&](size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (u16(20) != 1 || u16(22) != 1 || u16(34) != 16) return false;
    out.rate = u32(24);
    for (size_t at = 12; at + 8 <= d.size(); at += 8 + u32(at + 4)) {
        if (std::memcmp(d.data() + at, "data", 4) != 0) continue;
        const size_t n = std::min<size_t>(u32(at + 4), d.size() - at - 8) / 2;
        for (size_t i = 0; i < n; i++) out.samples.push_back(int16_t(u16(at + 8 + 2 * i)));
        return true;
    }
    return false;
}

// Integrated loudness in LUFS. A sound shorter than the meter's 400 ms block
// is measured over the block from its start (silence after it), as one
// chirp sounds on its own.
double loudness(const Sound &s) {
    ebur128_state *st = ebur128_init(1, s.rate, EBUR128_MODE_I);
    std::vector<double> v;
    for (int16_t x : s.samples) v.push_back(x / 32768.0);
    v.resize(std::max(v.size(), size_t(s.rate * 4 / 10)), 0.0);
    ebur128_add_frames_double(st, v.data(), v.size());
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

int peak(const Sound &s) {
    int p = 0;
    for (int16_t x : s.samples) p = std::max(p, std::abs(int(x)));
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_loudness ASSETS_DIR\n");
        return 2;
    }
    struct Step {
        const char *file;
        double lufs;  // where the file stands on the ladder
    };
    // The music under everything, the chirp 3 LU below it (two hundred a
    // race), the intro's jingle 3 LU above the music, the win 8 LU above the
    // chirps; all of it low enough for the sum below.
    const Step ladder[] = {
        {"sndTitleMusic.wav", -27}, {"sndKiwi.wav", -30}, {"sndIntro.wav", -24}, {"sndWin.wav", -22}};
    int failures = 0;
    int peaks[4];
    double measured[4];
    for (int i = 0; i < 4; i++) {
        Sound s;
        if (!read_wav(std::string(argv[1]) + "/" + ladder[i].file, s)) {
            std::fprintf(stderr, "FAIL %s: not a 16-bit mono WAV file\n", ladder[i].file);
            return 1;
        }
        measured[i] = loudness(s);
        peaks[i] = peak(s);
        const bool ok = std::fabs(measured[i] - ladder[i].lufs) <= 0.5;
        std::printf("%s %-18s %6.1f LUFS (ladder %5.1f)  peak %5.1f dBFS\n", ok ? "PASS" : "FAIL", ladder[i].file,
                    measured[i], ladder[i].lufs, 20 * std::log10(peaks[i] / 32768.0));
        failures += !ok;
    }
    if (measured[3] - measured[1] < 6) {
        std::printf("FAIL the fanfare is only %.1f LU above the chirp\n", measured[3] - measured[1]);
        failures++;
    }
    // The mixer gives each voice the rules' full gain and clips only the sum.
    const int together = peaks[0] + peaks[3] + 4 * peaks[1];
    const bool clear = together <= 32767;
    std::printf("%s music + fanfare + 4 chirps peak at %.1f dBFS together\n", clear ? "PASS" : "FAIL",
                20 * std::log10(together / 32768.0));
    failures += !clear;
    return failures ? 1 : 0;
}
