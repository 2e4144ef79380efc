#pragma once
#include <allegro.h>

// The title's prompt in its own picture, white on the mask colour: drawn
// masked, it gives the pixels of the text itself. NULL when out of memory.
BITMAP *make_prompt(FONT *font);
