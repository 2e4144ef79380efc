"""The desktop's own idle watch over the session bus (what GNOME and KDE blank
the screen by, also under Wayland): the game asks it to hold off once a race
starts, not on the title, and lets it go at exit. A stand-in for the desktop's
screen-saver service answers on a private session bus. With a bus where nobody
answers, the game plays on as before."""
import ctypes
import sys
import time

import harness as h

h.load_references()


SCREEN_SAVER = b"org.freedesktop.ScreenSaver"


def serve_screen_saver():
    """The freedesktop screen-saver service, as much of it as the game uses:
    Inhibit answers a cookie, UnInhibit is noted. Each call is printed."""
    s = h.StandIn("session", SCREEN_SAVER)

    def answer(m):
        if s.d.dbus_message_is_method_call(m, SCREEN_SAVER, b"Inhibit"):
            print("Inhibit", flush=True)
            reply = s.d.dbus_message_new_method_return(m)
            s.append_args(reply, ("u", ctypes.c_uint32(42)))
            return reply
        if s.d.dbus_message_is_method_call(m, SCREEN_SAVER, b"UnInhibit"):
            print("UnInhibit", flush=True)
            return s.d.dbus_message_new_method_return(m)
        return None
    s.serve(answer, {SCREEN_SAVER})


def session_bus(with_service):
    """A private session bus, and optionally the stand-in service on it."""
    return h.PrivateBus("session", [sys.executable, __file__, "--serve"] if with_service else None,
                        "the screen-saver service")


def test_a_race_holds_off_the_desktops_idle_watch():
    with session_bus(with_service=True) as bus, h.XServer(1280, 720) as x, \
            h.Game(x, env=bus.env) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        time.sleep(0.5)
        assert "Inhibit" not in bus.calls(), "the title held the idle watch off"
        x.tap("Return")
        h.wait_for("the hold asked for in the race", lambda: "Inhibit" in bus.calls())
        time.sleep(1)
        assert bus.calls().count("Inhibit") == 1, f"asked more than once: {bus.calls()}"
        assert game.alive(), game.stderr()
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        h.wait_for("the hold let go at exit", lambda: "UnInhibit" in bus.calls(), timeout=3)
        h.assert_answers_unknown_calls(bus, "session", SCREEN_SAVER.decode(), "/ScreenSaver",
                                       SCREEN_SAVER.decode())


def test_nobody_answering_on_the_bus_changes_nothing():
    with session_bus(with_service=False) as bus, h.XServer(1280, 720) as x, \
            h.Game(x, env=bus.env) as game:
        h.race_and_steer(x)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve_screen_saver()
    else:
        h.run(test_a_race_holds_off_the_desktops_idle_watch,
              test_nobody_answering_on_the_bus_changes_nothing)
