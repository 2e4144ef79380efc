"""One player against the computer: key 1 on the title gives the red horse to
the computer, --computer blue gives it the blue one for ENTER, and the winner
screen shows the session's score (and finds a pad plugged in there)."""
import os
import time

import harness as h
from pads import Pad, PadGame

h.load_references()
FONT = os.path.join(h.ASSETS, "sFont.pcx")
h.text_ink(FONT, "BLUE 0  RED 1")
h.text_ink(FONT, "ROD HEST WINS")


def horse_colours(shot):
    """Raw values of each horse's commonest colours that the other horse lacks."""
    blue = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]}
    red = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3]}
    return blue - red, red - blue


def heights(x, raws, seconds):
    """Each horse's height on screen, sampled for some seconds."""
    seen = [[], []]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        shot = x.screenshot()
        for i, raw in enumerate(raws):
            _, cy, n = shot.find(raw, step=3)
            if n > 10:
                seen[i].append(cy)
    return seen


def spread(values):
    assert values, "horse not found on screen"
    return max(values) - min(values)


def stood_still(values):
    """Most samples at one height: a kiwi flying over a horse hides part of it
    and moves the centre of what shows for a moment."""
    assert values, "horse not found on screen"
    middle = sorted(values)[len(values) // 2]
    return sum(abs(v - middle) < 5 for v in values) >= 0.8 * len(values)


def test_key_1_races_the_computer_and_the_score_counts_its_win():
    with h.XServer(1280, 720) as x:
        # A pad that is plugged in only on the winner screen, which looks for pads anew.
        pads = PadGame(x, count=1)
        late = Pad(pads.paths[0], plug=False)
        try:
            race_the_computer(x, pads.start(), late)
        finally:
            pads.close()


def race_the_computer(x, game, late):
    """Key 1, the computer's race and win, the score, and the late pad's button."""
    raws = horse_colours(x.screenshot())
    h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
    x.tap("1")
    h.wait_for("the race", lambda: h.logo_share(x.screenshot()) < 0.05)
    blue, red = heights(x, raws, 4)
    assert spread(red) > 40, f"the computer did not steer red: {red}"
    assert stood_still(blue), f"blue moved with nobody at its keys: {blue}"
    # Nobody steers blue: the computer wins, in well under two minutes.
    h.wait_for("red's win", lambda: h.text_share(x.screenshot(), FONT, "ROD HEST WINS", 10, 60,
                                                 (255, 0, 0)) > 0.97, timeout=150, interval=1)
    shot = x.screenshot()
    assert h.text_share(shot, FONT, "BLUE 0  RED 1", 100, 280, (255, 255, 255)) > 0.97, \
        "no score line"
    late.plug()
    time.sleep(1.5)  # the winner screen looks for pads once a second
    late.press(0)
    h.wait_for("the next race, started by the pad plugged in on the winner screen",
               lambda: h.text_share(x.screenshot(), FONT, "ROD HEST WINS", 10, 60, (255, 0, 0)) < 0.3,
               timeout=3)
    x.tap("Escape")
    assert game.wait(5) == 0, game.stderr()


def test_computer_option_gives_it_the_blue_horse_for_enter():
    with h.XServer(1280, 720) as x, h.Game(x, args=("--computer", "blue")) as game:
        raws = horse_colours(x.screenshot())
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        x.tap("Return")
        h.wait_for("the race", lambda: h.logo_share(x.screenshot()) < 0.05)
        blue, red = heights(x, raws, 4)
        assert spread(blue) > 40, f"the computer did not steer blue: {blue}"
        assert stood_still(red), f"red moved with nobody at its keys: {red}"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_key_1_races_the_computer_and_the_score_counts_its_win,
          test_computer_option_gives_it_the_blue_horse_for_enter)
