#pragma once
#include "game/input.h"

// The input record as the keyboard has it now: W/S the blue horse, Up/Down
// the red one, ENTER, and 1 for one player against the computer.
cInput read_keyboard();
