"""The game among a desktop's windows, under real window managers on Xvfb:
full screen without a frame and without a keyboard grab, a race that waits
while another window has the keyboard, the window's name, class, process and
icon, the screen saver, and a quiet terminal."""
import os
import shutil
import subprocess
import tempfile
import time

import desktop as d
import harness as h

h.load_references()
W, H = 1280, 720


def full_screen_and_alt_tab(wm):
    with h.XServer(W, H) as x, d.WindowManager(x, wm), h.Game(x) as game:
        window = d.game_window(x)
        # The picture is the whole screen, not a window with a frame around it.
        h.wait_for("the window to cover the screen without a frame",
                   lambda: d.geometry(x, window) == d.frame_geometry(x, window) == (0, 0, W, H))
        assert "_NET_WM_STATE_FULLSCREEN" in (d.prop(x, window, "_NET_WM_STATE") or "")
        # No fixed size (mutter takes full screen away from a window whose size
        # hints are min = max): any size from a quarter of the playfield up.
        hints = d.run_out(x.env, "xprop", "-id", str(window), "WM_NORMAL_HINTS")
        assert "minimum size: 480 by 270" in hints and "maximum size" not in hints, hints
        h.wait_for("the logo", lambda: h.logo_share(x.screenshot()) > 0.95)
        with d.Xlib(x.display) as xlib:
            assert xlib.grab_keyboard(), "the game holds a keyboard grab"

        # Away from the other window, which its window manager may still be drawing.
        away = (W // 2, 0, W // 2, H)
        # Only a race waits: the title's stars go on without the focus.
        logo, logo_window = d.other_window(x)
        try:
            d.activate(x, logo_window)
            assert not d.still(x, area=away), "the title stopped without the keyboard's focus"
            d.activate(x, window)
        finally:
            logo.kill()
            logo.wait()

        h.race_and_steer(x)
        d.race_waits_without_focus(x, game, window, away=away)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_full_screen_and_alt_tab_under_openbox():
    full_screen_and_alt_tab("openbox")


def test_full_screen_and_alt_tab_under_xfwm4():
    full_screen_and_alt_tab("xfwm4")


def test_window_says_who_it_is():
    with h.XServer(W, H) as x, d.WindowManager(x, "openbox"), d.Xlib(x.display) as xlib:
        xlib.watch_new_windows()
        game = h.Game(x)
        try:
            # A task bar shows the window with its icon from the first moment.
            assert xlib.shown_with_icon("kiwi-derby"), "the window was shown before it had its icon"
            said_who_it_is(x, xlib, game)
        finally:
            game.close()


def said_who_it_is(x, xlib, game):
        window = d.game_window(x)
        h.wait_for("the icon", lambda: xlib.icon(window))
        assert d.prop(x, window, "WM_CLASS") == '"kiwi-derby", "Kiwi-derby"'
        assert d.prop(x, window, "_NET_WM_NAME") == '"Kiwi Derby"'
        assert d.prop(x, window, "WM_NAME") == '"Kiwi Derby"'
        assert d.prop(x, window, "_NET_WM_PID") == str(game.proc.pid)
        assert d.prop(x, window, "WM_CLIENT_MACHINE") == f'"{os.uname().nodename}"'

        # The window's icon is the menu's: the PNG the build draws, pixel for pixel.
        w, hgt, argb = xlib.icon(window)
        png = os.path.join(os.environ.get("KIWI_BUILD", ""), "dist", "kiwi-derby.png")
        pw, ph, rgba = d.read_png_rgba(png)
        assert (w, hgt) == (pw, ph) == (128, 128)
        want = [rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
        assert argb == want, "the window's icon is not the menu's icon"
        assert sum(1 for v in argb if v >> 24 == 255) > 1000, "the icon is empty"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_screen_saver_held_off_in_a_race_only():
    with h.XServer(W, H) as x, h.Game(x) as game, d.Xlib(x.display) as xlib:
        subprocess.run(["xset", "s", "2", "0"], env=x.env, check=True)
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        # Nobody types on the title: the screen saver comes as it should.
        h.wait_for("the screen saver on the title", lambda: xlib.screen_saver_state() == "on",
                   timeout=6)
        x.tap("Return")  # wakes the screen and starts the race
        h.wait_for("the logo to go", lambda: h.logo_share(x.screenshot()) < 0.05)
        time.sleep(4)  # twice the timeout without a key
        state = xlib.screen_saver_state()
        assert state != "on", f"the screen saver came in the race ({state})"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        # The game's hold goes with it.
        h.wait_for("the screen saver after the game", lambda: xlib.screen_saver_state() == "on",
                   timeout=6)


def test_quiet_terminal_without_a_sound_device():
    with h.XServer(W, H) as x:
        # A sound device that is not there, wherever the test runs: ALSA has
        # its own line to say so (as a machine without a card has eight).
        home = tempfile.mkdtemp(prefix="kiwi-nosound-")
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type plug; slave.pcm "kiwi_no_such_device" }\n')
        with h.Game(x, capture_sound=False, env={"HOME": home}) as game:
            h.wait_for("the logo", lambda: h.logo_share(x.screenshot()) > 0.95)
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()
            lines = game.stderr().splitlines()
        shutil.rmtree(home)
        assert not [l for l in lines if "ALSA" in l], lines
        assert lines == ["kiwi-derby: no sound device, playing without sound"], lines


if __name__ == "__main__":
    h.run(test_full_screen_and_alt_tab_under_openbox, test_full_screen_and_alt_tab_under_xfwm4,
          test_window_says_who_it_is, test_screen_saver_held_off_in_a_race_only,
          test_quiet_terminal_without_a_sound_device)
