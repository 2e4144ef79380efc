"""Plays the installed game once through its launcher on a virtual X server:
the intro's logo, the title's prompt, ENTER into the race, ESC, status 0.

    python3 run_installed.py [launcher]     (default /usr/games/kiwi-derby)

The game is started from an empty folder, so it only finds its data if the
launcher takes it to the installed data folder.
"""
import os
import sys
import tempfile

LAUNCHER = sys.argv[1] if len(sys.argv) > 1 else "/usr/games/kiwi-derby"
PREFIX = os.path.dirname(os.path.dirname(os.path.realpath(LAUNCHER)))
DATA = os.path.join(PREFIX, "share", "games", "kiwi-derby")
os.environ["KIWI_GAME"] = LAUNCHER
os.environ["KIWI_ASSETS"] = DATA
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as h  # noqa: E402


def test_installed_game_plays_from_its_launcher():
    h.load_references(DATA)
    empty = tempfile.mkdtemp(prefix="kiwi-installed-")
    try:
        with h.XServer(1280, 720) as x, h.Game(x, cwd=empty) as game:
            try:
                h.wait_for("the intro's logo", lambda: h.logo_share(x.screenshot(), DATA) > 0.95)
                h.wait_for("the title's prompt", lambda: h.prompt_shown(x.screenshot(), DATA))
                x.tap("Return")
                h.wait_for("the race (the logo gone)", lambda: h.logo_share(x.screenshot(), DATA) < 0.05)
                assert game.alive(), "the game died in the race"
                x.tap("Escape")
                status = game.wait(5)
                assert status == 0, f"exit status {status}"
            except AssertionError as e:
                raise AssertionError(f"{e}; the game said: {game.stderr().strip()!r}")
    finally:
        os.rmdir(empty)


if __name__ == "__main__":
    h.run(test_installed_game_plays_from_its_launcher)
