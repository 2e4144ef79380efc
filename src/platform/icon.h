#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Reads one pixel of a picture: false where it is transparent, else its colour.
using cPixelReader = std::function<bool(int x, int y, int &r, int &g, int &b)>;

// The game's icon: the picture scaled into a size x size square on a
// transparent background by area averaging (4 x 4 samples a pixel), centred.
// Pixels are 0xAARRGGBB, row by row. The asset generator writes the same
// pixels to the menu's PNG, and the game hands them to the window manager.
std::vector<uint32_t> make_icon(int width, int height, const cPixelReader &pixel, int size);
