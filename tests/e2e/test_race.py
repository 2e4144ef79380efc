"""The race on screen: each player steers their own horse up and down."""
import os
import time

import harness as h

h.load_references()


def start_race(x):
    h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
    x.tap("Return")
    time.sleep(0.5)


def horse_y(x, raw):
    cx, cy, n = x.screenshot().find(raw)
    assert n > 20, "horse not found on screen"
    return cy


def steer(x, name, seconds=0.3, settle=0.8):
    """Holds a key, then lets the horse's speed die away."""
    x.key_down(name)
    time.sleep(seconds)
    x.key_up(name)
    time.sleep(settle)


def test_each_player_steers_their_own_horse():
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        shot = x.screenshot()
        # A horse's commonest colour, found where the other horse's is not.
        blue = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]}
        red = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3]}
        blue -= red
        red -= blue
        start_race(x)
        blue_top, red_bottom = horse_y(x, blue), horse_y(x, red)
        assert blue_top < 200 < 500 < red_bottom, (blue_top, red_bottom)

        steer(x, "s")
        blue_mid = horse_y(x, blue)
        assert blue_mid > blue_top + 40, f"S did not move blue down: {blue_top} -> {blue_mid}"
        assert abs(horse_y(x, red) - red_bottom) < 20, "S moved the red horse"
        steer(x, "w")
        blue_up = horse_y(x, blue)
        assert blue_up < blue_mid - 40, f"W did not move blue up: {blue_mid} -> {blue_up}"

        steer(x, "Up")
        red_mid = horse_y(x, red)
        assert red_mid < red_bottom - 40, f"Up did not move red up: {red_bottom} -> {red_mid}"
        steer(x, "Down")
        red_down = horse_y(x, red)
        assert red_down > red_mid + 40, f"Down did not move red down: {red_mid} -> {red_down}"

        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_each_player_steers_their_own_horse)
