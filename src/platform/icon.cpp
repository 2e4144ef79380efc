/*
 * Maps each icon pixel back onto the picture and averages the opaque samples found there.
 */
#include "platform/icon.h"

#include <cmath>

std::vector<uint32_t> make_icon(int width, int height, const cPixelReader &pixel, int size) {
    std::vector<uint32_t> argb((size_t)size * size, 0);
    // The longer side fills the square: 64 x 32 into 16 gives scale 4 and oy 16, so the picture
    // starts at row 4.
    double scale = (double)(width > height ? width : height) / size;
    double ox = (size * scale - width) / 2, oy = (size * scale - height) / 2;
    const int SS = 4;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double r = 0, g = 0, b = 0, n = 0;
            for (int sy = 0; sy < SS; sy++)
                for (int sx = 0; sx < SS; sx++) {
                    // A plain cast would turn -0.5 into 0, inside the picture.
                    int px = (int)std::floor((x + (sx + 0.5) / SS) * scale - ox);
                    int py = (int)std::floor((y + (sy + 0.5) / SS) * scale - oy);
                    int pr, pg, pb;
                    if (px < 0 || py < 0 || px >= width || py >= height || !pixel(px, py, pr, pg, pb))
                        continue;
                    r += pr;
                    g += pg;
                    b += pb;
                    n++;
                }
            // Colour is divided by the hits alone, so transparent samples don't darken edges; 8
            // hits of 16 give alpha 128.
            if (n > 0)
                argb[(size_t)y * size + x] = (uint32_t)std::lround(255.0 * n / (SS * SS)) << 24 |
                                             (uint32_t)std::lround(r / n) << 16 |
                                             (uint32_t)std::lround(g / n) << 8 | (uint32_t)std::lround(b / n);
        }
    return argb;
}
