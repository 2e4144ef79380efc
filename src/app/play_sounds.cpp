/*
 * Hands the sounds a tick listed to Allegro's play_sample in list order; only the title music is
 * given a loop flag of 1.
 */
#include "app/play_sounds.h"

void play_tick_sounds(const cTickSounds &sounds, const cGameSounds &samples) {
    for (int i = 0; i < sounds.count; i++) {
        switch (sounds.sounds[i]) {
        case cSound::TitleMusic:
            play_sample(samples.titleMusic, 1024, 128, 1000, 1);
            break;
        case cSound::Kiwi:
            play_sample(samples.kiwi, 1024, 128, 1000, 0);
            break;
        case cSound::Win:
            play_sample(samples.win, 1024, 128, 1000, 0);
            break;
        }
    }
}
