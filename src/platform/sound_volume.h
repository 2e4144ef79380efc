#pragma once
// The player's volumes, applied without touching the rules' own sound calls
// (every sound is started at volume 1024): each sample's data is scaled once,
// from a copy of the data as loaded, whenever a volume changes. Voices that
// are playing (the looping title music) take the new level at once, since
// they read the very data that is scaled.
#include <allegro.h>

// The gain of a volume step: 0 silent, 10 the data as loaded, 3 dB a step
// between.
double volume_gain(int level);

// Scales the sample's data to the gain, from its data as first seen here
// (kept on the first call). A gain of 1 gives back the loaded bytes exactly.
// The mixer is held off while the data changes.
void set_sample_gain(SAMPLE *sample, double gain);
