#pragma once
#include <allegro.h>

#include "shell/damage.h"

// The intro and title flow: 200 ticks of intro with the logo, then the title
// screen with its looping music and prompt, until ENTER starts the race.
class cTitle {
public:
    int introTicks;
    bool playing;
    bool showPrompt;
    bool titleMusicStarted;

    void create();
    void run(SAMPLE *titleMusic);
    // Where the logo and the prompt stand.
    static constexpr int kLogoX = 100, kLogoY = 80, kPromptX = 80, kPromptY = 600;

    // The logo while the race has not started, then the prompt if it is shown.
    void draw(BITMAP *dest, BITMAP *logo, FONT *font);
    // The same with the prompt made into a picture (make_prompt): both stand
    // still, so each is drawn only into the cells given for it, the ones the
    // frame changes; the rest of them is on screen already.
    void draw(BITMAP *dest, BITMAP *logo, const Damage &logoCells, BITMAP *prompt, const Damage &promptCells);

    // The prompt's text in its own picture, white on the mask colour: drawn
    // masked, it gives the pixels of the text itself. NULL when out of memory.
    static BITMAP *make_prompt(FONT *font);
};
