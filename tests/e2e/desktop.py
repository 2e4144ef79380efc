"""Desktops for the end-to-end tests: window managers on a virtual X server,
a two-monitor Xorg, a Wayland compositor with Xwayland; and what the tests read
from the X server (window properties, the screen saver, keyboard grabs)."""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

import harness as h


def skip(reason):
    """Ends a test file that cannot run here, saying why (ctest shows the line)."""
    print(f"SKIP: {reason}", flush=True)
    sys.exit(0)


def run_out(env, *command):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=20).stdout


def end_group(proc):
    """Ends a process started in a session of its own, with everything it
    started: the whole group, not its leader alone. A nested mutter outlives
    its dbus-run-session by a minute and more, spinning on a core and holding
    its X display's socket, unless it is killed too."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        end = time.monotonic() + 5
        while time.monotonic() < end:
            proc.poll()  # the leader is ours to reap; the others go to init
            try:
                os.killpg(proc.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            continue
        break
    proc.wait()


class WindowManager:
    """A real window manager on the server, started and waited for until it
    has taken the screen (it names its check window on the root)."""

    COMMANDS = {
        "openbox": ["openbox", "--sm-disable"],
        # xfwm4 reads its settings over a session bus, so it gets one of its own.
        "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"],
        # GNOME's window manager on X11, with a session bus of its own and its
        # settings in memory.
        "mutter": ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"],
        # icewm with its task bar along the bottom, as a player has it.
        "icewm": ["icewm", "--replace"],
    }

    def __init__(self, x, name, attempts=3):
        h.need(name)
        self.name = name
        self.log = tempfile.NamedTemporaryFile(prefix=f"kiwi-{name}-", suffix=".log", delete=False)
        for attempt in range(attempts):
            self.proc = subprocess.Popen(self.COMMANDS[name], env=dict(x.env, NO_AT_BRIDGE="1",
                                                                       GSETTINGS_BACKEND="memory"),
                                         stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL,
                                         start_new_session=True)
            try:
                h.wait_for(f"{name} to manage the screen",
                           lambda: self.proc.poll() is not None or "window id #" in run_out(
                               x.env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), timeout=15)
                if self.proc.poll() is None:
                    with Xlib(x.env["DISPLAY"]) as xlib:
                        xlib.window_manager_serving()
                    return
            except AssertionError:
                pass
            self.close()
        with open(self.log.name) as f:
            raise RuntimeError(f"{name} did not start in {attempts} tries: {f.read()[-2000:]}")

    def close(self):
        """Ends the window manager and whatever it started (its own bus)."""
        end_group(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        os.unlink(self.log.name)


def other_window(x):
    """Another client's window, shown and given the keyboard's focus."""
    h.need("xlogo")
    proc = subprocess.Popen(["xlogo", "-geometry", "200x200+40+40"], env=x.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ids = h.wait_for("xlogo's window", lambda: run_out(
        x.env, "xdotool", "search", "--class", "xlogo").split())
    return proc, int(ids[0])


def focused_window(x):
    out = run_out(x.env, "xdotool", "getwindowfocus")
    return int(out) if out.strip() else None


def activate(x, window):
    """Gives the window the focus through the window manager; tries again while it has not taken."""
    def done():
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], env=x.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        return focused_window(x) == window
    h.wait_for(f"window {window:#x} to have the focus", done, timeout=10, interval=0.3)


def race_waits_without_focus(x, game, window, away):
    """In a race: while another window has the keyboard's focus, the picture in
    the area away (x, y, width, height) stands still and the keys typed there
    do not reach the game; with the focus back the race goes on."""
    logo, logo_window = other_window(x)
    try:
        activate(x, logo_window)
        assert still(x, area=away), "the race went on without the keyboard's focus"
        x.tap("Escape")  # the other window's key now, not the game's
        time.sleep(0.3)
        assert game.alive(), "a key typed into another window reached the game"
        activate(x, window)
        assert not still(x, area=away), "the race did not go on with the focus back"
    finally:
        logo.kill()
        logo.wait()


def game_window(x, timeout=15):
    """The id of the game's top-level window, found by its class."""
    def find():
        ids = run_out(x.env, "xdotool", "search", "--class", "Kiwi-derby").split()
        return int(ids[0]) if ids else None
    return h.wait_for("the game's window", find, timeout=timeout)


def geometry(x, window):
    """(x, y, width, height) of the window on the screen."""
    info = run_out(x.env, "xwininfo", "-id", str(window))
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"))


def frame_geometry(x, window):
    """(x, y, width, height) of the window with the window manager's frame."""
    info = run_out(x.env, "xwininfo", "-frame", "-id", str(window))
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"))


def prop(x, window, name, fmt=None):
    """A window property as xprop prints it after '=' (None when it is not set)."""
    command = ["xprop", "-id", str(window)]
    if fmt:
        command += ["-notype", name, fmt, " = $0+\\n"]
    else:
        command += ["-notype", name]
    out = run_out(x.env, *command)
    if "not found" in out or "no such atom" in out or "=" not in out:
        return None
    return out.split("=", 1)[1].strip()


def read_png_rgba(path):
    """(width, height, bytes) of an 8-bit RGBA PNG without interlace."""
    import struct
    import zlib
    with open(path, "rb") as f:
        raw = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(raw):
        n, kind = struct.unpack_from(">I4s", raw, pos)
        body = raw[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert (depth, colour) == (8, 6), f"{path}: not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    data = zlib.decompress(idat)
    stride = 1 + 4 * width
    rows = b""
    for y in range(height):
        line = data[y * stride:(y + 1) * stride]
        assert line[0] == 0, "the tests read unfiltered rows only"
        rows += line[1:]
    return width, height, rows


class Xlib:
    """What the tests ask the X server directly, through libX11 and libXss."""

    class ScreenSaverInfo(ctypes.Structure):
        _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                    ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                    ("eventMask", ctypes.c_ulong)]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 19)]  # an XEvent's whole size

    SCREEN_SAVER_STATES = {0: "off", 1: "on", 3: "disabled"}

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        self.x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open {display}")
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def grab_keyboard(self):
        """True when this client gets the keyboard grab (nobody else holds one); let go at once."""
        status = self.x11.XGrabKeyboard(self.dpy, self.root, 0, 1, 1, 0)
        self.x11.XUngrabKeyboard(self.dpy, 0)
        self.x11.XSync(self.dpy, 0)
        return status == 0

    def _property(self, window, atom, wanted, length):
        """A window property's format and values as bytes (format 32 as C
        longs, as Xlib gives them), or (0, b"") when there is none."""
        x = self.x11
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x.XGetWindowProperty(self.dpy, window, atom, 0, length, 0, wanted, ctypes.byref(kind),
                                ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                ctypes.byref(data)) != 0 or not data.value:
            return 0, b""
        size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}.get(fmt.value, 0)
        raw = ctypes.string_at(data.value, size * count.value)
        x.XFree(data)
        return fmt.value, raw

    def cardinals(self, window, name):
        """A 32-bit CARDINAL property's values (xprop draws icons as text art)."""
        cardinal = 6  # XA_CARDINAL
        fmt, raw = self._property(window, self.atom(name), cardinal, 1 << 24)
        if fmt != 32:
            return []
        values = (ctypes.c_ulong * (len(raw) // ctypes.sizeof(ctypes.c_ulong))).from_buffer_copy(raw)
        return [v & 0xFFFFFFFF for v in values]

    def icon(self, window):
        """_NET_WM_ICON's first picture: (width, height, ARGB values), or None."""
        values = self.cardinals(window, "_NET_WM_ICON")
        if len(values) < 2:
            return None
        w, hgt = values[0], values[1]
        return w, hgt, values[2:2 + w * hgt]

    def atom(self, name):
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        return self.x11.XInternAtom(self.dpy, name.encode(), 0)

    def window_manager_serving(self, timeout=15):
        """Waits until the window manager answers from its event loop, its start
        over, then hands it an event that carries the server's time.

        xfwm4 ends its start by setting _NET_ACTIVE_WINDOW and then focusing its
        own window at the server's current time, and it focuses the next window
        mapped with the time of the last event it has seen: that property's.
        When the server's clock has moved on a millisecond between the two, the
        server drops the request as older than the focus, and the game never
        has the keyboard (once in some 40 starts on a loaded machine). On a
        desktop the window manager has seen later events long before a game
        starts; here a root property of ours is that event."""
        x = self.x11
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        window = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        try:
            # A frame-extents request is answered only from the event loop: the
            # window manager sets _NET_FRAME_EXTENTS on the (never mapped)
            # window. openbox drops one that comes early in its start, so the
            # request goes again until the answer is there.
            client_message, substructure_notify_and_redirect, xa_string = 33, (1 << 19) | (1 << 20), 31
            ask = self.ClientMessage(type=client_message, window=window, format=32,
                                     message_type=self.atom("_NET_REQUEST_FRAME_EXTENTS"))

            def answered():
                if len(self.cardinals(window, "_NET_FRAME_EXTENTS")) == 4:
                    return True
                x.XSendEvent(self.dpy, self.root, 0, substructure_notify_and_redirect, ctypes.byref(ask))
                x.XSync(self.dpy, 0)
                return False
            h.wait_for("the window manager to answer from its event loop", answered, timeout=timeout,
                       interval=0.1)
            x.XChangeProperty(self.dpy, self.root, self.atom("_KIWI_TEST_NOW"), xa_string, 8, 0, b"now", 3)
        finally:
            x.XDestroyWindow(self.dpy, window)
            x.XSync(self.dpy, 0)

    def watch_new_windows(self):
        """From now on, every window made on the root reports its properties
        and its mapping to this connection (see shown_with_icon)."""
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        substructure_notify = 1 << 19
        self.x11.XSelectInput(self.dpy, self.root, substructure_notify)
        self.x11.XSync(self.dpy, 0)

    def shown_with_icon(self, wm_class, timeout=20):
        """Waits for the window of that WM_CLASS to be mapped for the window
        manager (not override-redirect) and says whether its _NET_WM_ICON was
        set before: the server reports events in the order it did the
        requests, so the icon's PropertyNotify comes first if it was."""
        x = self.x11
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        create_notify, map_notify, property_notify = 16, 19, 28
        structure_and_property = (1 << 17) | (1 << 22)
        icon_atom, class_atom = self.atom("_NET_WM_ICON"), self.atom("WM_CLASS")
        with_icon = set()
        event = (ctypes.c_ulong * 24)()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not x.XPending(self.dpy):
                time.sleep(0.005)
                continue
            x.XNextEvent(self.dpy, event)
            kind = event[0] & 0xFFFFFFFF
            if kind == create_notify:  # parent, window after type, serial, send_event, display
                x.XSelectInput(self.dpy, event[5], structure_and_property)
            elif kind == property_notify and event[5] == icon_atom:
                with_icon.add(event[4])
            elif kind == map_notify and event[4] == event[5] and not event[6] & 0xFFFFFFFF:
                window = event[5]
                if wm_class in self.text_property(window, class_atom):
                    return window in with_icon
        raise AssertionError(f"no {wm_class} window was shown in {timeout} s")

    def text_property(self, window, atom):
        fmt, raw = self._property(window, atom, 0, 1024)  # 0: AnyPropertyType
        return raw.decode("latin-1") if fmt == 8 else ""

    def screen_saver_state(self):
        xss = ctypes.CDLL(ctypes.util.find_library("Xss") or "libXss.so.1")
        xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                              ctypes.POINTER(self.ScreenSaverInfo)]
        info = self.ScreenSaverInfo()
        if not xss.XScreenSaverQueryInfo(self.dpy, self.root, ctypes.byref(info)):
            raise RuntimeError("no screen-saver extension")
        return self.SCREEN_SAVER_STATES.get(info.state, str(info.state))

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def still(x, seconds=0.6, area=None):
    """True when the screen shows the same picture twice, seconds apart."""
    def shot():
        s = x.screenshot()
        s = s.region(*area) if area else s
        return [s.row(y) for y in range(0, s.height, 4)]
    first = shot()
    time.sleep(seconds)
    return shot() == first


class XorgDummy(h.XServer):
    """Xorg with the dummy video driver: a screen of the given size, made of
    monitors given as (name, x, y, width, height): RandR monitors made with
    xrandr --setmonitor, or, with outputs=True, one dummy output a monitor
    (then named DUMMY0, DUMMY1 ...), as window managers that only know the
    server's outputs need."""

    CONFIG = """Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 262144
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "{w}x{h}" {clock} {w} {hs} {he} {ht} {h} {vs} {ve} {vt}
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "{w}x{h}"
        Virtual {vw} {vh}
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
"""

    def __init__(self, width, height, monitors, outputs=False, mode=None):
        """mode: the outputs' own mode (width, height), where it is not the
        whole screen's: mutter sets every output to its preferred mode."""
        if not shutil.which("Xorg"):
            skip("Xorg is not installed (./check installs xserver-xorg-core)")
        self.width, self.height = width, height
        self.folder = tempfile.mkdtemp(prefix="kiwi-xorg-")
        config = os.path.join(self.folder, "xorg.conf")
        # Blanking as wide as a CRT mode's (Xorg refuses narrow blanking here),
        # at 30 Hz to stay within the dummy's pixel clock.
        mw, mh = mode or (width, height)
        ht, vt = mw + 560, mh + 40
        with open(config, "w") as f:
            f.write(self.CONFIG.format(w=mw, h=mh, vw=width, vh=height, hs=mw + 128, he=mw + 328,
                                       ht=ht, vs=mh + 3, ve=mh + 8, vt=vt,
                                       clock=f"{ht * vt * 30 / 1e6:.2f}"))
        log = os.path.join(self.folder, "Xorg.log")
        try:
            self._start(["Xorg", "-config", config, "-configdir", self.folder, "-logfile", log,
                         "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                         "+extension", "XTEST", "+extension", "RANDR"], "Xorg", timeout=30)
        except (RuntimeError, AssertionError) as e:
            tail = open(log).read()[-1500:] if os.path.exists(log) else ""
            self.close()
            skip(f"Xorg with the dummy driver cannot start here ({e}): {tail}")
        if outputs:
            layout = []
            for i, (name, mx, my, mw, mh) in enumerate(monitors):
                # The first output has the configured mode already (and says so).
                subprocess.run(["xrandr", "--addmode", f"DUMMY{i}", f"{mw}x{mh}"], env=self.env,
                               check=(mw, mh) != mode or i > 0, timeout=20,
                               stderr=subprocess.DEVNULL if (mw, mh) == mode else None)
                layout += ["--output", f"DUMMY{i}", "--mode", f"{mw}x{mh}", "--pos", f"{mx}x{my}"]
            subprocess.run(["xrandr", *layout], env=self.env, check=True, timeout=20)
        else:
            self._set_monitors(monitors)
        h.wait_for("the monitors", lambda: f"Monitors: {len(monitors)}" in run_out(
            self.env, "xrandr", "--listmonitors"))

    def _set_monitors(self, monitors):
        output = re.search(r"^(\S+) connected", run_out(self.env, "xrandr"), re.M)
        for i, (name, mx, my, mw, mh) in enumerate(monitors):
            # The first monitor takes the server's one output; the others have none.
            target = output.group(1) if i == 0 and output else "none"
            subprocess.run(["xrandr", "--setmonitor", name,
                            f"{mw}/{mw * 254 // 960}x{mh}/{mh * 254 // 960}+{mx}+{my}", target],
                           env=self.env, check=True, timeout=20, stdout=subprocess.DEVNULL)

    def close(self):
        super().close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Compositor:
    """A Wayland compositor of the test's own, started in a session of its own
    (proc) with a runtime folder of its own (runtime): closing ends both."""

    def close(self):
        end_group(self.proc)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def window_shot(x, window):
    """The window's own picture, read from the X server (a rootless Xwayland
    has no picture of its root); None while the server cannot give it (the
    window being resized)."""
    out = subprocess.run(["xwd", "-id", str(window), "-silent"], env=x.env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    return h.Screen(out.stdout) if out.returncode == 0 else None


def logo_in_window(x, window):
    """True when the window's own picture shows the logo where a stretch over
    exactly the window's size puts it."""
    shot = window_shot(x, window)
    return shot is not None and h.logo_share(shot) > 0.95


def wait_answering(env, what):
    """Waits until an X server answers on env's DISPLAY."""
    h.wait_for(what, lambda: subprocess.run(
        ["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0, timeout=20, interval=0.2)


class Weston(Compositor):
    """A Wayland compositor (weston) in a window on the X server x, with
    Xwayland for X clients: keys typed at x go through the compositor, as a
    real keyboard's do. The compositor's output fills x's screen."""

    def __init__(self, x):
        if not shutil.which("weston") or not shutil.which("Xwayland"):
            skip("weston or Xwayland is not installed (./check installs weston and xwayland)")
        self.runtime = tempfile.mkdtemp(prefix="kiwi-wayland-")
        os.chmod(self.runtime, 0o700)
        self.log = os.path.join(self.runtime, "weston.log")
        socket = "kiwi-wayland"
        self.proc = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland",
             f"--width={x.width}", f"--height={x.height}", f"--socket={socket}",
             f"--log={self.log}"],
            env=dict(x.env, XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, start_new_session=True)

        def listening():
            text = open(self.log).read() if os.path.exists(self.log) else ""
            found = re.search(r"xserver listening on display (:\d+)", text)
            if found:
                return found.group(1)
            if self.proc.poll() is not None:
                raise RuntimeError(f"weston ended (status {self.proc.returncode}): {text[-1500:]}")
            return None
        try:
            self.display = h.wait_for("weston's Xwayland display", listening, timeout=30)
        except (RuntimeError, AssertionError) as e:
            self.close()
            skip(f"weston cannot start here: {e}")
        # X clients of the compositor: Xwayland's display, and no other way out.
        self.env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime,
                    "WAYLAND_DISPLAY": socket}
        # The outer server's focus follows its pointer: over the compositor's window.
        x.xdotool("mousemove", str(x.width // 2), str(x.height // 2))



class Mutter(Compositor):
    """GNOME's compositor (mutter) as a Wayland compositor with Xwayland for X
    clients: nested in a window on the X server x, with the given number of
    monitors of width x height side by side in its window, keys typed at x
    going through the compositor as a real keyboard's do; or, with no x,
    headless, with virtual monitors of the given sizes side by side (and no
    keyboard)."""

    def __init__(self, x=None, monitors=2, width=1920, height=1080, sizes=()):
        if not shutil.which("mutter") or not shutil.which("Xwayland"):
            skip("mutter or Xwayland is not installed (./check installs mutter and xwayland)")
        self.runtime = tempfile.mkdtemp(prefix="kiwi-mutter-")
        os.chmod(self.runtime, 0o700)
        self.log = os.path.join(self.runtime, "mutter.log")
        socket = f"kiwi-mutter-{os.getpid()}"
        env = dict(x.env if x else os.environ, XDG_RUNTIME_DIR=self.runtime, NO_AT_BRIDGE="1",
                   GSETTINGS_BACKEND="memory")
        command = ["dbus-run-session", "--", "mutter", "--wayland", f"--wayland-display={socket}"]
        if x:
            env.update(MUTTER_DEBUG_NUM_DUMMY_MONITORS=str(monitors),
                       MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{width}x{height}")
            command.append("--nested")
        else:
            env.pop("DISPLAY", None)
            command.append("--headless")
            for w, hgt in sizes:
                command += ["--virtual-monitor", f"{w}x{hgt}"]
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(command, env=env, stdout=log, stderr=log,
                                         stdin=subprocess.DEVNULL, start_new_session=True)

        def listening():
            text = open(self.log).read()
            found = re.search(r"Using public X11 display (:\d+)", text)
            auth = [f for f in os.listdir(self.runtime) if f.startswith(".mutter-Xwaylandauth.")]
            if found and auth:
                return found.group(1), os.path.join(self.runtime, auth[0])
            if self.proc.poll() is not None:
                raise RuntimeError(f"mutter ended (status {self.proc.returncode}): {text[-1500:]}")
            return None
        try:
            self.display, auth = h.wait_for("mutter's Xwayland display", listening, timeout=30)
        except (RuntimeError, AssertionError) as e:
            self.close()
            skip(f"mutter cannot start {'nested' if x else 'headless'} here: {e}")
        # X clients of the compositor: Xwayland's display, and no other way out.
        self.env = {"DISPLAY": self.display, "XAUTHORITY": auth, "XDG_RUNTIME_DIR": self.runtime,
                    "WAYLAND_DISPLAY": socket}
        self.x = types.SimpleNamespace(env=dict(os.environ, **self.env))
        wait_answering(self.x.env, "mutter's Xwayland to answer")

    def monitors(self):
        """The monitors as Xwayland names them: (name, x, y, width, height)."""
        out = run_out(self.x.env, "xrandr", "--listmonitors")
        return [(name, int(mx), int(my), int(mw), int(mh)) for mw, mh, mx, my, name in
                re.findall(r"\d+: \S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)\s+(\S+)", out)]



class KWin(Compositor):
    """KDE's compositor, kwin_wayland, nested in the X server x: one window of
    width x height a monitor, set side by side on x so that a monitor's place
    is the same on both servers, Xwayland for X clients, keys typed at x
    going through the compositor."""

    def __init__(self, x, monitors=2, width=1920, height=1080):
        if not shutil.which("kwin_wayland") or not shutil.which("Xwayland"):
            skip("kwin_wayland or Xwayland is not installed (./check installs kwin-wayland and xwayland)")
        self.runtime = tempfile.mkdtemp(prefix="kiwi-kwin-")
        os.chmod(self.runtime, 0o700)
        # Debian gives kwin_wayland a file capability (cap_sys_resource),
        # which a container may not let a program start with: a copy has none.
        kwin = os.path.join(self.runtime, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        ready = os.path.join(self.runtime, "ready")
        # KWin starts the programs it is given once its Xwayland is up, with
        # DISPLAY set: this one says which display that is.
        script = os.path.join(self.runtime, "ready.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$DISPLAY" > {ready}.new && mv {ready}.new {ready}\nexec sleep 100000\n')
        os.chmod(script, 0o755)
        self.log = os.path.join(self.runtime, "kwin.log")
        socket = f"kiwi-kwin-{os.getpid()}"
        env = dict(x.env, XDG_RUNTIME_DIR=self.runtime, NO_AT_BRIDGE="1", KDE_DEBUG="1")
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(
                ["dbus-run-session", "--", kwin, "--x11-display", x.display, "--output-count", str(monitors),
                 "--width", str(width), "--height", str(height), "--xwayland", "--socket", socket,
                 "--no-lockscreen", script], env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                start_new_session=True)

        def started():
            if os.path.exists(ready) and open(ready).read().strip():
                return open(ready).read().strip()
            if self.proc.poll() is not None:
                raise RuntimeError(f"kwin_wayland ended (status {self.proc.returncode}): {open(self.log).read()[-1500:]}")
            return None

        def output_windows():
            found = re.findall(r"^\s+(0x[0-9a-f]+) \"KDE Wayland Compositor", run_out(x.env, "xwininfo", "-root", "-tree"),
                               re.M)
            return sorted(found, key=lambda w: int(w, 16)) if len(found) == monitors else None
        try:
            self.display = h.wait_for("kwin_wayland's Xwayland display", started, timeout=30)
            # One window a monitor, made in the monitors' order, all at x's
            # origin at first: side by side as the monitors stand.
            for i, window in enumerate(h.wait_for("kwin_wayland's windows", output_windows)):
                subprocess.run(["xdotool", "windowmove", window, str(i * width), "0"], env=x.env, check=True,
                               timeout=10)
        except (RuntimeError, AssertionError) as e:
            self.close()
            skip(f"kwin_wayland cannot start nested here: {e}")
        self.env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": socket}
        self.x = types.SimpleNamespace(env=dict(os.environ, **self.env))
        self.x.env.pop("XAUTHORITY", None)
        wait_answering(self.x.env, "kwin_wayland's Xwayland to answer")

    def monitors(self):
        """The monitors as Xwayland names them: (name, x, y, width, height)."""
        out = run_out(self.x.env, "xrandr", "--listmonitors")
        return [(name, int(mx), int(my), int(mw), int(mh)) for mw, mh, mx, my, name in
                re.findall(r"\d+: \S+ (\d+)/-?\d+x(\d+)/-?\d+\+(\d+)\+(\d+)\s+(\S+)", out)]


class Sway(Compositor):
    """sway, a wlroots compositor, headless: outputs of the given sizes side by
    side (HEADLESS-1, HEADLESS-2 ...), Xwayland for X clients, and a virtual
    keyboard of the test's own (wl_keyboard.py) whose keys go through the
    compositor. sway refuses to run as root: as root the test runs it as the
    unprivileged user nobody, in a runtime folder it gives that user."""

    def __init__(self, sizes):
        import pwd
        import wl_keyboard
        for tool in ("sway", "swaymsg", "Xwayland"):
            if not shutil.which(tool):
                skip(f"{tool} is not installed (./check installs sway and xwayland)")
        self.runtime = tempfile.mkdtemp(prefix="kiwi-sway-")
        os.chmod(self.runtime, 0o700)
        user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.runtime, nobody.pw_uid, nobody.pw_gid)
            user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                    "--clear-groups"]
        config = os.path.join(self.runtime, "config")
        self.outputs = []
        with open(config, "w") as f:
            left = 0
            for i, (w, hgt) in enumerate(sizes):
                name = f"HEADLESS-{i + 1}"
                self.outputs.append((name, left, 0, w, hgt))
                f.write(f"output {name} mode {w}x{hgt} position {left} 0\n")
                left += w
            f.write("xwayland force\n")
            # Xwayland lets in only its own user: the game, run as the test's
            # user, is let in by name.
            f.write(f"exec sh -c 'xhost +si:localuser:{pwd.getpwuid(os.getuid()).pw_name} >/dev/null; "
                    f"echo \"$DISPLAY $WAYLAND_DISPLAY $SWAYSOCK\" > {self.runtime}/ready'\n")
        self.log = os.path.join(self.runtime, "sway.log")
        env = {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": str(len(sizes)),
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        with open(self.log, "w") as log:
            self.user, self.wayland_env = user, env
            self.proc = subprocess.Popen([*user, "sway", "-c", config], env=env, stdout=log,
                                         stderr=log, stdin=subprocess.DEVNULL,
                                         start_new_session=True)
        ready = os.path.join(self.runtime, "ready")

        def started():
            if os.path.exists(ready) and len(open(ready).read().split()) == 3:
                return open(ready).read().split()
            if self.proc.poll() is not None:
                raise RuntimeError(f"sway ended (status {self.proc.returncode}): "
                                   f"{open(self.log).read()[-1500:]}")
            return None
        try:
            self.display, wayland, self.sock = h.wait_for("sway", started, timeout=30)
            self.wayland_env = dict(self.wayland_env, WAYLAND_DISPLAY=wayland)
            self.x = types.SimpleNamespace(env=dict(os.environ, DISPLAY=self.display))
            self.x.env.pop("WAYLAND_DISPLAY", None)
            wait_answering(self.x.env, "sway's Xwayland to answer")
            keymap = subprocess.run(["xkbcomp", "-xkb", self.display, "-"], env=self.x.env,
                                    capture_output=True, text=True, timeout=20).stdout
            self.keyboard = wl_keyboard.VirtualKeyboard(self.runtime, wayland, keymap)
        except (RuntimeError, AssertionError) as e:
            log = open(self.log).read()[-2000:]
            self.close()
            skip(f"sway cannot start headless here: {e}: {log}")
        # What a program started in the sway session has.
        self.env = {"DISPLAY": self.display, "SWAYSOCK": self.sock}

    def wayland_client(self, *command, log):
        """A Wayland client of sway's (as sway's own user), its output to log."""
        return subprocess.Popen([*self.user, *command], env=self.wayland_env, stdout=log, stderr=log,
                                stdin=subprocess.DEVNULL, start_new_session=True)

    def msg(self, *args):
        return subprocess.run(["swaymsg", "-s", self.sock, *args], capture_output=True, text=True,
                              timeout=10, check=True).stdout

    def window_node(self, window):
        """The X window's node in sway's tree, and the output it is on."""
        import json

        def walk(node, output):
            if node.get("type") == "output":
                output = node["name"]
            if node.get("window") == window:
                return node, output
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child, output)
                if found:
                    return found
            return None
        return walk(json.loads(self.msg("-t", "get_tree")), None) or (None, None)

    def shot(self, window):
        """The window's picture, read from Xwayland."""
        return window_shot(self.x, window)

    def keys_and_picture(self, window):
        """What race_and_steer needs of a server: keys through the compositor,
        and the window's picture."""
        keyboard = self.keyboard

        def tap(name, hold=0.15):
            keyboard.key(name, True)
            time.sleep(hold)
            keyboard.key(name, False)
        return types.SimpleNamespace(key_down=lambda name: keyboard.key(name, True),
                                     key_up=lambda name: keyboard.key(name, False), tap=tap,
                                     screenshot=lambda: self.shot(window))

    def close(self):
        if getattr(self, "keyboard", None):
            self.keyboard.close()
        super().close()
