"""Two monitors side by side (Xorg's dummy driver, a 3840 x 1080 screen) under a
window manager: the game covers exactly the monitor the pointer is on, at that
monitor's size, and its keys work. Under openbox the monitors are RandR
monitors made with xrandr --setmonitor; under xfwm4, which knows only the
server's outputs, and under mutter (GNOME on X11), two dummy outputs."""
import subprocess

import desktop as d
import harness as h

h.load_references()
LEFT = ("left", 0, 0, 1920, 1080)
RIGHT = ("right", 1920, 0, 1920, 1080)


def covers_the_monitor_with_the_pointer(wm, outputs, mode=None):
    left, right = (("DUMMY0",) + LEFT[1:], ("DUMMY1",) + RIGHT[1:]) if outputs else (LEFT, RIGHT)
    with d.XorgDummy(3840, 1080, [left, right], outputs, mode) as x, d.WindowManager(x, wm):
        for monitor, other, number in ((right, left, 2), (left, right, 1)):
            name, mx, my, mw, mh = monitor
            x.xdotool("mousemove", str(mx + mw // 2), str(my + mh // 3))
            with h.Game(x) as game:
                window = d.game_window(x)
                try:
                    h.wait_for(f"the game to cover the {name} monitor", lambda: d.geometry(
                        x, window) == d.frame_geometry(x, window) == (mx, my, mw, mh))
                except AssertionError as e:
                    raise AssertionError(f"{e}: the window is at {d.geometry(x, window)}, its frame "
                                         f"at {d.frame_geometry(x, window)}; {game.stderr()}")
                h.wait_for(f"the logo on the {name} monitor",
                           lambda: h.logo_share(x.screenshot().region(mx, my, mw, mh)) > 0.95)
                assert h.logo_share(x.screenshot().region(*other[1:])) < 0.05, \
                    f"the picture reaches the {other[0]} monitor"
                said = game.stderr()
                assert f"playing on monitor {number} of 2, {name} (1920x1080 at {mx},{my})" in said, said
                if number == 2:  # the keys, once
                    try:
                        h.race_and_steer(x, area=(mx, my, mw, mh))
                    except AssertionError as e:
                        # Keys reach only the focused window: say which one had it.
                        focus = d.focused_window(x)
                        held = f"{focus:#x}" if focus else "no window"
                        props = " ".join(d.run_out(x.env, "xprop", *args).strip() for args in (
                            ("-root", "_NET_ACTIVE_WINDOW"), ("-id", str(window), "_NET_WM_STATE", "WM_STATE")))
                        raise AssertionError(f"{e}; the focus was on {held}, the game's window is "
                                             f"{window:#x}; {props}; {game.stderr()}")
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()


def test_under_openbox():
    """openbox does not take the monitor's number: the game has to move there."""
    covers_the_monitor_with_the_pointer("openbox", outputs=False)


def test_under_xfwm4():
    """xfwm4 is told the monitor with _NET_WM_FULLSCREEN_MONITORS."""
    covers_the_monitor_with_the_pointer("xfwm4", outputs=True)


def test_under_mutter():
    """GNOME's window manager, on X11: it keeps full screen on one monitor of
    two only for a window whose size is not fixed. It sets each output to its
    preferred mode, so the outputs' own mode is the monitors' size."""
    covers_the_monitor_with_the_pointer("mutter", outputs=True, mode=(1920, 1080))


def placed(x, window, place, before):
    """The window's place when it is place, or (place None) when it has moved from before."""
    now = d.geometry(x, window)
    return now if now == place or (place is None and now != before) else None


def test_a_monitor_changed_and_unplugged_mid_game():
    """The game's monitor goes to 1280x720, then goes away: the window manager
    resizes and moves the full-screen window, the picture follows it at its
    size each time, and the race plays on."""
    left, right = ("DUMMY0",) + LEFT[1:], ("DUMMY1",) + RIGHT[1:]
    with d.XorgDummy(3840, 1080, [left, right], True) as x, d.WindowManager(x, "openbox"):
        x.xdotool("mousemove", "500", "300")
        with h.Game(x) as game:
            window = d.game_window(x)
            # Where the window goes when its monitor goes is the window
            # manager's choice (openbox keeps it at the screen's origin, at the
            # other monitor's size): the picture follows wherever it goes.
            for change, place in ((None, LEFT[1:]),
                                  (["--output", "DUMMY0", "--mode", "1280x720"], (0, 0, 1280, 720)),
                                  (["--output", "DUMMY0", "--off"], None)):
                before = d.geometry(x, window)
                if change:
                    subprocess.run(["xrandr", *change], env=x.env, check=True, timeout=20)
                try:
                    place = h.wait_for(f"the window at {place or 'its new place'}",
                                       lambda: placed(x, window, place, before))
                except AssertionError as e:
                    raise AssertionError(f"{e}: it is at {d.geometry(x, window)}; {game.stderr()}")
                h.wait_for(f"the logo stretched over {place}",
                           lambda: h.logo_share(x.screenshot().region(*place)) > 0.95, timeout=20)
            h.race_and_steer(x, area=place)
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()


def test_a_monitor_going_to_a_larger_resolution_mid_game():
    """A monitor started at 1280x720 that goes to 1920x1080: the X screen grows
    past its size at the start, and the picture still follows the window."""
    with d.XorgDummy(1920, 1080, [("DUMMY0", 0, 0, 1280, 720)], True, mode=(1920, 1080)) as x, \
            d.WindowManager(x, "openbox"), h.Game(x) as game:
        window = d.game_window(x)
        for place in ((0, 0, 1280, 720), (0, 0, 1920, 1080)):
            if place[2] == 1920:
                subprocess.run(["xrandr", "--output", "DUMMY0", "--mode", "1920x1080"], env=x.env,
                               check=True, timeout=20)
            h.wait_for(f"the window at {place}", lambda: d.geometry(x, window) == place)
            h.wait_for(f"the logo stretched over {place}",
                       lambda: h.logo_share(x.screenshot().region(*place)) > 0.95, timeout=20)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_under_openbox, test_under_xfwm4, test_under_mutter,
          test_a_monitor_changed_and_unplugged_mid_game,
          test_a_monitor_going_to_a_larger_resolution_mid_game)
