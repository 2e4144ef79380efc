"""GNOME's compositor, mutter, with two monitors, as a Wayland compositor
nested in an Xvfb (the game through Xwayland, the keys typed at the outer
server so that they go through the compositor): the game fills exactly the
monitor mutter gives it, full screen without decoration, its keys work and ESC
quits; and headless with two virtual monitors of different sizes, where the
game draws at the size of the one it is given. mutter as the X11 window manager on two monitors is in
test_two_monitors, and --window under it in test_window."""
import subprocess

import desktop as d
import harness as h

h.load_references()


def covers(rect, monitors):
    """The monitor whose place the rectangle (x, y, width, height) is, or None."""
    return next((m for m in monitors if m[1:] == rect), None)


def full_screen_on_a_monitor(mutter, window, monitors, game):
    """Waits for the window full screen at exactly one monitor's place; gives that monitor."""
    def full_screen():
        state = d.prop(mutter.x, window, "_NET_WM_STATE") or ""
        return "FULLSCREEN" in state and covers(d.geometry(mutter.x, window), monitors)
    try:
        return h.wait_for("the game full screen on a monitor", full_screen)
    except AssertionError as e:
        raise AssertionError(f"{e}: the window is at {d.geometry(mutter.x, window)}, "
                             f"{d.prop(mutter.x, window, '_NET_WM_STATE')}; {game.stderr()}")


def quit_with_escape(x, game):
    """ESC until the game ends: on two loaded cores the nested compositor now
    and then gives the new window the keyboard after the first tap (the game
    was seen still in its loop), and a player would press ESC again."""
    for attempt in range(4):
        x.tap("Escape")
        try:
            return game.proc.wait(3)
        except subprocess.TimeoutExpired:
            pass
    return game.wait(5)


def test_full_screen_on_the_monitor_mutter_gives_under_wayland():
    with h.XServer(3840, 1080) as x, d.Mutter(x, monitors=2) as mutter:
        monitors = mutter.monitors()
        assert len(monitors) == 2, monitors
        # The compositor's window stands at the outer server's origin: a
        # monitor's place is the same on both servers.
        for run, (name, mx, my, mw, mh) in enumerate(monitors):
            x.xdotool("mousemove", str(mx + mw // 2), str(my + mh // 3))
            with h.Game(x, env=mutter.env) as game:
                window = d.game_window(mutter.x)
                monitor = full_screen_on_a_monitor(mutter, window, monitors, game)
                # A window that names no place of its own goes where the
                # compositor puts new windows: the output with the pointer.
                assert monitor[0] == name, \
                    f"full screen on the {monitor[0]} monitor, the pointer on the {name} one; {game.stderr()}"
                # The compositor can say the frame it drew before full screen
                # a moment longer than the full screen itself; a frame that stays fails.
                undecorated = lambda: d.prop(mutter.x, window, "_NET_FRAME_EXTENTS") in (None, "0, 0, 0, 0")
                try:
                    h.wait_for("the window without a frame", undecorated, timeout=5)
                except AssertionError:
                    raise AssertionError(f"decorated: {d.prop(mutter.x, window, '_NET_FRAME_EXTENTS')}")
                area = monitor[1:]
                h.wait_for(f"the logo over the {monitor[0]} monitor",
                           lambda: h.logo_share(x.screenshot().region(*area)) > 0.95)
                other = next(m for m in monitors if m != monitor)
                assert h.logo_share(x.screenshot().region(*other[1:])) < 0.05, \
                    f"the picture reaches the {other[0]} monitor"
                if run == 0:  # the keys, once
                    h.race_and_steer(x, area=area)
                assert quit_with_escape(x, game) == 0, game.stderr()


def test_full_screen_at_the_size_of_the_monitor_mutter_gives_headless():
    """Two monitors of different sizes, laid out as mutter chooses: the game
    draws at exactly the size of the one mutter gives it."""
    sizes = [(1920, 1080), (2560, 1440)]
    with d.Mutter(sizes=sizes) as mutter, h.Game(mutter.x, env=mutter.env) as game:
        monitors = mutter.monitors()
        assert sorted(m[3:] for m in monitors) == sorted(sizes), monitors
        window = d.game_window(mutter.x)
        monitor = full_screen_on_a_monitor(mutter, window, monitors, game)
        # The window's own picture, read from Xwayland: the logo where a
        # stretch over exactly the monitor puts it.
        h.wait_for(f"the logo at {monitor[3]}x{monitor[4]}",
                   lambda: d.logo_in_window(mutter.x, window))
        shot = d.window_shot(mutter.x, window)
        assert (shot.width, shot.height) == monitor[3:]
        # No keyboard here: the desktop ends the game as a session's end does.
        game.proc.terminate()
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_full_screen_on_the_monitor_mutter_gives_under_wayland,
          test_full_screen_at_the_size_of_the_monitor_mutter_gives_headless)
