#include "shell/cTitle.h"

void cTitle::create() {
    introTicks = 0;
    playing = false;
    showPrompt = false;
    titleMusicStarted = false;
}

void cTitle::run(SAMPLE *titleMusic) {
    if (introTicks > 199) {
        if (key[KEY_ENTER]) {
            playing = true;
            showPrompt = false;
        }
        // After the ENTER test on purpose: ENTER held on the very first title
        // tick starts the race with the prompt still switched on.
        if (!titleMusicStarted) {
            play_sample(titleMusic, 1024, 128, 1000, 1);
            titleMusicStarted = true;
            showPrompt = true;
        }
    } else {
        introTicks++;
    }
}

void cTitle::draw(BITMAP *dest, RLE_SPRITE *logo, FONT *font) {
    if (!playing) draw_rle_sprite(dest, logo, 100, 80);
    if (showPrompt) textprintf_ex(dest, font, 80, 600, makecol(255, 255, 255), -1, "%s", "PRESS ENTER TO PLAY");
}
