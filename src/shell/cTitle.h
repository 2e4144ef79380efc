#pragma once
#include <allegro.h>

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
    // The logo while the race has not started, then the prompt if it is shown.
    void draw(BITMAP *dest, RLE_SPRITE *logo, FONT *font);
};
