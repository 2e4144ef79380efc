"""Pads for the end-to-end tests: a FIFO named as a pad in the library's
configuration, with tests/e2e/js_shim.c preloaded into the game to answer the
joystick driver's ioctls for it, and the kernel's js_event records written in."""
import os
import shutil
import struct
import tempfile
import time

import harness as h

SHIM = os.environ.get("KIWI_JS_SHIM", "")
JS_EVENT_BUTTON, JS_EVENT_AXIS = 0x01, 0x02


class Pad:
    """A FIFO the game reads as a pad with 8 axes and 12 buttons."""

    def __init__(self, path, plug=True):
        self.path, self.fd = path, None
        if plug:
            self.plug()

    def plug(self):
        os.mkfifo(self.path)
        # Read and write: never blocks, and the game may open it at any time.
        self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)

    def pull(self):
        os.close(self.fd)
        os.unlink(self.path)

    def event(self, kind, number, value):
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        os.write(self.fd, struct.pack("<IhBB", stamp, value, kind, number))

    def axis(self, number, value):
        self.event(JS_EVENT_AXIS, number, value)

    def press(self, button, hold=0.15):
        self.event(JS_EVENT_BUTTON, button, 1)
        time.sleep(hold)
        self.event(JS_EVENT_BUTTON, button, 0)

    def lean(self, number, value, seconds=0.3, settle=0.8):
        """Holds an axis over, then lets it back and the horse's speed die away."""
        self.axis(number, value)
        time.sleep(seconds)
        self.axis(number, 0)
        time.sleep(settle)


class PadGame:
    """The game with pads configured at the given paths, in a fresh folder."""

    def __init__(self, x, count=2):
        if not SHIM or not os.path.exists(SHIM):
            raise AssertionError(f"js_shim not built (KIWI_JS_SHIM={SHIM!r})")
        self.dir = tempfile.mkdtemp(prefix="kiwi-pads-")
        self.paths = [os.path.join(self.dir, f"js{i}") for i in range(count)]
        config = "[joystick]\n" + "".join(f"joystick_device_{i} = {p}\n" for i, p in enumerate(self.paths))
        self.x = x
        self.config = config
        self.game = None

    def start(self, args=()):
        self.game = h.Game(self.x, args=args, env={"LD_PRELOAD": SHIM},
                           home_files={"allegro.cfg": self.config})
        return self.game

    def close(self):
        if self.game:
            self.game.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
