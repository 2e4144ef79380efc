#include "sample_spy.h"

extern "C" int __real_play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop);

std::vector<PlayedSample> &played_samples() {
    static std::vector<PlayedSample> calls;
    return calls;
}

extern "C" int __wrap_play_sample(const SAMPLE *spl, int vol, int pan, int freq, int loop) {
    played_samples().push_back({spl, vol, pan, freq, loop});
    // Headless there is no sound driver, so a null sample (a test that only
    // counts calls) never reaches the library.
    if (!spl || !digi_driver || digi_driver->id == DIGI_NONE) return 0;
    return __real_play_sample(spl, vol, pan, freq, loop);
}
