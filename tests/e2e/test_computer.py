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
    # A pad that is plugged in only on the winner screen, which looks for pads anew.
    with h.XServer(1280, 720) as x, PadGame(x, count=1) as pads:
        late = Pad(pads.paths[0], plug=False)
        race_the_computer(x, pads.start(), late)


def start_with_computer_at(x, key, computer):
    """Starts the race with key: the computer's horse ("blue" or "red") steers,
    the other, with nobody at its keys, stands still."""
    raws = horse_colours(x.screenshot())
    h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
    x.tap(key)
    h.wait_for("the race", lambda: h.logo_share(x.screenshot()) < 0.05)
    heights_of = dict(zip(("blue", "red"), heights(x, raws, 4)))
    person = "red" if computer == "blue" else "blue"
    assert spread(heights_of[computer]) > 40, f"the computer did not steer {computer}: {heights_of[computer]}"
    assert stood_still(heights_of[person]), f"{person} moved with nobody at its keys: {heights_of[person]}"


def race_the_computer(x, game, late):
    """Key 1, the computer's race and win, the score, and the late pad's button."""
    start_with_computer_at(x, "1", "red")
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
        start_with_computer_at(x, "Return", "blue")
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_key_1_races_the_computer_and_the_score_counts_its_win,
          test_computer_option_gives_it_the_blue_horse_for_enter)
