/*
 * Counts through the intro, then switches on music and prompt once and waits for ENTER. Call
 * create before run; both draws only read the flags run leaves.
 */
#include "shell/cTitle.h"

void cTitle::create() {
    introTicks = 0;
    playing = false;
    showPrompt = false;
    titleMusicStarted = false;
}

void cTitle::run(SAMPLE *titleMusic) {
    // Calls 1 to 200 only raise introTicks to 200; call 201 is the first to read ENTER.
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

namespace {
const char *const kPrompt = "PRESS ENTER TO PLAY";
}

void cTitle::draw(BITMAP *dest, BITMAP *logo, FONT *font) {
    if (!playing) draw_sprite(dest, logo, kLogoX, kLogoY);
    // Background -1 leaves the pixels around the letters untouched.
    if (showPrompt) textprintf_ex(dest, font, kPromptX, kPromptY, makecol(255, 255, 255), -1, "%s", kPrompt);
}

void cTitle::draw(BITMAP *dest, BITMAP *logo, const Damage &logoCells, BITMAP *prompt, const Damage &promptCells) {
    if (!playing) draw_sprite_marked(dest, logo, kLogoX, kLogoY, logoCells);
    if (showPrompt) draw_sprite_marked(dest, prompt, kPromptX, kPromptY, promptCells);
}

// The caller owns the returned bitmap.
BITMAP *cTitle::make_prompt(FONT *font) {
    BITMAP *b = create_bitmap(text_length(font, kPrompt), text_height(font));
    if (!b) return NULL;
    // A new bitmap's pixels are undefined, so the mask colour must fill it before the text.
    clear_to_color(b, bitmap_mask_color(b));
    textprintf_ex(b, font, 0, 0, makecol(255, 255, 255), -1, "%s", kPrompt);
    return b;
}
