#pragma once
#include "game/input.h"

// The input record as the keyboard has it now: W/S the blue horse, Up/Down
// the red one, ENTER.
cInput read_keyboard();
