#pragma once
#include <allegro.h>

#include "game/sounds.h"

// The samples the rules' sounds are played with.
struct cGameSounds {
    SAMPLE *titleMusic;
    SAMPLE *kiwi;
    SAMPLE *win;
};

// Plays what a tick asked for, each at full volume, centred, at its own
// pitch; the title music loops.
void play_tick_sounds(const cTickSounds &sounds, const cGameSounds &samples);
