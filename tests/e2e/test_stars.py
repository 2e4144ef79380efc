"""The star field: visible, and moving left, behind the intro, the title and the race."""
import os
import time

import harness as h

h.load_references()

BAND = (650, 900)  # playfield rows clear of the logo, the prompt and the start lines


def drift(before, after, max_shift):
    """Best overlap of the star pixels shifted left and shifted right between two shots."""
    def best(direction):
        top = 0
        for s in range(1, max_shift):
            overlap = sum((((a >> s) if direction < 0 else (a << s)) & b).bit_count()
                          for a, b in zip(before, after))
            top = max(top, overlap)
        return top
    return best(-1), best(+1)


def assert_stars_move_left(x, raw, where):
    y0, y1 = (v * x.height // 1080 for v in BAND)
    # Shots taken back to back are a few ticks apart; stars of one speed then
    # line up again shifted left, while shifts to the right only meet by chance.
    seen = []
    for attempt in range(3):
        first = x.screenshot().mask_rows(y0, y1, raw)
        second = x.screenshot().mask_rows(y0, y1, raw)
        visible = sum(r.bit_count() for r in first)
        assert visible > 200, f"{where}: only {visible} star pixels in view"
        left, right = drift(first, second, 300 * x.width // 1920)
        if left > 2.5 * right:
            return
        seen.append((left, right))
    raise AssertionError(f"{where}: stars do not move left (overlaps left, right: {seen})")


def test_stars_move_left_on_every_screen():
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        shot = x.screenshot()
        raw = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sStar.bmp"))
               if max(c) > 40}  # the faint rim of a star is too close to the black sky
        time.sleep(0.5)
        assert_stars_move_left(x, raw, "intro")
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()))
        assert_stars_move_left(x, raw, "title")
        x.tap("Return")
        time.sleep(0.3)
        assert_stars_move_left(x, raw, "race")
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_stars_move_left_on_every_screen)
