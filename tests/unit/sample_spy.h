#pragma once
// The unit test binary is linked with --wrap=play_sample: every call the game's
// code makes lands here first and is recorded, then goes on to the real library.
#include <allegro.h>
#include <vector>

struct PlayedSample {
    const SAMPLE *sample;
    int vol, pan, freq, loop;
};

// Calls since the last clear, in order.
std::vector<PlayedSample> &played_samples();
