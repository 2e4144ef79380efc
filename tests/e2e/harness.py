"""End-to-end harness: the real game on its own virtual X server.

Xvfb is started per test on a display number of its own, keys are sent
with xdotool (XTEST), the screen is read back with xwd and parsed here, and the
game's sound goes to a WAV file through ALSA's file plugin in a private HOME.
The desktop's services the game talks to are played by stand-ins on a private
D-Bus daemon.
"""
import copy
import ctypes
import functools
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

GAME = os.path.abspath(os.environ.get("KIWI_GAME", "")) if os.environ.get("KIWI_GAME") else ""
ASSETS = os.environ.get("KIWI_ASSETS", "")


def need(tool):
    if not shutil.which(tool):
        sys.exit(f"e2e: '{tool}' is not installed (./check installs it)")


class XServer:
    """A virtual X server of the given size, depth 24, with XTEST."""

    def __init__(self, width=1920, height=1080):
        need("Xvfb")
        self.width, self.height = width, height
        # -noreset: a server that resets when its last client leaves drops a
        # connection that arrives meanwhile (measured: 3 in 150 from a network
        # namespace as another client left, "unable to open display"; none with it).
        self._start(["Xvfb", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset",
                     "+extension", "XTEST"], "Xvfb")

    def _start(self, command, name, timeout=20):
        """Starts the server on a display number no other server of the
        machine holds, and waits until it answers.

        The number is named, not left to -displayfd: a server picking its own
        number looks only at the sockets of its own network namespace, so two
        tests in two namespaces (every e2e test has one) could both take :0,
        and the second took over the other's socket file, which the homes'
        games reach their server by. A named number is held by its lock file
        in /tmp, which every namespace shares: a server that finds it held
        ends at once, and the next number is tried."""
        need("xdotool")
        need("xwd")
        first = 20 + os.getpid() % 300  # tests side by side start apart
        for tried in range(400):
            number = str(first + tried)
            rfd, wfd = os.pipe()
            self.proc = subprocess.Popen(
                [command[0], ":" + number, "-displayfd", str(wfd), *command[1:]],
                pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(wfd)
            with os.fdopen(rfd) as r:
                said = r.readline().strip()
            if said == number:
                break
            self.proc.wait()
        else:
            raise RuntimeError(f"{name} did not start on any of 400 displays (status {self.proc.returncode})")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        wait_for(f"{name} on {self.display} to answer", lambda: subprocess.run(
            ["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0, timeout=timeout, interval=0.1)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key_down(self, name):
        self.xdotool("keydown", name)

    def key_up(self, name):
        self.xdotool("keyup", name)

    def tap(self, name, hold=0.15):
        """Holds a key long enough for at least one 60 Hz tick to see it."""
        self.key_down(name)
        time.sleep(hold)
        self.key_up(name)

    def screenshot(self):
        raw = subprocess.run(["xwd", "-root", "-silent"], env=self.env, check=True,
                             stdout=subprocess.PIPE).stdout
        return Screen(raw)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Screen:
    """A screenshot from xwd (ZPixmap), pixels read as (r, g, b)."""

    def __init__(self, raw):
        h = struct.unpack_from(">25I", raw, 0)
        header_size, bpp = h[0], h[11]
        self.width, self.height, self.stride = h[4], h[5], h[12]
        self.little = h[7] == 0
        self.masks = h[14:17]
        ncolors = h[19]
        if bpp not in (24, 32):
            raise RuntimeError(f"xwd gave {bpp} bits a pixel, expected 24 or 32")
        self.data = memoryview(raw)[header_size + 12 * ncolors:]
        if bpp == 24:
            # When windows have colormaps of their own, xwd packs three bytes a
            # pixel (in rows of the stride it names): widened here to four.
            wide = bytearray(4 * self.width * self.height)
            for y in range(self.height):
                row = self.data[y * self.stride:y * self.stride + 3 * self.width]
                out = 4 * self.width * y + (0 if self.little else 1)
                for i in range(3):
                    wide[out + i:out + 4 * self.width:4] = row[i::3]
            self.data, self.stride = memoryview(bytes(wide)), 4 * self.width
        elif (self.masks[0] | self.masks[1] | self.masks[2]) == 0xFFFFFF:
            # The byte beyond the colour can hold anything (a compositor's
            # picture has 255 there): cleared, so that raw values compare.
            pad = 3 if self.little else 0
            if any(self.data[pad:4 * self.width:4]):
                cleared = bytearray(self.data)
                cleared[pad::4] = bytes(len(cleared[pad::4]))
                self.data = memoryview(bytes(cleared))
        self.shifts = [(m & -m).bit_length() - 1 for m in self.masks]
        self.fmt = "<I" if self.little else ">I"
        self.ox = self.oy = 0

    def region(self, x, y, width, height):
        """The part of the screenshot at (x, y), as a screenshot of its own."""
        part = copy.copy(self)
        part.ox, part.oy = self.ox + x, self.oy + y
        part.width, part.height = width, height
        return part

    def pixel(self, x, y):
        v = struct.unpack_from(self.fmt, self.data, (y + self.oy) * self.stride + 4 * (x + self.ox))[0]
        return tuple((v & m) >> s for m, s in zip(self.masks, self.shifts))

    def encode(self, rgb):
        """The raw pixel value of a colour, to compare rows quickly."""
        return sum(c << sh for c, sh in zip(rgb, self.shifts))

    def row(self, y):
        """Raw pixel values of row y."""
        start = (y + self.oy) * self.stride + 4 * self.ox
        return struct.unpack_from(("<" if self.little else ">") + f"{self.width}I", self.data, start)

    def mask_rows(self, y0, y1, raw_values):
        """For each row, an int whose bit x is set where the pixel is one of raw_values."""
        rows = []
        for y in range(y0, y1):
            bits = 0
            for x, v in enumerate(self.row(y)):
                if v in raw_values:
                    bits |= 1 << x
            rows.append(bits)
        return rows

    def find(self, raw_values, step=2):
        """Centroid (x, y) and count of the pixels with one of raw_values, sampled every step."""
        n = sx = sy = 0
        for y in range(0, self.height, step):
            r = self.row(y)
            for x in range(0, self.width, step):
                if r[x] in raw_values:
                    n += 1
                    sx += x
                    sy += y
        return (sx / n, sy / n, n) if n else (None, None, 0)

    def count(self, x0, y0, x1, y1, pred, step=1):
        """How many pixels of the box [x0, x1) x [y0, y1) satisfy pred((r, g, b))."""
        n = 0
        for y in range(max(0, y0), min(self.height, y1), step):
            for x in range(max(0, x0), min(self.width, x1), step):
                if pred(self.pixel(x, y)):
                    n += 1
        return n


def is_black(p):
    return p == (0, 0, 0)


class Game:
    """The real binary, started in the assets folder on the given X server."""

    def __init__(self, xserver, cwd=None, capture_sound=True, args=(), env=None, home_files=None,
                 prefix=()):
        """prefix: a command that runs the game in its own place (setpriv, prlimit), so
        that the game keeps the process id."""
        if not GAME or not os.path.exists(GAME):
            sys.exit(f"e2e: game binary not found (KIWI_GAME={GAME!r})")
        self.home = tempfile.mkdtemp(prefix="kiwi-e2e-")
        self.sound_file = os.path.join(self.home, "sound.wav")
        if capture_sound:
            with open(os.path.join(self.home, ".asoundrc"), "w") as f:
                f.write('pcm.!default { type file; slave.pcm "null"; '
                        f'file "{self.sound_file}"; format "wav" }}\n')
        for name, text in (home_files or {}).items():  # the game's own files in its HOME
            with open(os.path.join(self.home, name), "w") as f:
                f.write(text)
        self.stdout_path = os.path.join(self.home, "stdout")
        self.stderr_path = os.path.join(self.home, "stderr")
        run_env = dict(xserver.env, HOME=self.home)
        # The game's settings and kept races go to the private HOME, never the tester's own.
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            run_env.pop(name, None)
        if env:
            run_env.update(env)
        self.started = time.monotonic()
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([*prefix, GAME, *args], cwd=cwd or ASSETS, env=run_env,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        _games.add(self)

    def elapsed(self):
        return time.monotonic() - self.started

    def wait(self, timeout=10):
        """Exit status; a signal shows as a negative number."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"the game did not exit within {timeout} s")

    def alive(self):
        return self.proc.poll() is None

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def close(self):
        self.kill()
        _games.discard(self)
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The games running: a wait that times out says which of them had ended, and what it said.
_games = set()


def _ended_games():
    return "".join(f"; a game had ended (status {g.proc.returncode}): {g.stderr().strip()[-600:]!r}"
                   for g in list(_games) if g.proc.poll() is not None)


def wait_for(what, predicate, timeout=10.0, interval=0.05, what_else=None):
    """Polls predicate() until it gives something true; fails naming what was
    awaited (and what what_else() says, e.g. a game's stderr, and what any
    game that had ended said)."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            more = f": {what_else()}" if what_else else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{more}{_ended_games()}")
        time.sleep(interval)


# A private D-Bus and the stand-in services on it ---------------------------------

# The bus kinds: libdbus's number for each, and where the game looks for its address.
BUSES = {"session": (0, "DBUS_SESSION_BUS_ADDRESS"), "system": (1, "DBUS_SYSTEM_BUS_ADDRESS")}


class PrivateBus:
    """A dbus-daemon of our own that the game takes for its session or system
    bus (kind), optionally with a stand-in service on it: service is the
    command, run with the bus's address, whose output is the log of calls, a
    line a call, and which prints "ready" once it owns its name. Without a
    daemon (daemon=False), the game is given an address where no bus is."""

    def __init__(self, kind, service=None, name="the stand-in service", daemon=True):
        variable = BUSES[kind][1]
        self.dir = tempfile.mkdtemp(prefix=f"kiwi-{kind}-bus-")
        self.daemon = self.service = self.log = None
        self.log_path = os.path.join(self.dir, "calls")
        open(self.log_path, "w").close()
        if not daemon:
            self.env = {variable: f"unix:path={self.dir}/no-bus"}
            return
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.daemon.stdout.readline().strip()
        assert address, "dbus-daemon gave no address"
        self.env = {variable: address}
        if service:
            self.log = open(self.log_path, "w")
            self.service = subprocess.Popen(service, stdout=self.log,
                                            env=dict(os.environ, **self.env))
            wait_for(name, lambda: "ready" in self.calls())

    def calls(self):
        """The service's log, a line a call."""
        with open(self.log_path) as f:
            return f.read().splitlines()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in (self.service, self.daemon):
            if p:
                p.kill()
                p.wait()
        if self.daemon:
            self.daemon.stdout.close()
        if self.log:
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def assert_answers_unknown_calls(bus, kind, name, path, interface):
    """A stand-in answers a method it does not have, and an interface it does
    not have, with the standard error at once, as a real service does."""
    for iface, member, error in [(interface, "NoSuchMethod", "UnknownMethod"),
                                 ("org.example.NoSuchInterface", "Ping", "UnknownInterface")]:
        start = time.monotonic()
        out = subprocess.run(["dbus-send", f"--{kind}", "--print-reply", "--reply-timeout=20000",
                              f"--dest={name}", path, f"{iface}.{member}"],
                             env=dict(os.environ, **bus.env), capture_output=True, text=True)
        took = time.monotonic() - start
        assert f"org.freedesktop.DBus.Error.{error}" in out.stderr, (iface, member, out.stderr)
        assert took < 5, f"{iface}.{member}: the error came after {took:.1f} s"


class DBusError(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("message", ctypes.c_char_p),
                ("bits", ctypes.c_uint), ("padding", ctypes.c_void_p)]


def _libdbus():
    """libdbus-1 through ctypes, typed for the calls the stand-ins make."""
    d = ctypes.CDLL("libdbus-1.so.3")
    P, S, I, E = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(DBusError)
    for name, res, args in [
            ("dbus_error_init", None, [E]),
            ("dbus_bus_get_private", P, [I, E]),
            ("dbus_bus_request_name", I, [P, S, ctypes.c_uint, E]),
            ("dbus_connection_read_write", I, [P, I]),
            ("dbus_connection_pop_message", P, [P]),
            ("dbus_message_is_method_call", I, [P, S, S]),
            ("dbus_message_get_sender", S, [P]),
            ("dbus_message_get_type", I, [P]),
            ("dbus_message_get_no_reply", I, [P]),
            ("dbus_message_get_interface", S, [P]),
            ("dbus_message_get_member", S, [P]),
            ("dbus_message_get_path", S, [P]),
            ("dbus_message_new_method_return", P, [P]),
            ("dbus_message_new_method_call", P, [S, S, S, S]),
            ("dbus_message_new_error", P, [P, S, S]),
            ("dbus_message_iter_init_append", None, [P, P]),
            ("dbus_message_iter_open_container", I, [P, I, S, P]),
            ("dbus_message_iter_append_basic", I, [P, I, P]),
            ("dbus_message_iter_close_container", I, [P, P]),
            ("dbus_connection_send_with_reply_and_block", P, [P, P, I, E]),
            ("dbus_connection_send", I, [P, P, P]),
            ("dbus_connection_flush", None, [P]),
            ("dbus_message_unref", None, [P])]:
        f = getattr(d, name)
        f.restype, f.argtypes = res, args
    # Variadic: their arguments are passed as ctypes values (see StandIn.args).
    d.dbus_message_get_args.restype = d.dbus_message_append_args.restype = I
    return d


class StandIn:
    """The service's end of a PrivateBus: owns name on the bus of that kind,
    says "ready", and answers each method call with what answer(message) gives
    (a reply it made). A call answer() does not serve (None) gets the error a
    real service gives at once, UnknownInterface or UnknownMethod: a caller
    left without any answer waits out libdbus's 25 s. d is libdbus, bus the
    connection, error the last error."""

    def __init__(self, kind, name):
        self.d = _libdbus()
        self.error = DBusError()
        self.d.dbus_error_init(ctypes.byref(self.error))
        self.bus = self.d.dbus_bus_get_private(BUSES[kind][0], ctypes.byref(self.error))
        # 4: do not queue for the name; 1: its owner now.
        if not self.bus or self.d.dbus_bus_request_name(self.bus, name, 4,
                                                        ctypes.byref(self.error)) != 1:
            sys.exit(f"cannot own {name.decode()}: {self.error.message}")
        print("ready", flush=True)

    @staticmethod
    def args(*values):
        """(type code, ctypes value) pairs as the variadic calls take them."""
        out = []
        for code, value in values:
            out += [ctypes.c_int(ord(code)), ctypes.byref(value)]
        return [*out, ctypes.c_int(0)]

    def get_args(self, message, *values):
        """Reads the message's arguments into the ctypes values."""
        return self.d.dbus_message_get_args(ctypes.c_void_p(message), ctypes.byref(self.error),
                                            *self.args(*values))

    def append_args(self, message, *values):
        return self.d.dbus_message_append_args(ctypes.c_void_p(message), *self.args(*values))

    def unknown(self, message, interfaces):
        """The error a real service answers a call it does not serve with."""
        d = self.d
        iface, member = d.dbus_message_get_interface(message), d.dbus_message_get_member(message)
        if iface and iface not in interfaces:
            return d.dbus_message_new_error(message, b"org.freedesktop.DBus.Error.UnknownInterface",
                                            b"No such interface " + iface)
        return d.dbus_message_new_error(message, b"org.freedesktop.DBus.Error.UnknownMethod",
                                        b"No such method " + (member or b"?"))

    def serve(self, answer, interfaces):
        """Answers calls until the bus goes; interfaces: those the service has
        (besides the ones answer() serves in full, such as Properties)."""
        d = self.d
        interfaces = {*interfaces, b"org.freedesktop.DBus.Properties"}
        while d.dbus_connection_read_write(self.bus, 100):
            while True:
                m = d.dbus_connection_pop_message(self.bus)
                if not m:
                    break
                reply = answer(m)
                # 1: a method call; signals and replies get no answer.
                if not reply and d.dbus_message_get_type(m) == 1 \
                        and not d.dbus_message_get_no_reply(m):
                    print("unknown", (d.dbus_message_get_interface(m) or b"").decode(),
                          (d.dbus_message_get_member(m) or b"").decode(), flush=True)
                    reply = self.unknown(m, interfaces)
                if reply:
                    d.dbus_connection_send(self.bus, reply, None)
                    d.dbus_connection_flush(self.bus)
                    d.dbus_message_unref(reply)
                d.dbus_message_unref(m)


def read_capture(path):
    """The captured sound: (levels of the first channel, signed around 0, the
    rate, the channel count, and the file offset at which the sound data starts).

    The library writes unsigned 16-bit data that the file's header calls signed,
    so silence reads as -32768; it is shifted back here.
    """
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF":
        raise AssertionError(f"{path} is not a WAV file")
    channels, rate = struct.unpack_from("<HI", raw, 22)
    bits = struct.unpack_from("<H", raw, 34)[0]
    # The header's sizes are only written at close; take everything after "data".
    pos = raw.find(b"data", 36) + 8
    if bits != 16:
        raise AssertionError(f"capture is {bits}-bit, expected 16")
    n = (len(raw) - pos) // 2
    values = struct.unpack_from(f"<{n}h", raw, pos)
    frames = [v + 32768 if v < 0 else v - 32768 for v in values[::channels]]
    return frames, rate, channels, pos


def loud_from(frames, rate, threshold=600, window=0.02):
    """Seconds into the capture at which the sound first gets above a threshold."""
    step = max(1, int(rate * window))
    for i in range(0, len(frames), step):
        chunk = frames[i:i + step]
        if chunk and max(abs(v) for v in chunk) > threshold:
            return i / rate
    return None


def run(*tests):
    """Runs the named test functions; prints a closing line and exits non-zero on failure."""
    passed = failed = 0
    for t in tests:
        start = time.monotonic()
        try:
            t()
            passed += 1
            print(f"PASS {t.__name__} ({time.monotonic() - start:.1f} s)", flush=True)
        except Exception as e:  # every failure is reported, the rest still run
            failed += 1
            print(f"FAIL {t.__name__}: {type(e).__name__}: {e}", flush=True)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


def to_screen(px, py, width, height):
    """Where the stretch puts the centre of playfield pixel (px, py) on a width x height screen."""
    return int((px + 0.5) * width / 1920), int((py + 0.5) * height / 1080)


def read_bmp(path):
    """A 24- or 32-bit BMP as (width, height, pixel(x, y) -> (r, g, b))."""
    with open(path, "rb") as f:
        raw = f.read()
    offset = struct.unpack_from("<I", raw, 10)[0]
    width, height = struct.unpack_from("<ii", raw, 18)
    bits = struct.unpack_from("<H", raw, 28)[0]
    if bits not in (24, 32):
        raise AssertionError(f"{path}: {bits}-bit BMP, the tests read 24 or 32")
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)

    def pixel(x, y):
        row = rows - 1 - y if height > 0 else y
        b, g, r = raw[offset + row * stride + x * bits // 8:][:3]
        return (r, g, b)
    return width, rows, pixel


MAGENTA = (255, 0, 255)


def colours(path):
    """The picture's colours, mask colour left out, most common first."""
    width, height, pixel = read_bmp(path)
    seen = {}
    for y in range(height):
        for x in range(width):
            c = pixel(x, y)
            if c != MAGENTA:
                seen[c] = seen.get(c, 0) + 1
    return sorted(seen, key=lambda c: -seen[c])


@functools.lru_cache(maxsize=None)
def solid_pixels(path, step=7, margin=3):
    """Pixels of a picture whose neighbourhood has one colour, not the mask colour:
    they survive any nearest-neighbour stretch unchanged."""
    width, height, pixel = read_bmp(path)
    found = []
    for y in range(margin, height - margin, step):
        for x in range(margin, width - margin, step):
            c = pixel(x, y)
            if c == MAGENTA:
                continue
            if all(pixel(x + dx, y + dy) == c for dx in (-margin, 0, margin)
                   for dy in (-margin, 0, margin)):
                found.append((x, y, c))
    return tuple(found)


def read_pcx(path):
    """An 8-bit PCX as (width, height, list of rows of palette indices)."""
    with open(path, "rb") as f:
        raw = f.read()
    xmin, ymin, xmax, ymax = struct.unpack_from("<4H", raw, 4)
    width, height = xmax - xmin + 1, ymax - ymin + 1
    bytes_per_line = struct.unpack_from("<H", raw, 66)[0]
    pixels, i = bytearray(), 128
    while len(pixels) < bytes_per_line * height:
        c = raw[i]
        i += 1
        if c >= 0xC0:
            pixels += bytes([raw[i]]) * (c & 0x3F)
            i += 1
        else:
            pixels.append(c)
    return width, height, [pixels[y * bytes_per_line:y * bytes_per_line + width]
                           for y in range(height)]


@functools.lru_cache(maxsize=None)
def font_glyphs(path):
    """The font sheet's glyphs, from ' ' on, as lists of ink rows (True where inked).

    A cell starts where a pixel and its right and lower neighbours are 255 and the
    pixel diagonally below-right is not, and runs until the 255 frame again.
    """
    width, height, rows = read_pcx(path)
    cells = []
    for y in range(height - 1):
        for x in range(width - 1):
            if rows[y][x] == 255 and rows[y][x + 1] == 255 and rows[y + 1][x] == 255 \
                    and rows[y + 1][x + 1] != 255:
                w = 0
                while x + 1 + w < width and rows[y + 1][x + 1 + w] != 255:
                    w += 1
                hgt = 0
                while y + 1 + hgt < height and rows[y + 1 + hgt][x + 1] != 255:
                    hgt += 1
                cells.append([[rows[y + 1 + j][x + 1 + i] not in (0, 255) for i in range(w)]
                              for j in range(hgt)])
    return cells


@functools.lru_cache(maxsize=None)
def text_ink(font_path, text):
    """Playfield offsets (dx, dy) of the inked pixels of text, drawn from (0, 0),
    that are inked all around (so any nearest-neighbour stretch keeps them)."""
    glyphs = font_glyphs(font_path)
    ink, pen = [], 0
    for ch in text:
        g = glyphs[ord(ch) - 32]
        for dy in range(1, len(g) - 1):
            for dx in range(1, len(g[0]) - 1):
                if all(g[dy + j][dx + i] for i in (-1, 0, 1) for j in (-1, 0, 1)):
                    ink.append((pen + dx, dy))
        pen += len(g[0])
    return tuple(ink)


def text_share(screen, font_path, text, x, y, colour):
    """Share of the text's inner ink pixels shown in colour where the stretch puts them."""
    ink = text_ink(font_path, text)
    hits = 0
    for dx, dy in ink:
        sx, sy = to_screen(x + dx, y + dy, screen.width, screen.height)
        hits += screen.pixel(sx, sy) == colour
    return hits / len(ink)


def legend_share(screen, font_path, text, colour):
    """Share of text shown as the title legend's first line (a horse's keys),
    centred: the line stands higher or lower by a few pixels with the number
    of lines under it, so the best of those places counts."""
    glyphs = font_glyphs(font_path)
    x = (1920 - sum(len(glyphs[ord(c) - 32][0]) for c in text)) // 2
    return max(text_share(screen, font_path, text, x, y, colour) for y in range(268, 277))


def message_line_tops(n):
    """Where a screen of n message lines (the waiting screens) puts each line's top, as the game lays them out."""
    y, step, ht = 540 - 84, 112, 56
    if n > 2:
        room = 1080 - ht - (y + 84)
        if (n - 2) * step > room:
            step = max(ht + ht // 8, room // (n - 2))
        y = max(0, y - max(0, (n - 2) * step - room))
    return [y] + [y + 84 + i * step for i in range(n - 1)]


def message_line_shown(screen, text, colour=(255, 255, 255), share=0.9, assets=None):
    """The text as a line of a message screen, centred, in any of the places such a line may have."""
    font = os.path.join(assets or ASSETS, "sFont.pcx")
    glyphs = font_glyphs(font)
    x = 960 - sum(len(glyphs[ord(c) - 32][0]) for c in text) // 2
    tops = sorted({y for n in range(1, 15) for y in message_line_tops(n)})
    return any(text_share(screen, font, text, x, y, colour) > share for y in tops)


def load_references(assets=None):
    """Reads the logo and the font ahead (a few seconds in Python), so that the
    first screenshot checks keep pace with the game."""
    assets = assets or ASSETS
    logo_marks(assets)
    text_ink(os.path.join(assets, "sFont.pcx"), "PRESS ENTER TO PLAY")


@functools.lru_cache(maxsize=None)
def logo_marks(assets):
    """A sample of the logo's solid pixels in colours that no picture of the
    race has: the logo shows a kiwi and both horses in their own colours, and
    a race's kiwis and horses passing where the logo stands matched those
    pixels often enough to pass for the logo coming back."""
    race = set()
    for name in ("sKiwi.bmp", "sHorse.bmp", "sHorse2.bmp", "sStar.bmp"):
        race.update(colours(os.path.join(assets, name)))
    return tuple(p for p in solid_pixels(os.path.join(assets, "sLogo.bmp")) if p[2] not in race)


def logo_share(screen, assets=None):
    """Share of the logo's marks (logo_marks) found where the stretch puts
    the logo, drawn at playfield (100, 80)."""
    logo = logo_marks(assets or ASSETS)
    hits = 0
    for x, y, colour in logo:
        sx, sy = to_screen(100 + x, 80 + y, screen.width, screen.height)
        hits += screen.pixel(sx, sy) == colour
    return hits / len(logo)


def prompt_share(screen, assets=None):
    """Share of the prompt's inner ink shown in white, at playfield (80, 600)."""
    return text_share(screen, os.path.join(assets or ASSETS, "sFont.pcx"), "PRESS ENTER TO PLAY",
                      80, 600, (255, 255, 255))


def prompt_shown(screen, assets=None):
    return prompt_share(screen, assets) > 0.97


def _horse_y(screenshot, raw):
    cx, cy, n = screenshot().find(raw)
    assert n > 20, "horse not found on screen"
    return cy


def _resting_y(screenshot, raw, still=0.3, timeout=5):
    """The horse's height once the screenshots of the last still seconds agree
    on it (within the few pixels a kiwi flying over it takes away), or the
    last one seen. Over a span, not two shots in a row: a compositor can show
    the same frame twice while the horse is still moving."""
    seen = [(time.monotonic(), _horse_y(screenshot, raw))]
    end = seen[0][0] + timeout
    while time.monotonic() < end:
        time.sleep(0.05)
        now = time.monotonic()
        seen.append((now, _horse_y(screenshot, raw)))
        older = [i for i, (t, _) in enumerate(seen) if t <= now - still]
        if older:
            span = [y for _, y in seen[older[-1]:]]
            if max(span) - min(span) < 3:
                return seen[-1][1]
    return seen[-1][1]


def _steer(x, screenshot, name, raw, direction, step):
    """Taps a key until the horse has come to rest step pixels that way from
    where it was. Taps, not a hold until the horse is seen to move: that is
    seen a screenshot or two late (a good part of a second on a loaded machine
    or a wide screen), by when the horse is fast enough to cross the playfield,
    bounce off its far edge and come to rest anywhere, also too near the edge
    for the next key to move it as far. A tap of a few ticks moves it a few
    dozen pixels. A tap the game did not see (a loaded machine stalls it) is
    tapped again. Gives where the horse came to rest."""
    start = y = _horse_y(screenshot, raw)
    rests = []
    end = time.monotonic() + 20
    while direction * (y - start) <= step:
        if time.monotonic() > end:
            raise AssertionError(f"{name} did not move the horse {step:.0f} pixels from {start:.0f}"
                                 f" in 20 s: it came to rest at {rests}")
        x.tap(name, hold=0.1)
        y = _resting_y(screenshot, raw)
        rests.append(round(y))
    return y


def race_and_steer(x, area=None):
    """From the title: ENTER starts the race, then S and W steer the blue horse
    and Up and Down the red one, each only its own. The screen x reads may be
    larger than the game's picture (another monitor beside it): heights are
    taken as shares of the game's height, in the area (x, y, width, height)
    of the screen it covers."""
    load_references()

    def screenshot():
        shot = x.screenshot()
        return shot.region(*area) if area else shot
    wait_for("the prompt", lambda: prompt_shown(screenshot()), timeout=20)
    shot = screenshot()
    # A horse's commonest colour, found where the other horse's is not.
    blue = {shot.encode(c) for c in colours(os.path.join(ASSETS, "sHorse.bmp"))[:3]}
    red = {shot.encode(c) for c in colours(os.path.join(ASSETS, "sHorse2.bmp"))[:3]}
    blue -= red
    red -= blue
    # The logo shows both horses: they are looked for once it has gone. A tap
    # the game did not see (a loaded machine, a nested compositor) is tapped
    # again, as a player would press ENTER again.
    for attempt in range(4):
        x.tap("Return")
        try:
            wait_for("the race to start", lambda: logo_share(screenshot()) < 0.05, timeout=5)
            break
        except AssertionError:
            if attempt == 3:
                raise
    time.sleep(0.3)
    height = shot.height
    step = height * 40 // 720
    blue_top, red_bottom = _horse_y(screenshot, blue), _horse_y(screenshot, red)
    assert blue_top < height * 200 / 720 < height * 500 / 720 < red_bottom, (blue_top, red_bottom)

    blue_mid = _steer(x, screenshot, "s", blue, +1, step)
    assert abs(_horse_y(screenshot, red) - red_bottom) < step / 2, "S moved the red horse"
    # Back the other way only half as far: the lane's edge may be near.
    _steer(x, screenshot, "w", blue, -1, step / 2)
    # Where blue stands before red's key, read over a whole second: a loaded
    # compositor can show one frame for longer than the short rest's span,
    # and blue then still drifts from its own key after it looked still.
    blue_up = _resting_y(screenshot, blue, still=1.0)
    _steer(x, screenshot, "Up", red, -1, step)
    assert abs(_horse_y(screenshot, blue) - blue_up) < step / 2, "Up moved the blue horse"
    _steer(x, screenshot, "Down", red, +1, step / 2)
