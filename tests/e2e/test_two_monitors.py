"""Two monitors side by side (Xorg's dummy driver, a 3840 x 1080 screen made of
two RandR monitors) under a window manager: the game covers exactly the monitor
the pointer is on, at that monitor's size, and its keys work."""
import desktop as d
import harness as h

h.load_references()
LEFT = ("left", 0, 0, 1920, 1080)
RIGHT = ("right", 1920, 0, 1920, 1080)


def test_game_covers_the_monitor_with_the_pointer():
    with d.XorgDummy(3840, 1080, [LEFT, RIGHT]) as x, d.WindowManager(x, "openbox"):
        for monitor, other, number in ((RIGHT, LEFT, 2), (LEFT, RIGHT, 1)):
            name, mx, my, mw, mh = monitor
            x.xdotool("mousemove", str(mx + mw // 2), str(my + mh // 3))
            with h.Game(x) as game:
                window = d.game_window(x)
                h.wait_for(f"the game to cover the {name} monitor", lambda: d.geometry(
                    x, window) == d.frame_geometry(x, window) == (mx, my, mw, mh))
                h.wait_for(f"the logo on the {name} monitor",
                           lambda: h.logo_share(x.screenshot().region(mx, my, mw, mh)) > 0.95)
                assert h.logo_share(x.screenshot().region(*other[1:])) < 0.05, \
                    f"the picture reaches the {other[0]} monitor"
                said = game.stderr()
                assert f"playing on monitor {number} of 2, {name} (1920x1080 at {mx},{my})" in said, said
                if name == "right":  # the keys, once
                    h.race_and_steer(x, area=(mx, my, mw, mh))
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_game_covers_the_monitor_with_the_pointer)
