#include "sound_spy.h"

namespace {

constexpr int kVoices = 64;
PlayedSample voices[kVoices];

int detect(int) { return TRUE; }
int init(int, int) { return 0; }
void none(int) {}
void init_voice(int v, const SAMPLE *s) { voices[v] = {s, 0, 0, 0, 0}; }
void start_voice(int v) { played_samples().push_back(voices[v]); }
void loop_voice(int v, int mode) { voices[v].loop = mode & PLAYMODE_LOOP; }
// Every voice has played out at once, so the library never runs short of them.
int position(int) { return -1; }
int zero(int) { return 0; }
void ignore(int, int) {}
void ignore3(int, int, int) {}
void set_volume(int v, int vol) { voices[v].vol = vol; }
void set_frequency(int v, int f) { voices[v].freq = f; }
void set_pan(int v, int pan) { voices[v].pan = pan; }

DIGI_DRIVER spy = {
    AL_ID('S', 'P', 'Y', ' '), "spy", "records the samples played", "spy", kVoices, 0, kVoices, kVoices,
    detect, init, none, nullptr, nullptr, nullptr, nullptr, nullptr,
    init_voice, none, start_voice, none, loop_voice,
    position, ignore,
    zero, set_volume, ignore3, none,
    zero, set_frequency, ignore3, none,
    zero, set_pan, ignore3, none,
    nullptr, nullptr, nullptr,
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

void install_sound_spy() {
    // The library sets up its voices for the silent card; the spy takes its place.
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    digi_driver = &spy;
}

std::vector<PlayedSample> &played_samples() {
    static std::vector<PlayedSample> calls;
    return calls;
}
