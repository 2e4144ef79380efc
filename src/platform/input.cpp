/*
 * Copies the library's current key states into a fresh input record, finding the steering keys
 * through a replaceable table of scancodes.
 */
#include "platform/input.h"

#include <allegro.h>

namespace {

int steering[2][2] = {{KEY_W, KEY_S}, {KEY_UP, KEY_DOWN}};

}  // namespace

void set_steering_keys(const int (&keys)[2][2]) {
    for (int h = 0; h < 2; h++)
        for (int w = 0; w < 2; w++) steering[h][w] = keys[h][w];
}

cInput read_keyboard() {
    cInput input;
    for (int h = 0; h < 2; h++) {
        input.up[h] = key[steering[h][0]] != 0;
        input.down[h] = key[steering[h][1]] != 0;
    }
    input.enter = key[KEY_ENTER] != 0;
    // The main row's 1 and the keypad's both count.
    input.onePlayer = key[KEY_1] != 0 || key[KEY_1_PAD] != 0;
    return input;
}
