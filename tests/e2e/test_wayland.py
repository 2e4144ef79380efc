"""Under a Wayland compositor: the game through Xwayland, with its keys typed
at the X server the compositor's window is on, so that they go through the
compositor as a real keyboard's do (keys sent straight into Xwayland would
pass by it). ENTER starts the race, both horses steer, ESC quits, run after run."""
import desktop as d
import harness as h

h.load_references()


def test_keys_reach_the_game_through_the_compositor():
    with h.XServer(1280, 720) as x, d.Weston(x) as weston:
        for run in range(3):
            with h.Game(x, env=weston.env) as game:
                h.race_and_steer(x)
                x.tap("Escape")
                status = game.wait(10)
                assert status == 0, f"run {run + 1}: status {status}: {game.stderr()}"


if __name__ == "__main__":
    h.run(test_keys_reach_the_game_through_the_compositor)
