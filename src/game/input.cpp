/*
 * Samples the library's key[] into a zeroed record, so back stays false whatever keys are held.
 */
#include "game/input.h"

cInput keyboard_input(const int (&steering)[2][2]) {
    cInput input = {};
    for (int h = 0; h < 2; h++) {
        input.up[h] = key[steering[h][0]] != 0;
        input.down[h] = key[steering[h][1]] != 0;
    }
    input.enter = key[KEY_ENTER] != 0;
    input.onePlayer = key[KEY_1] != 0 || key[KEY_1_PAD] != 0;
    return input;
}
