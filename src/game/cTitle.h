#pragma once
#include <allegro.h>

#include "game/input.h"
#include "game/sounds.h"

// The intro and title flow: 200 ticks of intro with the logo, then the title
// screen with its looping music and prompt, until ENTER starts the race.
class cTitle {
public:
    int introTicks;
    bool playing;
    bool showPrompt;
    bool titleMusicStarted;

    void create();
    // One tick with ENTER as the keyboard has it, playing the title music
    // when it starts.
    void run(SAMPLE *titleMusic);
    // One tick with ENTER as the input record has it; gives the sounds it asks for.
    cTickSounds step(const cInput &input);
    // Back from the race to the title screen, its prompt up again; the music,
    // started once, loops on.
    void back();

    // The logo while the race has not started, then the prompt if it is shown.
    void draw(BITMAP *dest, BITMAP *logo, FONT *font) const;
};

// The title's prompt.
extern const char *const kPromptText;
