"""KDE's compositor, kwin_wayland, nested in an Xvfb with two monitors (the
game through Xwayland, the keys typed at the outer server so that they go
through the compositor): the window names no place of its own, so KWin puts
it on the monitor with the pointer, where the game fills it full screen; its
keys work and ESC quits."""
import desktop as d
import harness as h
import test_mutter

h.load_references()


def test_full_screen_on_the_pointers_monitor_under_kwin():
    with h.XServer(3840, 1080) as x, d.KWin(x, monitors=2) as kwin:
        monitors = kwin.monitors()
        assert len(monitors) == 2, monitors
        for run, (name, mx, my, mw, mh) in enumerate(reversed(monitors)):
            x.xdotool("mousemove", str(mx + mw // 2), str(my + mh // 3))
            with h.Game(x, env=kwin.env) as game:
                window = d.game_window(kwin.x)
                monitor = test_mutter.full_screen_on_a_monitor(kwin, window, monitors, game)
                assert monitor[0] == name, \
                    f"full screen on the {monitor[0]} monitor, the pointer on the {name} one; {game.stderr()}"
                area = monitor[1:]
                h.wait_for(f"the logo over the {name} monitor",
                           lambda: h.logo_share(x.screenshot().region(*area)) > 0.95)
                if run == 0:  # the keys, once
                    h.race_and_steer(x, area=area)
                assert test_mutter.quit_with_escape(x, game) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_full_screen_on_the_pointers_monitor_under_kwin)
