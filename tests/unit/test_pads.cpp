// A pad's state as the library gives it, turned into a horse's controls and
// added to the keys' record, and where the pads may be looked for anew.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/main_loop.h"
#include "platform/pads.h"

namespace {

// A pad with the given number of axes, grouped as the library's Linux driver
// groups them (pairs into sticks, a last odd one alone), all at rest.
JOYSTICK_INFO pad_with(int axes, int buttons) {
    JOYSTICK_INFO p;
    std::memset(&p, 0, sizeof p);
    int s = 0;
    for (int a = 0; a < axes; s++) {
        p.stick[s].num_axis = a == axes - 1 ? 1 : 2;
        a += p.stick[s].num_axis;
    }
    p.num_sticks = s;
    p.num_buttons = buttons;
    return p;
}

TEST(Pads, SticksAndButtonsGiveAHorseItsControls) {
    struct Case {
        const char *what;
        int axes, stick, axis, pos, button;
        bool up, down, enter;
    };
    const Case cases[] = {
        {"left stick down", 8, 0, 1, 100, -1, false, true, false},
        {"left stick up", 8, 0, 1, -127, -1, true, false, false},
        {"left stick just inside the dead zone", 8, 0, 1, kPadDeadZone, -1, false, false, false},
        {"left stick just past it", 8, 0, 1, -kPadDeadZone - 1, -1, true, false, false},
        {"left stick across", 8, 0, 0, 127, -1, false, false, false},
        {"d-pad up (the last of 8 axes)", 8, 3, 1, -127, -1, true, false, false},
        {"d-pad down (the last of 7 axes, alone)", 7, 3, 0, 127, -1, false, true, false},
        {"right stick across", 8, 1, 1, -127, -1, false, false, false},
        {"right trigger at rest", 8, 2, 1, -127, -1, false, false, false},
        {"a two-axis pad's d-pad", 2, 0, 1, 127, -1, false, true, false},
        {"button 0", 8, 0, 0, 0, 0, false, false, true},
        {"start, 7", 8, 0, 0, 0, 7, false, false, true},
        {"start, 9", 8, 0, 0, 0, 9, false, false, true},
        {"button 1", 8, 0, 0, 0, 1, false, false, false},
    };
    for (const Case &c : cases) {
        JOYSTICK_INFO p = pad_with(c.axes, 12);
        p.stick[c.stick].axis[c.axis].pos = c.pos;
        if (c.button >= 0) p.button[c.button].b = 1;
        const cPadControls got = pad_controls(p);
        EXPECT_EQ(got.up, c.up) << c.what;
        EXPECT_EQ(got.down, c.down) << c.what;
        EXPECT_EQ(got.enter, c.enter) << c.what;
        // In the record: the pad's own horse only.
        for (int pad : {0, 1}) {
            cPadControls pads[2];
            pads[pad] = got;
            cInput in = {};
            add_pads(pads, in);
            EXPECT_EQ(in.up[pad], c.up) << c.what;
            EXPECT_EQ(in.down[pad], c.down) << c.what;
            EXPECT_EQ(in.enter, c.enter) << c.what;
            EXPECT_FALSE(in.up[1 - pad] || in.down[1 - pad]) << c.what << ": the other horse moved";
        }
    }
}

TEST(Pads, AddToTheKeysAndReadOnlyTheButtonsThePadHas) {
    JOYSTICK_INFO p = pad_with(2, 8);
    p.button[9].b = 1;  // beyond the pad's 8 buttons: nothing the driver set
    cInput in = {};
    in.up[0] = true;
    in.down[1] = true;
    in.enter = false;
    cPadControls pads[2] = {pad_controls(p), {}};
    add_pads(pads, in);
    EXPECT_TRUE(in.up[0]);
    EXPECT_TRUE(in.down[1]);
    EXPECT_FALSE(in.enter);
}

TEST(Pads, LookedForOnlyWhereNoRaceIsRun) {
    auto s = std::make_unique<cGameState>();
    s->create();
    EXPECT_TRUE(pads_may_rescan(*s)) << "intro";
    s->title.introTicks = 200;
    EXPECT_TRUE(pads_may_rescan(*s)) << "title";
    s->title.playing = true;
    EXPECT_FALSE(pads_may_rescan(*s)) << "race";
    s->race.redWins = true;
    EXPECT_TRUE(pads_may_rescan(*s)) << "winner screen";
    s->race.redWins = false;
    s->race.blueWins = true;
    EXPECT_TRUE(pads_may_rescan(*s)) << "winner screen";
}

}  // namespace
