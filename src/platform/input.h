#pragma once
#include "game/input.h"

// The input record as the keyboard has it now: each horse's up and down keys
// (W/S the blue horse, Up/Down the red one, unless the player set others),
// ENTER, and 1 for one player against the computer.
cInput read_keyboard();

// The keys read_keyboard reads for the horses from now on: by horse (0 blue,
// 1 red), up then down, as library scancodes.
void set_steering_keys(const int (&keys)[2][2]);
