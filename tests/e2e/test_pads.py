"""Gamepads on the real game: FIFOs stand in for /dev/input/jsN (named in the
library's configuration, in the game's HOME), js_shim answers the driver's
ioctls for them, and the test writes the kernel's js_event records into them."""
import os
import time

import harness as h
from pads import Pad, PadGame

h.load_references()

def horse_colours(shot):
    blue = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]}
    red = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3]}
    return blue - red, red - blue


def horse_y(x, raw):
    _, cy, n = x.screenshot().find(raw)
    assert n > 20, "horse not found on screen"
    return cy


def race_started(x):
    return h.logo_share(x.screenshot()) < 0.05


def test_two_pads_start_and_steer_beside_the_keys():
    with h.XServer(1280, 720) as x, PadGame(x) as pads:
        first, second = Pad(pads.paths[0]), Pad(pads.paths[1])
        game = pads.start()
        blue, red = horse_colours(x.screenshot())
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        second.press(0)  # any pad's button is ENTER
        h.wait_for("the race", lambda: race_started(x), timeout=3)
        time.sleep(0.5)
        top, bottom = horse_y(x, blue), horse_y(x, red)

        first.lean(1, 32767)  # left stick down
        mid = horse_y(x, blue)
        assert mid > top + 40, f"the first pad's stick did not move blue down: {top} -> {mid}"
        assert abs(horse_y(x, red) - bottom) < 20, "the first pad moved red"

        second.lean(7, -32767)  # d-pad up
        red_mid = horse_y(x, red)
        assert red_mid < bottom - 40, f"the second pad's d-pad did not move red up: {bottom} -> {red_mid}"

        x.key_down("w")  # the keys still steer
        time.sleep(0.3)
        x.key_up("w")
        time.sleep(0.8)
        assert horse_y(x, blue) < mid - 40, "W did not move blue up beside the pad"

        still = horse_y(x, blue)
        first.lean(1, 12000)  # inside the dead zone: nothing
        assert abs(horse_y(x, blue) - still) < 10, "a stick inside the dead zone moved blue"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_a_pad_plugged_in_on_the_title_is_used():
    with h.XServer(1280, 720) as x, PadGame(x, count=1) as pads:
        late = Pad(pads.paths[0], plug=False)
        game = pads.start()
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        late.plug()
        time.sleep(1.5)  # the title looks for pads once a second
        late.press(7)  # its start button
        h.wait_for("the race started by the late pad", lambda: race_started(x), timeout=3)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_a_pad_plugged_in_during_a_race_is_not_looked_for():
    with h.XServer(1280, 720) as x, PadGame(x, count=1) as pads:
        late = Pad(pads.paths[0], plug=False)
        game = pads.start()
        blue, _ = horse_colours(x.screenshot())
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        x.tap("Return")
        h.wait_for("the race", lambda: race_started(x), timeout=3)
        late.plug()
        time.sleep(2.5)  # more than two of the title's looks
        top = horse_y(x, blue)
        late.lean(1, 32767)
        assert abs(horse_y(x, blue) - top) < 10, "a pad was looked for during the race"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_a_pad_pulled_out_in_the_race_leaves_the_keys():
    with h.XServer(1280, 720) as x, PadGame(x, count=1) as pads:
        pad = Pad(pads.paths[0])
        game = pads.start()
        blue, _ = horse_colours(x.screenshot())
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        x.tap("Return")
        h.wait_for("the race", lambda: race_started(x), timeout=3)
        pad.axis(1, 32767)  # held down as it is pulled out
        time.sleep(0.3)
        pad.pull()
        time.sleep(1.0)
        low = horse_y(x, blue)
        x.key_down("w")
        time.sleep(0.5)
        x.key_up("w")
        time.sleep(0.8)
        up = horse_y(x, blue)
        assert up < low - 40, f"W did not move blue up after the pad went: {low} -> {up}"
        assert game.alive(), game.stderr()
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_two_pads_start_and_steer_beside_the_keys, test_a_pad_plugged_in_on_the_title_is_used,
          test_a_pad_plugged_in_during_a_race_is_not_looked_for,
          test_a_pad_pulled_out_in_the_race_leaves_the_keys)
