// The window the game falls back to when it cannot have the full screen.
#include <gtest/gtest.h>

#include "platform/startup.h"

TEST(FallbackWindow, LargestSixteenByNineThatLeavesRoomForAFrame) {
    struct Case { int desktopW, desktopH, w, h; };
    const Case cases[] = {
        {1920, 1080, 1744, 981},   // height-bound
        {1280, 720, 1104, 621},
        {3840, 2160, 3664, 2061},
        {1280, 1024, 1248, 702},   // width-bound on a 5:4 desktop
        {2560, 1080, 1744, 981},   // ultra-wide: height-bound
        {100, 100, 320, 180},      // never smaller than 320 x 180
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        fallback_window_size(c.desktopW, c.desktopH, w, h);
        EXPECT_EQ(w, c.w) << c.desktopW << "x" << c.desktopH;
        EXPECT_EQ(h, c.h) << c.desktopW << "x" << c.desktopH;
        EXPECT_EQ(w * 9, h * 16);
    }
}
