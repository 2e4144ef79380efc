#include "platform/input.h"

#include <allegro.h>

cInput read_keyboard() {
    cInput input;
    input.up[0] = key[KEY_W] != 0;
    input.down[0] = key[KEY_S] != 0;
    input.up[1] = key[KEY_UP] != 0;
    input.down[1] = key[KEY_DOWN] != 0;
    input.enter = key[KEY_ENTER] != 0;
    input.onePlayer = key[KEY_1] != 0 || key[KEY_1_PAD] != 0;
    return input;
}
