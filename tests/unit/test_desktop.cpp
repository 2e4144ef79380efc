// Which monitor the game plays on.
#include <gtest/gtest.h>

#include "platform/desktop.h"

TEST(ChooseMonitor, PointerFirstThenPrimaryThenFirst) {
    // Two side by side, the right one primary and shorter, so there is a gap below it.
    const std::vector<cMonitor> two = {{"left", 0, 0, 1920, 1200, false}, {"right", 1920, 0, 1920, 1080, true}};
    const std::vector<cMonitor> noPrimary = {{"a", 0, 0, 1280, 1024, false}, {"b", 1280, 0, 1280, 1024, false}};
    struct Case {
        const char *what;
        const std::vector<cMonitor> &monitors;
        bool known;
        int x, y, want;
    } cases[] = {
        {"pointer on the left", two, true, 100, 100, 0},
        {"pointer on the right", two, true, 2000, 500, 1},
        {"first column of the right", two, true, 1920, 0, 1},
        {"last column of the left", two, true, 1919, 1199, 0},
        {"below the right one: the primary", two, true, 2000, 1100, 1},
        {"pointer unknown: the primary", two, false, 100, 100, 1},
        {"off every monitor, none primary: the first", noPrimary, true, -5, 10, 0},
        {"pointer on the second, none primary", noPrimary, true, 1300, 10, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(choose_monitor(c.monitors, c.known, c.x, c.y), c.want) << c.what;
    EXPECT_EQ(choose_monitor({}, true, 0, 0), -1);
}

// Each edge of a monitor that is not the primary one, and one pixel past it,
// with the monitors side by side and stacked: on the edge the pointer's
// monitor, past it the primary (the pointer is then on no monitor, or on the
// primary itself).
TEST(ChooseMonitor, EveryEdgeOfASecondMonitorAndOnePixelPast) {
    // The primary 1920x1080 at the origin; the second 2560x1440, to its right
    // or below it, so that past its bottom or right edge lies no monitor.
    const std::vector<cMonitor> sideBySide = {{"primary", 0, 0, 1920, 1080, true},
                                              {"second", 1920, 0, 2560, 1440, false}};
    const std::vector<cMonitor> stacked = {{"primary", 0, 0, 1920, 1080, true},
                                           {"second", 0, 1080, 2560, 1440, false}};
    struct Case {
        const char *what;
        const std::vector<cMonitor> &monitors;
        int x, y, want;
    } cases[] = {
        {"side by side: left edge", sideBySide, 1920, 700, 1},
        {"side by side: one left of it, on the primary", sideBySide, 1919, 700, 0},
        {"side by side: right edge", sideBySide, 4479, 700, 1},
        {"side by side: one right of it", sideBySide, 4480, 700, 0},
        {"side by side: top edge", sideBySide, 3000, 0, 1},
        {"side by side: one above it", sideBySide, 3000, -1, 0},
        {"side by side: bottom edge", sideBySide, 3000, 1439, 1},
        {"side by side: one below it", sideBySide, 3000, 1440, 0},
        {"stacked: top edge", stacked, 700, 1080, 1},
        {"stacked: one above it, on the primary", stacked, 700, 1079, 0},
        {"stacked: bottom edge", stacked, 2000, 2519, 1},
        {"stacked: one below it", stacked, 2000, 2520, 0},
        {"stacked: left edge", stacked, 0, 2000, 1},
        {"stacked: one left of it", stacked, -1, 2000, 0},
        {"stacked: right edge", stacked, 2559, 2000, 1},
        {"stacked: one right of it", stacked, 2560, 2000, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(choose_monitor(c.monitors, true, c.x, c.y), c.want) << c.what;
}
