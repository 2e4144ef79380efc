"""One player against the computer: key 1 on the title shows the computer's
level line, chosen with the keys and started with ENTER; the race starts with
"YOU" and "COMPUTER: HARD" by the horses, the winner screen shows "YOU 0
COMPUTER 1", and the level chosen is kept; --computer blue gives it the blue
horse for ENTER, with the legend saying so; a bad --level is status 2."""
import os
import subprocess
import time

import harness as h
from pads import Pad, PadGame

h.load_references()
FONT = os.path.join(h.ASSETS, "sFont.pcx")
WHITE, GOLD = (255, 255, 255), (255, 220, 90)
LABEL = {"blue": (150, 190, 255), "red": (255, 160, 150)}  # the horses' own light shades
for text in ("YOU 0  COMPUTER 1", "ROD HEST WINS", "THE COMPUTER'S LEVEL", ">", "YOU", "COMPUTER: HARD"):
    h.text_ink(FONT, text)


def text_width(text):
    glyphs = h.font_glyphs(FONT)
    return sum(len(glyphs[ord(c) - 32][0]) for c in text)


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


def label_share(shot, text, colour):
    """The best share of the label's ink in its colour, at any height, beside a
    horse at the start's x = 100 (14 px right of its picture) or centred over
    it (or against the left edge)."""
    horse_width = h.read_bmp(os.path.join(h.ASSETS, "sHorse.bmp"))[0]
    best = 0.0
    for x in (100 + horse_width + 14, max(0, 100 + horse_width // 2 - text_width(text) // 2)):
        sx0, _ = h.to_screen(x, 0, shot.width, shot.height)
        sx1, _ = h.to_screen(x + text_width(text), 0, shot.width, shot.height)
        raw = shot.encode(colour)
        rows = [sy for sy in range(shot.height) if raw in shot.row(sy)[sx0:sx1]]
        tried = set()
        for sy in rows:
            py = sy * 1080 // shot.height
            for y in range(py - 40, py + 2):
                if y not in tried and 0 <= y < 1080 - 40:
                    tried.add(y)
                    best = max(best, h.text_share(shot, FONT, text, x, y, colour))
    return best


def menu_row_chosen(shot, row):
    return h.text_share(shot, FONT, ">", 150, 260 + 64 * row, WHITE) > 0.97


def level_line_shown(shot):
    return h.text_share(shot, FONT, "THE COMPUTER'S LEVEL", 160, 120, GOLD) > 0.97


def test_key_1_chooses_the_level_and_races_the_computer():
    # A pad that is plugged in only on the winner screen, which looks for pads anew.
    with h.XServer(1280, 720) as x, PadGame(x, count=1) as pads:
        late = Pad(pads.paths[0], plug=False)
        game = pads.start()
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        # 1 shows the line, at NORMAL; BACKSPACE goes back to the title.
        x.tap("1")
        h.wait_for("the level line", lambda: level_line_shown(x.screenshot()))
        assert menu_row_chosen(x.screenshot(), 1), "NORMAL is not the level chosen at first"
        x.tap("BackSpace")
        h.wait_for("the title again", lambda: h.logo_share(x.screenshot()) > 0.9 and h.prompt_shown(x.screenshot()))
        # 1 again, S down to HARD, ENTER: the race against the computer at HARD.
        x.tap("1")
        h.wait_for("the level line", lambda: level_line_shown(x.screenshot()))
        x.tap("s")
        h.wait_for("HARD chosen", lambda: menu_row_chosen(x.screenshot(), 2))
        raws = horse_colours(x.screenshot())
        x.tap("Return")
        h.wait_for("the race", lambda: not level_line_shown(x.screenshot()) and h.logo_share(x.screenshot()) < 0.05)
        # The labels, while the race has just started.
        shot = x.screenshot()
        you, computer = label_share(shot, "YOU", LABEL["blue"]), label_share(shot, "COMPUTER: HARD", LABEL["red"])
        assert you > 0.9 and computer > 0.9, f"labels: YOU {you:.2f}, COMPUTER: HARD {computer:.2f}"
        blue, red = heights(x, raws, 4)
        assert spread(red) > 40, f"the computer did not steer red: {red}"
        assert stood_still(blue), f"blue moved with nobody at its keys: {blue}"
        time.sleep(1)
        shot = x.screenshot()
        assert label_share(shot, "YOU", LABEL["blue"]) < 0.5, "the label stayed after the start"
        # Nobody steers blue: the computer wins, in well under two minutes.
        h.wait_for("red's win", lambda: h.text_share(x.screenshot(), FONT, "ROD HEST WINS", 10, 60,
                                                     (255, 0, 0)) > 0.97, timeout=150, interval=1)
        assert h.text_share(x.screenshot(), FONT, "YOU 0  COMPUTER 1", 100, 280, WHITE) > 0.97, "no score line"
        settings = os.path.join(game.home, ".config", "kiwi-derby", "settings.cfg")
        with open(settings) as f:
            assert "level = hard" in f.read(), "the level chosen was not kept"
        late.plug()
        time.sleep(1.5)  # the winner screen looks for pads once a second
        late.press(0)
        h.wait_for("the next race, started by the pad plugged in on the winner screen",
                   lambda: h.text_share(x.screenshot(), FONT, "ROD HEST WINS", 10, 60, (255, 0, 0)) < 0.3,
                   timeout=3)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_computer_option_gives_it_the_blue_horse_for_enter():
    with h.XServer(1280, 720) as x, h.Game(x, args=("--computer", "blue", "--level", "hardest")) as game:
        raws = horse_colours(x.screenshot())
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        legend = "BLUE HORSE:  THE COMPUTER, HARDEST"
        shot = x.screenshot()
        assert h.legend_share(shot, FONT, legend, LABEL["blue"]) > 0.97, \
            "the legend does not say the computer rides blue"
        x.tap("Return")
        h.wait_for("the race", lambda: h.logo_share(x.screenshot()) < 0.05)
        blue, red = heights(x, raws, 4)
        assert spread(blue) > 40, f"the computer did not steer blue: {blue}"
        assert stood_still(red), f"red moved with nobody at its keys: {red}"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_a_bad_level_is_status_2_with_the_usage():
    run = subprocess.run([h.GAME, "--level", "impossible"], capture_output=True, text=True, timeout=10)
    assert run.returncode == 2, run
    assert "--level 'impossible'" in run.stderr and "usage: kiwi-derby" in run.stderr, run.stderr


if __name__ == "__main__":
    h.run(test_a_bad_level_is_status_2_with_the_usage,
          test_key_1_chooses_the_level_and_races_the_computer,
          test_computer_option_gives_it_the_blue_horse_for_enter)
