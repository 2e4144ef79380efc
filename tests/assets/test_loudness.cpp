// The mix of the generated sounds, measured with an EBU R128 meter of its own
// (libebur128, not the generator's): each file at its step of the loudness
// ladder, the chirp above the music and the fanfare above both; then whole
// races, raced by the computer on both horses under the real rules and mixed
// as the library mixes them (every voice at the rules' full gain, as many
// voices as its mixer holds, the oldest chirp giving way), each between -20
// and -16 LUFS and never clipping; and the worst sum the mixer can make,
// every voice it holds sounding at its loudest moment on the same sample:
// the music and a chirp on each other voice, or the music, the fanfare and
// chirps on the rest (the winner still takes kiwis while the fanfare plays).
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

#include <allegro.h>
#include <allegro/internal/aintern.h>  // MIXER_DEF_SFX: the voices the mixer holds

#include "game/computer.h"
#include "game/game_state.h"
#include "replay/evaluation.h"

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
double loudness(const std::vector<double> &mix, unsigned rate) {
    ebur128_state *st = ebur128_init(1, rate, EBUR128_MODE_I);
    std::vector<double> v = mix;
    v.resize(std::max(v.size(), size_t(rate * 4 / 10)), 0.0);
    ebur128_add_frames_double(st, v.data(), v.size());
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

double loudness(const Sound &s) {
    std::vector<double> v;
    for (int16_t x : s.samples) v.push_back(x / 32768.0);
    return loudness(v, s.rate);
}

int peak(const Sound &s) {
    int p = 0;
    for (int16_t x : s.samples) p = std::max(p, std::abs(int(x)));
    return p;
}

// One race as it sounds: the music looping from the title's first tick, and
// every chirp and win the rules asked for from their tick on, in full-scale
// units, from ENTER to the end of the fanfare. The library's mixer has
// MIXER_DEF_SFX voices (the game reserves no other number); the music keeps
// its own (a looping voice is the last it takes away), and a new sound with
// none free takes the oldest one's.
struct RaceMix {
    std::vector<double> mix;
    int chirps = 0;
};

RaceMix race_mix(unsigned seed, int blueLevel, int redLevel, const Sound &music, const Sound &chirp,
                 const Sound &win) {
    static cGameState state;  // a thousand stars: kept off the stack
    state.create(seed);
    const unsigned rate = music.rate;
    struct Voice {
        const Sound *sound;
        size_t start, end;  // in samples from the game's start
    };
    std::vector<Voice> voices;  // every one the race played, the cut ones cut short
    auto at = [&](long tick) { return size_t(tick * double(rate) / 60 + 0.5); };
    auto playing = [&](size_t now, const Sound *only) {
        std::vector<Voice *> on;
        for (Voice &v : voices)
            if (now < v.end && (!only || v.sound == only)) on.push_back(&v);
        return on;
    };
    RaceMix r;
    cDriver drivers[2] = {computer_at(blueLevel)(0, seed), computer_at(redLevel)(1, seed)};
    size_t musicStart = 0, enter = 0, end = 0;
    bool music_on = false;
    for (long tick = 0; tick < 60L * 60 * 10 && !end; tick++) {
        cInput input = {};
        if (!state.title.playing) input.enter = state.title.introTicks > 199;
        else
            for (cDriver &d : drivers) d(state, input);
        const bool racing = state.title.playing;
        const cTickSounds heard = state.step(input);
        const size_t now = at(tick);
        if (!racing && state.title.playing) enter = now;
        for (int i = 0; i < heard.count; i++) {
            if (heard.sounds[i] == cSound::TitleMusic) {
                music_on = true, musicStart = now;
                continue;
            }
            const Sound *s = heard.sounds[i] == cSound::Kiwi ? &chirp : &win;
            std::vector<Voice *> on = playing(now, nullptr);
            if (on.size() == MIXER_DEF_SFX - 1) on.front()->end = now;  // the oldest gives way
            if (s == &win) end = now + win.samples.size();
            voices.push_back({s, now, now + s->samples.size()});
            r.chirps += s == &chirp;
        }
    }
    if (!end) return r;
    r.mix.assign(end - enter, 0.0);
    if (music_on)
        for (size_t i = enter; i < end; i++)
            r.mix[i - enter] = music.samples[(i - musicStart) % music.samples.size()] / 32768.0;
    for (const Voice &v : voices)
        for (size_t i = std::max(v.start, enter); i < std::min(v.end, end); i++)
            r.mix[i - enter] += v.sound->samples[i - v.start] / 32768.0;
    return r;
}

double peak_of(const std::vector<double> &mix) {
    double p = 0;
    for (double v : mix) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_loudness ASSETS_DIR\n");
        return 2;
    }
    install_allegro(SYSTEM_NONE, &errno, atexit);
    struct Step {
        const char *file;
        double lufs;  // where the file stands on the ladder
    };
    // The music under everything, the chirp 3.5 LU above it, the intro's
    // jingle 4.5 LU above the music, the win 3 LU above the chirps.
    const Step ladder[] = {
        {"sndTitleMusic.wav", -24.5}, {"sndKiwi.wav", -21}, {"sndIntro.wav", -20}, {"sndWin.wav", -18}};
    int failures = 0;
    Sound sounds[4];
    double measured[4];
    for (int i = 0; i < 4; i++) {
        Sound &s = sounds[i];
        if (!read_wav(std::string(argv[1]) + "/" + ladder[i].file, s)) {
            std::fprintf(stderr, "FAIL %s: not a 16-bit mono WAV file\n", ladder[i].file);
            return 1;
        }
        measured[i] = loudness(s);
        const bool ok = std::fabs(measured[i] - ladder[i].lufs) <= 0.5;
        std::printf("%s %-18s %6.1f LUFS (ladder %5.1f)  peak %5.1f dBFS\n", ok ? "PASS" : "FAIL", ladder[i].file,
                    measured[i], ladder[i].lufs, 20 * std::log10(peak(s) / 32768.0));
        failures += !ok;
    }
    const Sound &music = sounds[0], &chirp = sounds[1], &win = sounds[3];
    if (measured[1] - measured[0] < 3) {
        std::printf("FAIL the chirp is only %.1f LU above the music\n", measured[1] - measured[0]);
        failures++;
    }
    if (measured[3] - std::max(measured[0], measured[1]) < 2) {
        std::printf("FAIL the fanfare is only %.1f LU above the louder of the music and the chirp\n",
                    measured[3] - std::max(measured[0], measured[1]));
        failures++;
    }

    // Races as the computer rides them, from its lowest level to its highest
    // and one against the other.
    struct Race {
        unsigned seed;
        int blue, red;
    };
    const Race races[] = {{1, kLevelEasy, kLevelEasy},       {2, kLevelNormal, kLevelNormal},
                          {3, kLevelHard, kLevelHard},       {4, kLevelHardest, kLevelHardest},
                          {5, kLevelEasy, kLevelHardest},    {6, kLevelHardest, kLevelNormal}};
    for (const Race &race : races) {
        const RaceMix r = race_mix(race.seed, race.blue, race.red, music, chirp, win);
        if (r.mix.empty()) {
            std::printf("FAIL race %u was not won within ten minutes\n", race.seed);
            failures++;
            continue;
        }
        const double lufs = loudness(r.mix, music.rate), p = peak_of(r.mix);
        const bool ok = lufs >= -20 && lufs <= -16 && p < 1;
        std::printf("%s race %u (%s against %s): %.0f s, %d chirps, %5.1f LUFS, peak %5.1f dBFS\n", ok ? "PASS" : "FAIL",
                    race.seed, level_name(race.blue), level_name(race.red), double(r.mix.size()) / music.rate,
                    r.chirps, lufs, 20 * std::log10(p));
        failures += !ok;
    }

    // The worst the mixer can make, whatever the races do: each of its voices
    // busy, every sound at its loudest moment on the same sample (several
    // touches fall on one tick, and the music and the fanfare can stand
    // anywhere under them).
    const int voices = MIXER_DEF_SFX;
    struct Worst {
        const char *what;
        int chirps;
        bool fanfare;
    };
    for (const Worst &w : {Worst{"chirps", voices - 1, false}, Worst{"chirps and the fanfare", voices - 2, true}}) {
        const double sum = (peak(music) + w.chirps * peak(chirp) + (w.fanfare ? peak(win) : 0)) / 32768.0;
        const bool clear = sum < 1;
        std::printf("%s %d voices: the music and %d %s peak at %.1f dBFS together\n", clear ? "PASS" : "FAIL", voices,
                    w.chirps, w.what, 20 * std::log10(sum));
        failures += !clear;
    }
    return failures ? 1 : 0;
}
END_OF_MAIN()
