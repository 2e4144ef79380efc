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
