"""sway headless with two outputs of different sizes, 2560x1440 and
1920x1080, and the game through Xwayland, whose pointer says nothing of where
the player is: the compositor puts the full-screen window on the focused
output, and the game fills exactly that output at its size, whichever of the
two it is. The keys come from a virtual keyboard through the compositor."""
import os
import shutil
import time

import desktop as d
import harness as h

h.load_references()


def test_fills_the_focused_output_either_way_round():
    with d.Sway([(2560, 1440), (1920, 1080)]) as sway:
        for run, (name, ox, oy, ow, oh) in enumerate(sway.outputs):
            sway.msg("focus", "output", name)
            with h.Game(sway.x, env=sway.env) as game:
                window = d.game_window(sway.x)

                def full_screen():
                    node, output = sway.window_node(window)
                    return node and node.get("fullscreen_mode") == 1 and output == name and \
                        d.geometry(sway.x, window) == (ox, oy, ow, oh)
                try:
                    h.wait_for(f"the game full screen on {name}", full_screen)
                except AssertionError as e:
                    node, output = sway.window_node(window)
                    raise AssertionError(f"{e}: the window is at {d.geometry(sway.x, window)} on "
                                         f"{output} ({node and node.get('fullscreen_mode')}); "
                                         f"{game.stderr()}")
                # The picture is drawn at the output's size: the logo where a
                # stretch over exactly the output puts it.
                h.wait_for(f"the logo at {ow}x{oh}",
                           lambda: d.logo_in_window(sway.x, window))
                shot = sway.shot(window)
                assert (shot.width, shot.height) == (ow, oh), (shot.width, shot.height)
                keys = sway.keys_and_picture(window)
                if run == 0:  # the keys, once
                    h.race_and_steer(keys)
                keys.tap("Escape")
                assert game.wait(10) == 0, game.stderr()


def test_idle_held_off_in_a_race_for_swayidle():
    """swayidle with a one-second timeout: it fires on the title, and not
    while a race runs, sway's idle inhibitor held on the game's view."""
    if not shutil.which("swayidle"):
        d.skip("swayidle is not installed (./check installs it)")
    with d.Sway([(1920, 1080)]) as sway, h.Game(sway.x, env=sway.env) as game:
        window = d.game_window(sway.x)
        h.wait_for("the title's prompt", lambda: h.prompt_shown(sway.shot(window)), timeout=20)
        said = os.path.join(sway.runtime, "idle.log")
        open(said, "w").close()
        os.chmod(said, 0o666)
        lines = lambda: open(said).read().split()
        with open(os.path.join(sway.runtime, "swayidle.log"), "w") as log:
            idle = sway.wayland_client("swayidle", "timeout", "1", f"echo idle >> {said}",
                                       "resume", f"echo back >> {said}", log=log)
        try:
            h.wait_for("swayidle to find the title idle", lambda: "idle" in lines(), timeout=10)
            keys = sway.keys_and_picture(window)
            keys.tap("Return")
            h.wait_for("the title's idle over", lambda: "back" in lines())

            def held():
                node, _ = sway.window_node(window)
                return node and (node.get("idle_inhibitors") or {}).get("user") == "visible"
            h.wait_for("sway's idle inhibitor on the game's view", held)
            open(said, "w").close()
            time.sleep(3)  # three timeouts' worth without a key
            assert "idle" not in lines(), f"swayidle found the race idle: {lines()}"
            keys.tap("Escape")
            assert game.wait(10) == 0, game.stderr()
        finally:
            d.end_group(idle)


if __name__ == "__main__":
    h.run(test_fills_the_focused_output_either_way_round, test_idle_held_off_in_a_race_for_swayidle)
