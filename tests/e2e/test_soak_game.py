"""The real game left running for a minute under random play -- W, S, Up, Down and
Enter held and released at random from a fixed seed -- keeps running and keeps
drawing, and ESC then ends it with status 0."""
import random
import time

import harness as h

KEYS = ["w", "s", "Up", "Down", "Return"]
SOAK_SECONDS = 60


def test_a_minute_of_random_play():
    rng = random.Random(1312)
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the first frame", lambda: x.screenshot().count(
            0, 0, 1280, 720, lambda p: not h.is_black(p), step=16) > 0)
        held = set()
        presses = 0
        end = time.monotonic() + SOAK_SECONDS
        next_look = time.monotonic() + 10
        try:
            while time.monotonic() < end:
                name = rng.choice(KEYS)
                if name in held:
                    x.key_up(name)
                    held.discard(name)
                else:
                    x.key_down(name)
                    held.add(name)
                    presses += 1
                # Holds from a single tick to about half a second.
                time.sleep(rng.uniform(0.01, 0.25))
                if time.monotonic() > next_look:
                    next_look += 10
                    assert game.alive(), (f"the game ended after {game.elapsed():.0f} s of "
                                          f"random play: {game.stderr()}")
                    # The stars always move, so a living game's picture changes
                    # from one frame to the next (a loaded machine may hold a
                    # frame back a while).
                    first = bytes(x.screenshot().data)
                    h.wait_for(f"the picture to change after {game.elapsed():.0f} s",
                               lambda: bytes(x.screenshot().data) != first, timeout=5, interval=0.1)
        finally:
            for name in held:
                x.key_up(name)
        assert presses > 100, f"only {presses} key presses were sent"
        assert game.alive(), f"the game ended during random play: {game.stderr()}"
        x.tap("Escape")
        status = game.wait(5)
        assert status == 0, f"status {status} after ESC: {game.stderr()}"


if __name__ == "__main__":
    h.run(test_a_minute_of_random_play)
