#pragma once
// A sound card for the unit tests: the library plays samples on it through
// its own voices, and it writes down what each voice was started with.
#include <allegro.h>
#include <vector>

struct PlayedSample {
    const SAMPLE *sample;
    int vol, pan, freq, loop;  // as the library hands them to the card; freq in Hz
};

// Puts the card in place of the library's silent one (after install_allegro).
void install_sound_spy();

// Samples started since the last clear, in order.
std::vector<PlayedSample> &played_samples();
