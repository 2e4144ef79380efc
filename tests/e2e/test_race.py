"""The race on screen: each player steers their own horse up and down."""
import harness as h

h.load_references()


def test_each_player_steers_their_own_horse():
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.race_and_steer(x)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_each_player_steers_their_own_horse)
