"""A virtual keyboard for a Wayland compositor (zwp_virtual_keyboard_v1),
spoken over the Wayland socket directly: one keymap, uploaded once, for the
whole run (a keymap uploaded anew loses the first key press in Xwayland), then
key presses and releases as a real keyboard's, through the compositor."""
import array
import os
import socket
import struct
import tempfile
import time

# Linux input key codes of the keys the tests press, by xdotool's names.
KEYS = {"Return": 28, "Escape": 1, "w": 17, "s": 31, "Up": 103, "Down": 108, "1": 2,
        "BackSpace": 14}


class VirtualKeyboard:
    def __init__(self, runtime, display, keymap):
        """keymap: the XKB keymap text the keyboard says it has."""
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.path.join(runtime, display))
        self.next_id = 2
        self.buffer = b""
        registry = self._new_id()
        self._send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        globals_ = {}
        for sender, opcode, body in self._roundtrip():
            if sender == registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("<I", body)
                n, = struct.unpack_from("<I", body, 4)
                interface = body[8:8 + n - 1].decode()
                globals_[interface] = name
        for needed in ("wl_seat", "zwp_virtual_keyboard_manager_v1"):
            if needed not in globals_:
                raise RuntimeError(f"the compositor offers no {needed}")
        seat = self._bind(registry, globals_["wl_seat"], "wl_seat", 1)
        manager = self._bind(registry, globals_["zwp_virtual_keyboard_manager_v1"],
                             "zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = self._new_id()
        self._send(manager, 0, struct.pack("<II", seat, self.keyboard))  # create_virtual_keyboard
        data = keymap.encode() + b"\0"
        with tempfile.TemporaryFile() as f:
            f.write(data)
            f.flush()
            # keymap(format xkb_v1, fd, size): the fd goes beside the message.
            self._send(self.keyboard, 0, struct.pack("<II", 1, len(data)), fd=f.fileno())
            self._roundtrip()
        self.started = time.monotonic()

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj, opcode, body, fd=None):
        message = struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body
        if fd is None:
            self.sock.sendall(message)
        else:
            self.sock.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                           array.array("i", [fd]))])

    @staticmethod
    def _string(text):
        raw = text.encode() + b"\0"
        return struct.pack("<I", len(raw)) + raw + b"\0" * (-len(raw) % 4)

    def _bind(self, registry, name, interface, version):
        new = self._new_id()
        self._send(registry, 0, struct.pack("<I", name) + self._string(interface)
                   + struct.pack("<II", version, new))
        return new

    def _roundtrip(self):
        """Events up to the compositor's answer to a sync: (sender, opcode, body)."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        events = []
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack_from(
                    "<I", self.buffer, 4)[0] >> 16):
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += chunk
            sender, word = struct.unpack_from("<II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if sender == 1 and opcode == 0:  # wl_display.error
                raise RuntimeError(f"Wayland error: {body!r}")
            if sender == callback:
                return events
            events.append((sender, opcode, body))

    def key(self, name, pressed):
        ms = int((time.monotonic() - self.started) * 1000) & 0xFFFFFFFF
        self._send(self.keyboard, 1, struct.pack("<III", ms, KEYS[name], 1 if pressed else 0))
        self._roundtrip()

    def close(self):
        self.sock.close()
