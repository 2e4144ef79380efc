"""A match through the menus: MATCH set to FIRST TO 3 on the settings screen
(kept in the settings file), three races against the computer at HARDEST with
nobody at the player's keys, the score after each, the winner's screen saying
"THE COMPUTER TAKES THE MATCH" after the third and not before, and BACKSPACE
there going back to the title."""
import os
import time

import harness as h
from test_settings import menu_value

h.load_references()
FONT = os.path.join(h.ASSETS, "sFont.pcx")
WHITE, GOLD, RED = (255, 255, 255), (255, 220, 90), (255, 0, 0)
TAKEN = "THE COMPUTER TAKES THE MATCH"
for text in ("BACKSPACE TITLE", "SETTINGS", "FIRST TO 3", "THE COMPUTER'S LEVEL", ">", "ROD HEST WINS", TAKEN,
             "YOU 0  COMPUTER 1", "YOU 0  COMPUTER 2", "YOU 0  COMPUTER 3"):
    h.text_ink(FONT, text)


def shows(shot, text, x, y, colour, share=0.97):
    return h.text_share(shot, FONT, text, x, y, colour) > share


def red_won(shot):
    return shows(shot, "ROD HEST WINS", 10, 60, RED)


def test_first_to_3_against_the_computer_ends_with_the_words_and_backspace_goes_to_the_title():
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        # The settings screen: MATCH, the eleventh row, from ENDLESS to FIRST TO 3.
        x.tap("o")
        h.wait_for("the settings screen", lambda: shows(x.screenshot(), "SETTINGS", 160, 120, GOLD))
        for _ in range(10):
            x.tap("Down")
        x.tap("Right")
        h.wait_for("FIRST TO 3", lambda: shows(x.screenshot(), "FIRST TO 3", *menu_value(10), WHITE))
        x.tap("BackSpace")
        h.wait_for("the title again", lambda: h.prompt_shown(x.screenshot()))
        settings = os.path.join(game.home, ".config", "kiwi-derby", "settings.cfg")
        with open(settings) as f:
            assert "match = first_to_3" in f.read(), "the match's length was not kept"
        # 1, S twice to HARDEST, ENTER: the computer rides red, nobody blue.
        x.tap("1")
        h.wait_for("the level line", lambda: shows(x.screenshot(), "THE COMPUTER'S LEVEL", 160, 120, GOLD))
        x.tap("s")
        x.tap("s")
        h.wait_for("HARDEST chosen", lambda: shows(x.screenshot(), ">", 150, 260 + 64 * 3, WHITE))
        x.tap("Return")
        for race in (1, 2, 3):
            h.wait_for(f"red's win {race}", lambda: red_won(x.screenshot()), timeout=150, interval=1)
            time.sleep(0.3)
            shot = x.screenshot()
            assert shows(shot, f"YOU 0  COMPUTER {race}", 100, 280, WHITE), f"no score line after race {race}"
            assert shows(shot, "BACKSPACE TITLE", 100, 572, (170, 170, 185)), "the way back is not named"
            taken = h.text_share(shot, FONT, TAKEN, 100, 380, WHITE)
            if race < 3:
                assert taken < 0.3, f"the match taken after race {race}"
                x.tap("Return")
                h.wait_for(f"race {race + 1}", lambda: not red_won(x.screenshot()), timeout=5)
            else:
                assert taken > 0.97, f"no word that the match is taken: {taken:.2f}"
        # BACKSPACE on the winner's screen: the title, its logo and prompt.
        x.tap("BackSpace")
        h.wait_for("the title", lambda: h.logo_share(x.screenshot()) > 0.9 and h.prompt_shown(x.screenshot()),
                   timeout=5)
        assert not red_won(x.screenshot())
        assert game.alive(), game.stderr()
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_first_to_3_against_the_computer_ends_with_the_words_and_backspace_goes_to_the_title)
