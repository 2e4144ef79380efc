#include "game/cTitle.h"

#include "game/playfield.h"

const char *const kPromptText = "PRESS ENTER TO PLAY";

void cTitle::create() {
    introTicks = 0;
    playing = false;
    showPrompt = false;
    titleMusicStarted = false;
}

void cTitle::run(SAMPLE *titleMusic) {
    if (step(keyboard_input()).count) play_sample(titleMusic, 1024, 128, 1000, 1);
}

cTickSounds cTitle::step(const cInput &input) {
    cTickSounds sounds;
    if (introTicks > 199) {
        if (input.enter) {
            playing = true;
            showPrompt = false;
        }
        // After the ENTER test on purpose: ENTER held on the very first title
        // tick starts the race with the prompt still switched on.
        if (!titleMusicStarted) {
            sounds.add(cSound::TitleMusic);
            titleMusicStarted = true;
            showPrompt = true;
        }
    } else {
        introTicks++;
    }
    return sounds;
}

void cTitle::back() {
    playing = false;
    showPrompt = true;
}

void cTitle::draw(BITMAP *dest, BITMAP *logo, FONT *font) const {
    if (!playing) draw_sprite(dest, logo, kLogoX, kLogoY);
    if (showPrompt) textprintf_ex(dest, font, kPromptX, kPromptY, makecol(255, 255, 255), -1, "%s", kPromptText);
}
