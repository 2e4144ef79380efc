"""The intro, the title and the race on screen, at two desktop sizes, and ESC
quitting with status 0 from each of them."""
import time

import harness as h

from harness import logo_share, prompt_share, prompt_shown

h.load_references()


def title_flow(width, height):
    with h.XServer(width, height) as x, h.Game(x) as game:
        shot = h.wait_for("the logo", lambda: (lambda s: s if logo_share(s) > 0.95 else None)(
            x.screenshot()))
        assert (shot.width, shot.height) == (width, height)
        intro_seen = time.monotonic()
        # Stars behind the text's place can be white too, but never most of it.
        assert prompt_share(shot) < 0.3, "the prompt shows during the intro"
        shot = h.wait_for("the prompt", lambda: (lambda s: s if prompt_shown(s) else None)(
            x.screenshot()))
        # The intro's 200 ticks (3.3 s) began after the game started and
        # before the logo was seen (seen late when screenshots are slow).
        since_start, waited = game.elapsed(), time.monotonic() - intro_seen
        assert since_start > 3.3 and waited < 6.0, \
            f"the prompt came {waited:.1f} s after the logo, {since_start:.1f} s after the start, not ~3.3 s"
        assert logo_share(shot) > 0.95, "the logo left with the prompt"
        x.tap("Return")
        h.wait_for("the logo to go", lambda: logo_share(x.screenshot()) < 0.05)
        time.sleep(0.3)
        assert game.alive(), "the game died in the race"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_title_flow_at_1920x1080():
    title_flow(1920, 1080)


def test_title_flow_at_1366x768():
    title_flow(1366, 768)


def escape_after(width, height, before_escape):
    with h.XServer(width, height) as x, h.Game(x) as game:
        h.wait_for("the logo", lambda: logo_share(x.screenshot()) > 0.95)
        before_escape(x)
        assert game.alive()
        x.tap("Escape")
        status = game.wait(5)
        assert status == 0, f"status {status}: {game.stderr()}"


def test_escape_quits_from_the_intro():
    escape_after(1280, 720, lambda x: None)


def test_escape_quits_from_the_title():
    escape_after(1280, 720, lambda x: h.wait_for(
        "the prompt", lambda: prompt_shown(x.screenshot())))


def test_help_version_and_bad_options_need_no_display():
    import os
    import subprocess
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for args, status, stream, start in (
            (["--help"], 0, "stdout", "usage: kiwi-derby"),
            (["--version"], 0, "stdout", "kiwi-derby 1."),
            (["--bogus"], 2, "stderr", "kiwi-derby: unknown option '--bogus'"),
            (["--computer", "green"], 2, "stderr", "kiwi-derby: --computer 'green'")):
        r = subprocess.run([h.GAME, *args], env=env, capture_output=True, text=True, timeout=10)
        assert r.returncode == status, (args, r.returncode, r.stderr)
        assert getattr(r, stream).startswith(start), (args, getattr(r, stream))


def test_window_option_plays_in_the_fallback_window():
    with h.XServer(1280, 720) as x, h.Game(x, args=("--window",)) as game:
        h.wait_for("the logo in a window", lambda: logo_share(window_shot(x, 1104, 621)) > 0.95)
        assert "full screen" not in game.stderr(), game.stderr()
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def window_shot(x, width, height):
    """The screen cut to the game's window of width x height, wherever it was put
    (with no window manager the game centres it); checks first that a window of
    that size is there."""
    import re
    import subprocess
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=x.env, capture_output=True,
                          text=True).stdout
    place = re.search(rf'"Kiwi Derby".*\b{width}x{height}\+(\d+)\+(\d+)', tree)
    if not place:
        return x.screenshot().region(0, 0, 1, 1)
    left, top = int(place.group(1)), int(place.group(2))
    return x.screenshot().region(left, top, width, height)


def test_terminate_signal_leaves_like_escape():
    import signal
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the logo", lambda: logo_share(x.screenshot()) > 0.95)
        game.proc.send_signal(signal.SIGTERM)
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_title_flow_at_1920x1080, test_title_flow_at_1366x768,
          test_escape_quits_from_the_intro, test_escape_quits_from_the_title,
          test_help_version_and_bad_options_need_no_display,
          test_window_option_plays_in_the_fallback_window, test_terminate_signal_leaves_like_escape)
