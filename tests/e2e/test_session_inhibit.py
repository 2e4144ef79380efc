"""The desktop's own idle watch over the session bus (what GNOME and KDE blank
the screen by, also under Wayland): the game asks it to hold off once a race
starts, not on the title, and lets it go at exit. A stand-in for the desktop's
screen-saver service answers on a private session bus. With a bus where nobody
answers, the game plays on as before."""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import harness as h

h.load_references()


def serve_screen_saver():
    """The freedesktop screen-saver service, as much of it as the game uses:
    Inhibit answers a cookie, UnInhibit is noted. Each call is printed."""
    d = ctypes.CDLL("libdbus-1.so.3")

    class Error(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("message", ctypes.c_char_p),
                    ("bits", ctypes.c_uint), ("padding", ctypes.c_void_p)]
    P = ctypes.c_void_p
    for name, res, args in [
            ("dbus_error_init", None, [ctypes.POINTER(Error)]),
            ("dbus_bus_get_private", P, [ctypes.c_int, ctypes.POINTER(Error)]),
            ("dbus_bus_request_name", ctypes.c_int, [P, ctypes.c_char_p, ctypes.c_uint,
                                                     ctypes.POINTER(Error)]),
            ("dbus_connection_read_write", ctypes.c_int, [P, ctypes.c_int]),
            ("dbus_connection_pop_message", P, [P]),
            ("dbus_message_is_method_call", ctypes.c_int, [P, ctypes.c_char_p, ctypes.c_char_p]),
            ("dbus_message_new_method_return", P, [P]),
            ("dbus_message_append_args", ctypes.c_int, [P, ctypes.c_int, P, ctypes.c_int]),
            ("dbus_connection_send", ctypes.c_int, [P, P, P]),
            ("dbus_connection_flush", None, [P]),
            ("dbus_message_unref", None, [P])]:
        f = getattr(d, name)
        f.restype, f.argtypes = res, args
    error = Error()
    d.dbus_error_init(ctypes.byref(error))
    bus = d.dbus_bus_get_private(0, ctypes.byref(error))  # the session bus
    if not bus or d.dbus_bus_request_name(bus, b"org.freedesktop.ScreenSaver", 4,
                                          ctypes.byref(error)) != 1:
        sys.exit(f"cannot own the screen-saver name: {error.message}")
    print("ready", flush=True)
    iface = b"org.freedesktop.ScreenSaver"
    while d.dbus_connection_read_write(bus, 100):
        while True:
            m = d.dbus_connection_pop_message(bus)
            if not m:
                break
            if d.dbus_message_is_method_call(m, iface, b"Inhibit"):
                print("Inhibit", flush=True)
                reply = d.dbus_message_new_method_return(m)
                cookie = ctypes.c_uint32(42)
                d.dbus_message_append_args(reply, ord("u"), ctypes.addressof(cookie), 0)
                d.dbus_connection_send(bus, reply, None)
                d.dbus_connection_flush(bus)
                d.dbus_message_unref(reply)
            elif d.dbus_message_is_method_call(m, iface, b"UnInhibit"):
                print("UnInhibit", flush=True)
            d.dbus_message_unref(m)


class SessionBus:
    """A private session bus, and optionally the stand-in service on it."""

    def __init__(self, with_service):
        self.dir = tempfile.mkdtemp(prefix="kiwi-bus-")
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        assert self.address, "dbus-daemon gave no address"
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        self.log_path = os.path.join(self.dir, "calls")
        self.service = None
        if with_service:
            self.log = open(self.log_path, "w")
            self.service = subprocess.Popen([sys.executable, __file__, "--serve"], stdout=self.log,
                                            env=dict(os.environ, **self.env))
            h.wait_for("the screen-saver service", lambda: "ready" in self.calls())

    def calls(self):
        with open(self.log_path) as f:
            return f.read().split()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in (self.service, self.daemon):
            if p:
                p.kill()
                p.wait()


def test_a_race_holds_off_the_desktops_idle_watch():
    with SessionBus(with_service=True) as bus, h.XServer(1280, 720) as x, \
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


def test_nobody_answering_on_the_bus_changes_nothing():
    with SessionBus(with_service=False) as bus, h.XServer(1280, 720) as x, \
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
