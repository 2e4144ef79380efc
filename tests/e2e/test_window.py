"""--window under real window managers: a decorated window, not full screen,
that the player can resize down to a quarter of the playfield, maximise and
make full screen through the window manager, the picture always stretched
over exactly the window's size; the race waits while another window has the
keyboard's focus, as it does full screen."""
import subprocess

import desktop as d
import harness as h

h.load_references()
W, H = 1280, 720


def logo_fills(x, window):
    """True when the logo stands where a stretch over exactly the window's size puts it."""
    return h.logo_share(x.screenshot().region(*d.geometry(x, window))) > 0.95


def resized_to(x, window, size):
    """The window manager resizes the window: the picture follows."""
    subprocess.run(["xdotool", "windowsize", str(window), *map(str, size)], env=x.env, check=True,
                   timeout=10)
    h.wait_for(f"the window at {size}", lambda: d.geometry(x, window)[2:] == size)
    h.wait_for(f"the logo stretched over {size}", lambda: logo_fills(x, window))


def wm_state(x, window, change):
    h.need("wmctrl")
    subprocess.run(["wmctrl", "-i", "-r", str(window), "-b", change], env=x.env, check=True,
                   timeout=10)


def title_bar(x, window):
    """The height of the title bar the window manager drew (0: none, or not told)."""
    extents = d.prop(x, window, "_NET_FRAME_EXTENTS")
    return int(extents.split(",")[2]) if extents else 0


def a_window_the_player_can_resize(x, game):
    window = d.game_window(x)
    h.wait_for("the window's frame with a title bar", lambda: title_bar(x, window) > 0)
    gx, gy, gw, gh = d.geometry(x, window)
    assert (gw, gh) == (1104, 621), f"the window is {gw}x{gh}, not the largest 16:9 that fits"
    assert "FULLSCREEN" not in (d.prop(x, window, "_NET_WM_STATE") or "")
    hints = d.run_out(x.env, "xprop", "-id", str(window), "WM_NORMAL_HINTS")
    assert "minimum size: 480 by 270" in hints and "maximum size" not in hints, hints
    h.wait_for("the logo in the window", lambda: logo_fills(x, window))

    # Smaller, another shape, the smallest allowed, and back.
    for size in ((800, 450), (640, 480), (480, 270), (1104, 621)):
        resized_to(x, window, size)

    # The window manager's maximise and full screen; and back to the window.
    wm_state(x, window, "add,maximized_vert,maximized_horz")
    h.wait_for("the window maximised", lambda: d.geometry(x, window)[2] >= W - 20)
    h.wait_for("the logo over the maximised window", lambda: logo_fills(x, window))
    wm_state(x, window, "remove,maximized_vert,maximized_horz")
    h.wait_for("the window back", lambda: d.geometry(x, window)[2:] == (1104, 621))
    wm_state(x, window, "add,fullscreen")
    h.wait_for("full screen from the window manager",
               lambda: d.geometry(x, window) == d.frame_geometry(x, window) == (0, 0, W, H))
    h.wait_for("the logo over the whole screen", lambda: h.logo_share(x.screenshot()) > 0.95)
    wm_state(x, window, "remove,fullscreen")
    h.wait_for("the window back", lambda: d.geometry(x, window)[2:] == (1104, 621))
    h.wait_for("the logo in the window again", lambda: logo_fills(x, window))

    # The window manager may leave the focus elsewhere after full screen
    # (xfwm4 now and then does): the player clicks the window.
    d.activate(x, window)
    h.race_and_steer(x, area=d.geometry(x, window))
    gx, gy, gw, gh = d.geometry(x, window)
    # The right half of the picture, away from the other window at the top left.
    d.race_waits_without_focus(x, game, window, away=(gx + gw // 2, gy, gw // 2, gh))
    x.tap("Escape")
    assert game.wait(5) == 0, game.stderr()


def window_under(wm):
    with h.XServer(W, H) as x, d.WindowManager(x, wm), h.Game(x, args=["--window"]) as game:
        a_window_the_player_can_resize(x, game)


def test_under_openbox():
    window_under("openbox")


def test_under_xfwm4():
    window_under("xfwm4")


def test_under_mutter():
    window_under("mutter")


if __name__ == "__main__":
    h.run(test_under_openbox, test_under_xfwm4, test_under_mutter)
