"""The desktop's own idle watch over the session bus (what GNOME, KDE and the
wlroots desktops blank the screen by, also under Wayland): the game asks each
of the three services desktops answer to hold off once a race starts, once,
not on the title, lets each go on the winner's screen and at exit, and asks
again in the next race. Stand-ins for the services answer on a private
session bus. With a bus where nobody answers, or services that never answer,
the game plays on as before, its picture never standing still."""
import ctypes
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

import harness as h

h.load_references()

SCREEN_SAVER = b"org.freedesktop.ScreenSaver"
PORTAL = b"org.freedesktop.portal.Desktop"
PORTAL_INHIBIT = b"org.freedesktop.portal.Inhibit"
PORTAL_REQUEST = b"org.freedesktop.portal.Request"
GNOME = b"org.gnome.SessionManager"
NAMES = (SCREEN_SAVER, PORTAL, GNOME)
# What each service's log says when a hold is asked for and when it is let go.
ASKED = ("ScreenSaver.Inhibit", "Portal.Inhibit flags=8 an X11 window",
         "SessionManager.Inhibit flags=8 org.example.kiwi_derby an X11 window")
LET_GO = ("ScreenSaver.UnInhibit 42", "Portal.Close", "SessionManager.Uninhibit 7")


def serve_idle_watch():
    """The three services, as much of each as the game uses, on one connection
    that owns their three names. Each call is printed."""
    s = h.StandIn("session", SCREEN_SAVER)
    for name in NAMES[1:]:
        if s.d.dbus_bus_request_name(s.bus, name, 4, ctypes.byref(s.error)) != 1:
            sys.exit(f"cannot own {name.decode()}")
    d = s.d
    requests = []

    def reply_with(m, *values):
        reply = d.dbus_message_new_method_return(m)
        s.append_args(reply, *values)
        return reply

    def let_go(m, what):
        """A hold let go by its cookie: noted with the cookie, answered."""
        cookie = ctypes.c_uint32()
        s.get_args(m, ("u", cookie))
        print(f"{what} {cookie.value}", flush=True)
        return d.dbus_message_new_method_return(m)

    def answer(m):
        if d.dbus_message_is_method_call(m, SCREEN_SAVER, b"Inhibit"):
            print("ScreenSaver.Inhibit", flush=True)
            return reply_with(m, ("u", ctypes.c_uint32(42)))
        if d.dbus_message_is_method_call(m, SCREEN_SAVER, b"UnInhibit"):
            return let_go(m, "ScreenSaver.UnInhibit")
        if d.dbus_message_is_method_call(m, PORTAL_INHIBIT, b"Inhibit"):
            window, flags = ctypes.c_char_p(), ctypes.c_uint32()
            s.get_args(m, ("s", window), ("u", flags))
            # The window as the portal names X11 windows: "x11:" and its id in hex.
            named = "an X11 window" if re.fullmatch(rb"x11:[0-9a-f]+", window.value) else window.value
            print(f"Portal.Inhibit flags={flags.value} {named}", flush=True)
            # The handle names a request object of the caller's own, which it closes to let go.
            requests.append(f"/org/freedesktop/portal/desktop/request/kiwi/{len(requests) + 1}".encode())
            return reply_with(m, ("o", ctypes.c_char_p(requests[-1])))
        if d.dbus_message_is_method_call(m, PORTAL_REQUEST, b"Close"):
            path = d.dbus_message_get_path(m)
            print("Portal.Close" if path == requests[-1] else f"Portal.Close of {path}", flush=True)
            return d.dbus_message_new_method_return(m)
        if d.dbus_message_is_method_call(m, GNOME, b"Inhibit"):
            app, xid, reason, flags = ctypes.c_char_p(), ctypes.c_uint32(), ctypes.c_char_p(), \
                ctypes.c_uint32()
            s.get_args(m, ("s", app), ("u", xid), ("s", reason), ("u", flags))
            named = "an X11 window" if xid.value else "no window"
            print(f"SessionManager.Inhibit flags={flags.value} {app.value.decode()} {named}",
                  flush=True)
            return reply_with(m, ("u", ctypes.c_uint32(7)))
        if d.dbus_message_is_method_call(m, GNOME, b"Uninhibit"):
            return let_go(m, "SessionManager.Uninhibit")
        return None
    s.serve(answer, {SCREEN_SAVER, PORTAL_INHIBIT, PORTAL_REQUEST, GNOME})


def serve_nothing():
    """Owns the three names and never reads a call: the worst a desktop can do."""
    s = h.StandIn("session", SCREEN_SAVER)
    for name in NAMES[1:]:
        s.d.dbus_bus_request_name(s.bus, name, 4, ctypes.byref(s.error))
    time.sleep(3600)


def session_bus(mode=None):
    """A private session bus, and the stand-in services on it (mode: --serve,
    --silent, or None for none)."""
    return h.PrivateBus("session", [sys.executable, __file__, mode] if mode else None,
                        "the idle-watch services")


class SwaySocket:
    """sway's IPC socket, as much of it as the game uses: each command it is
    sent is noted, and answered as sway answers."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kiwi-swaysock-")
        self.path = os.path.join(self.dir, "sway-ipc.sock")
        self.commands = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        self.server.settimeout(0.2)
        self.open = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.open:
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            with conn:
                conn.settimeout(2)
                try:
                    head = b""
                    while len(head) < 14:
                        head += conn.recv(14 - len(head)) or b"!" * 14
                    magic, (length, kind) = head[:6], struct.unpack("=II", head[6:14])
                    body = b""
                    while magic == b"i3-ipc" and len(body) < length:
                        body += conn.recv(length - len(body)) or b"!" * length
                    self.commands.append(body.decode() if magic == b"i3-ipc" and kind == 0 else f"bad {head!r}")
                    answer = b'[{"success": true}]'
                    conn.sendall(b"i3-ipc" + struct.pack("=II", len(answer), 0) + answer)
                except OSError:
                    pass

    def close(self):
        self.open = False
        self.thread.join(2)
        self.server.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def counts(bus, lines):
    calls = bus.calls()
    return [calls.count(line) for line in lines]


def test_each_race_holds_off_the_desktops_idle_watch():
    # The computer rides red: the race comes to its end with nobody at the keys.
    sway = SwaySocket()
    try:
        with session_bus("--serve") as bus, h.XServer(1280, 720) as x, \
                h.Game(x, env=dict(bus.env, SWAYSOCK=sway.path), args=["--computer", "red"]) as game:
            hold, let_go = f"[pid={game.proc.pid}] inhibit_idle visible", f"[pid={game.proc.pid}] inhibit_idle none"
            # sway's inhibitor on the game's own view, set and taken off with the others.
            sways = lambda: [sway.commands.count(hold), sway.commands.count(let_go)]
            h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
            time.sleep(0.5)
            assert counts(bus, ASKED) == [0, 0, 0], f"the title held the idle watch off: {bus.calls()}"
            x.tap("Return")
            h.wait_for("the holds asked for in the race", lambda: counts(bus, ASKED) == [1, 1, 1] and sways() == [1, 0])
            time.sleep(1)
            assert counts(bus, ASKED) == [1, 1, 1], f"asked more than once: {bus.calls()}"
            assert counts(bus, LET_GO) == [0, 0, 0], f"let go in the race: {bus.calls()}"
            assert sways() == [1, 0], sway.commands
            # The winner's screen waits for ENTER as long as it takes: the holds go.
            h.wait_for("the holds let go on the winner's screen",
                       lambda: counts(bus, LET_GO) == [1, 1, 1] and sways() == [1, 1], timeout=150, interval=0.5)
            x.tap("Return")
            h.wait_for("the holds asked for in the next race",
                       lambda: counts(bus, ASKED) == [2, 2, 2] and sways() == [2, 1])
            assert game.alive(), game.stderr()
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()
            h.wait_for("the holds let go at exit", lambda: counts(bus, LET_GO) == [2, 2, 2] and sways() == [2, 2],
                       timeout=3)
            assert len(sway.commands) == 4, f"sway was sent more than the holds: {sway.commands}"
            assert not [c for c in bus.calls() if c.startswith("unknown") or " of " in c], bus.calls()
            for name, path, interface in ((SCREEN_SAVER, "/ScreenSaver", SCREEN_SAVER),
                                          (PORTAL, "/org/freedesktop/portal/desktop", PORTAL_INHIBIT),
                                          (GNOME, "/org/gnome/SessionManager", GNOME)):
                h.assert_answers_unknown_calls(bus, "session", name.decode(), path, interface.decode())
    finally:
        sway.close()


def test_nobody_answering_on_the_bus_changes_nothing():
    with session_bus() as bus, h.XServer(1280, 720) as x, h.Game(x, env=bus.env) as game:
        h.race_and_steer(x)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_services_that_never_answer_hold_nothing_up():
    with session_bus("--silent") as bus, h.XServer(1280, 720) as x, \
            h.Game(x, env=bus.env) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        x.tap("Return")
        # The stars move every frame: the picture never stands still while
        # the calls wait for answers that never come.
        last, unchanged, longest = None, 0, 0
        end = time.monotonic() + 2
        while time.monotonic() < end:
            shot = x.screenshot()
            rows = [shot.row(y) for y in range(0, shot.height, 8)]
            unchanged = unchanged + 1 if rows == last else 0
            longest = max(longest, unchanged)
            last = rows
        assert longest < 3, f"the picture stood still for {longest + 1} screenshots in a row"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve_idle_watch()
    elif sys.argv[1:] == ["--silent"]:
        serve_nothing()
    else:
        h.run(test_each_race_holds_off_the_desktops_idle_watch,
              test_nobody_answering_on_the_bus_changes_nothing,
              test_services_that_never_answer_hold_nothing_up)
