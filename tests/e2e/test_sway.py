"""sway headless with two outputs of different sizes, 2560x1440 and
1920x1080, and the game through Xwayland, whose pointer says nothing of where
the player is: the compositor puts the full-screen window on the focused
output, and the game fills exactly that output at its size, whichever of the
two it is. The keys come from a virtual keyboard through the compositor."""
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


if __name__ == "__main__":
    h.run(test_fills_the_focused_output_either_way_round)
