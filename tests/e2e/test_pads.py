"""Gamepads on the real game: FIFOs stand in for /dev/input/jsN (named in the
library's configuration, in the game's HOME), js_shim answers the driver's
ioctls for them, and the test writes the kernel's js_event records into them."""
import os
import shutil
import struct
import tempfile
import time

import harness as h

SHIM = os.environ.get("KIWI_JS_SHIM", "")
JS_EVENT_BUTTON, JS_EVENT_AXIS = 0x01, 0x02

h.load_references()


class Pad:
    """A FIFO the game reads as a pad with 8 axes and 12 buttons."""

    def __init__(self, path, plug=True):
        self.path, self.fd = path, None
        if plug:
            self.plug()

    def plug(self):
        os.mkfifo(self.path)
        # Read and write: never blocks, and the game may open it at any time.
        self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)

    def pull(self):
        os.close(self.fd)
        os.unlink(self.path)

    def event(self, kind, number, value):
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        os.write(self.fd, struct.pack("<IhBB", stamp, value, kind, number))

    def axis(self, number, value):
        self.event(JS_EVENT_AXIS, number, value)

    def press(self, button, hold=0.15):
        self.event(JS_EVENT_BUTTON, button, 1)
        time.sleep(hold)
        self.event(JS_EVENT_BUTTON, button, 0)

    def lean(self, number, value, seconds=0.3, settle=0.8):
        """Holds an axis over, then lets it back and the horse's speed die away."""
        self.axis(number, value)
        time.sleep(seconds)
        self.axis(number, 0)
        time.sleep(settle)


class PadGame:
    """The game with pads configured at the given paths, in a fresh folder."""

    def __init__(self, x, count=2):
        if not SHIM or not os.path.exists(SHIM):
            raise AssertionError(f"js_shim not built (KIWI_JS_SHIM={SHIM!r})")
        self.dir = tempfile.mkdtemp(prefix="kiwi-pads-")
        self.paths = [os.path.join(self.dir, f"js{i}") for i in range(count)]
        config = "[joystick]\n" + "".join(f"joystick_device_{i} = {p}\n" for i, p in enumerate(self.paths))
        self.x = x
        self.config = config

    def start(self):
        self.game = h.Game(self.x, env={"LD_PRELOAD": SHIM}, home_files={"allegro.cfg": self.config})
        return self.game

    def close(self):
        self.game.close()
        shutil.rmtree(self.dir, ignore_errors=True)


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
    with h.XServer(1280, 720) as x:
        pads = PadGame(x)
        first, second = Pad(pads.paths[0]), Pad(pads.paths[1])
        try:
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
        finally:
            pads.close()


def test_a_pad_plugged_in_on_the_title_is_used():
    with h.XServer(1280, 720) as x:
        pads = PadGame(x, count=1)
        late = Pad(pads.paths[0], plug=False)
        try:
            game = pads.start()
            h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
            late.plug()
            time.sleep(1.5)  # the title looks for pads once a second
            late.press(7)  # its start button
            h.wait_for("the race started by the late pad", lambda: race_started(x), timeout=3)
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()
        finally:
            pads.close()


def test_a_pad_plugged_in_during_a_race_is_not_looked_for():
    with h.XServer(1280, 720) as x:
        pads = PadGame(x, count=1)
        late = Pad(pads.paths[0], plug=False)
        try:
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
        finally:
            pads.close()


def test_a_pad_pulled_out_in_the_race_leaves_the_keys():
    with h.XServer(1280, 720) as x:
        pads = PadGame(x, count=1)
        pad = Pad(pads.paths[0])
        try:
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
        finally:
            pads.close()


if __name__ == "__main__":
    h.run(test_two_pads_start_and_steer_beside_the_keys, test_a_pad_plugged_in_on_the_title_is_used,
          test_a_pad_plugged_in_during_a_race_is_not_looked_for,
          test_a_pad_pulled_out_in_the_race_leaves_the_keys)
