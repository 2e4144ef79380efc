/*
 * Paints one 32-bit picture for each tick of a burst's age, twelve rays moving outward as they
 * fade, and keeps them in frames for later drawing.
 */
#include "frame/touch_burst.h"

#include <cmath>

bool cTouchBursts::make() {
    const int c = kBurstSize / 2;
    for (int age = 0; age < kTouchShowTicks; age++) {
        // A picture left from an earlier call is painted over, not allocated again; on failure
        // those already made stay in frames.
        BITMAP *b = frames[age] ? frames[age] : create_bitmap_ex(32, kBurstSize, kBurstSize);
        if (!b) return false;
        frames[age] = b;
        clear_to_color(b, bitmap_mask_color(b));
        // Opens from a tight star to the picture's edge, white to gold to a dim orange.
        const double t = double(age) / (kTouchShowTicks - 1);
        // With c at 88, outer grows from 24 to 84 and inner from 6 to 58.8, which hollows out the
        // centre.
        const double outer = 24 + (c - 4 - 24) * t, inner = outer * (0.25 + 0.45 * t);
        const int colour = makecol_depth(32, 255, int(255 - 120 * t), int(220 * (1 - t) * (1 - t)));
        const int rays = 12, thick = age < kTouchShowTicks / 2 ? 2 : 1;
        for (int r = 0; r < rays; r++) {
            // Rays stand 30 degrees apart; odd ages are turned by half that, 15 degrees.
            const double a = 2 * M_PI * (r + 0.5 * (age % 2)) / rays;
            const double dx = std::cos(a), dy = std::sin(a);
            for (int w = -thick; w <= thick; w++) {
                const double ox = -dy * w * 0.7, oy = dx * w * 0.7;
                line(b, int(c + dx * inner + ox), int(c + dy * inner + oy), int(c + dx * outer + ox),
                     int(c + dy * outer + oy), colour);
            }
        }
        if (age < kTouchShowTicks / 3) circlefill(b, c, c, int(10 - 3 * age), makecol_depth(32, 255, 255, 255));
    }
    return true;
}
