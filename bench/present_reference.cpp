// The library's own masked stretch as the present, for the "before" figures.
#include "shell/present.h"

void present_frame(BITMAP *dest, BITMAP *buffer, int w, int h) {
    stretch_sprite(dest, buffer, 0, 0, w, h);
}
