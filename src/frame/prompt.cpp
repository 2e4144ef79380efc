/*
 * Measures the prompt's text in the given font, then paints it into a bitmap the caller must
 * destroy.
 */
#include "frame/prompt.h"

#include "game/cTitle.h"

BITMAP *make_prompt(FONT *font) {
    BITMAP *b = create_bitmap(text_length(font, kPromptText), text_height(font));
    if (!b) return NULL;
    clear_to_color(b, bitmap_mask_color(b));
    textprintf_ex(b, font, 0, 0, makecol(255, 255, 255), -1, "%s", kPromptText);
    return b;
}
