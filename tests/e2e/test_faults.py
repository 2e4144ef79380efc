"""Start-up faults: each gives a clear message and status 1, never a signal."""
import os
import random
import shutil
import signal
import struct
import subprocess
import tempfile
import time

import harness as h

ASSET_NAMES = ["sHorse.bmp", "sHorse2.bmp", "sStar.bmp", "sKiwi.bmp", "sLogo.bmp", "sFont.pcx",
               "sndIntro.wav", "sndTitleMusic.wav", "sndKiwi.wav", "sndWin.wav"]


def run_game(env, cwd=None, timeout=20):
    proc = subprocess.run([h.GAME], cwd=cwd or h.ASSETS, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    return proc.returncode, proc.stderr


def test_no_display():
    for display in (None, ":4095"):  # unset, and a server that is not there
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        if display:
            env["DISPLAY"] = display
        status, err = run_game(env)
        assert status == 1, f"DISPLAY={display}: status {status}"
        assert "cannot start the Allegro library" in err and "display" in err, err


def test_bad_asset_files():
    """Every file missing, empty and cut in half: named, with the folder, status 1."""
    failures = []
    with h.XServer(1280, 720) as x:
        for name in ASSET_NAMES:
            for damage in ("missing", "empty", "truncated"):
                folder = tempfile.mkdtemp(prefix="kiwi-assets-")
                try:
                    for other in ASSET_NAMES:
                        shutil.copy(os.path.join(h.ASSETS, other), folder)
                    path = os.path.join(folder, name)
                    if damage == "missing":
                        os.remove(path)
                    else:
                        with open(path, "rb") as f:
                            data = f.read()
                        with open(path, "wb") as f:
                            f.write(b"" if damage == "empty" else data[:len(data) // 2])
                    status, err = run_game(dict(x.env, HOME=folder), cwd=folder)
                    if status != 1 or f'"{name}"' not in err or folder not in err:
                        failures.append(f"{name} {damage}: status {status}, said {err.strip()!r}")
                finally:
                    shutil.rmtree(folder)
    assert not failures, "\n".join(failures)


def flip_star_compression(path):
    """One flipped bit: the star's compression field says RLE8."""
    with open(path, "r+b") as f:
        f.seek(30)
        f.write(b"\x01")


def replace_with_fifo(path):
    os.remove(path)
    os.mkfifo(path)


def replace_with_directory(path):
    os.remove(path)
    os.mkdir(path)


def replace_with_dev_zero(path):
    os.remove(path)
    os.symlink("/dev/zero", path)


def make_huge_sparse(path):
    with open(path, "r+b") as f:
        f.truncate(1 << 36)


def blank_font_sheet(path):
    """A valid 8-bit PCX of 64 x 64 palette index 0: a picture, but no glyph grid."""
    width = height = 64
    header = struct.pack("<BBBBHHHHHH48sBBHH58s", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72,
                         b"", 0, 1, width, 1, b"")
    rows = b"".join(bytes([0xC0 | 32, 0]) * 2 for _ in range(height))
    with open(path, "wb") as f:
        f.write(header + rows + b"\x0c" + bytes(768))


def music_at_546338_hz(path):
    """One flipped bit in the rate: 22050 becomes 546338."""
    with open(path, "r+b") as f:
        raw = bytearray(f.read())
        assert struct.unpack_from("<I", raw, 24)[0] == 22050
        struct.pack_into("<I", raw, 24, 22050 | 1 << 19)
        f.seek(0)
        f.write(raw)


def kiwi_4096_run_length_coded(path):
    """A 4096 x 4096 kiwi in 148 KB: RLE8 runs of one colour, row after row."""
    side = 4096
    rows = bytearray()
    for _ in range(side):
        left = side
        while left:
            n = min(255, left)
            rows += bytes([n, 1])
            left -= n
        rows += b"\x00\x00"
    rows += b"\x00\x01"
    palette = b"\xff\x00\xff\x00" + b"\x20\x50\x80\x00" * 255
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + rows)


HOSTILE = [
    ("sKiwi.bmp", kiwi_4096_run_length_coded, "bigger than the kiwi may be (320 x 320 at most)"),
    ("sStar.bmp", flip_star_compression, "unsupported compression 1"),
    ("sKiwi.bmp", replace_with_fifo, "FIFO"),
    ("sFont.pcx", blank_font_sheet, "no glyph grid"),
    ("sndTitleMusic.wav", music_at_546338_hz, "sample rate 546338 Hz out of range"),
    ("sLogo.bmp", replace_with_directory, "a directory"),
    ("sHorse.bmp", replace_with_dev_zero, "a character device"),
    ("sndWin.wav", make_huge_sparse, "more than the"),
]


def test_hostile_asset_files():
    """The worst files a modder or a bad download leaves: a message and status 1 within
    5 s, the sound going to a file so the mixer really runs."""
    failures = []
    with h.XServer(1280, 720) as x:
        for name, damage, said in HOSTILE:
            folder = tempfile.mkdtemp(prefix="kiwi-hostile-")
            try:
                for other in ASSET_NAMES:
                    shutil.copy(os.path.join(h.ASSETS, other), folder)
                damage(os.path.join(folder, name))
                with h.Game(x, cwd=folder) as game:
                    status = game.wait(5)
                    err = game.stderr()
                if status != 1 or said not in err or f'"{name}"' not in err or folder not in err:
                    failures.append(f"{name} ({damage.__name__}): status {status}, said {err.strip()!r}")
            finally:
                shutil.rmtree(folder)
    assert not failures, "\n".join(failures)


def takes_sigterm(pid):
    """Whether the process blocks or catches SIGTERM, as the game does from main on."""
    with open(f"/proc/{pid}/status") as f:
        masks = dict(line.split(":\t", 1) for line in f if line.startswith(("SigBlk", "SigCgt")))
    return any(int(m, 16) & (1 << (signal.SIGTERM - 1)) for m in masks.values())


def test_stop_signal_while_starting():
    """SIGTERM in the first quarter second leaves as cleanly as it does later: status 0."""
    with h.XServer(1280, 720) as x:
        for delay in (0.02, 0.1, 0.25):
            with h.Game(x) as game:
                # Counted from main on: before it the loader is still at work
                # (tens of milliseconds on a busy machine) and no program can
                # answer a signal its own way.
                h.wait_for("the game to take its stop signals", lambda: takes_sigterm(game.proc.pid),
                           interval=0.002)
                time.sleep(delay)
                game.proc.send_signal(signal.SIGTERM)
                status = game.wait(5)
                assert status == 0, f"SIGTERM after {delay} s: status {status}, said {game.stderr()!r}"


def test_display_lost_while_playing():
    """The X server going away ends the game with a message, not a hang."""
    x = h.XServer(1280, 720)
    try:
        with h.Game(x) as game:
            time.sleep(1.5)
            assert game.alive(), game.stderr()
            x.close()
            status = game.wait(10)
            assert status == 1, f"status {status}: {game.stderr()}"
            assert "lost the connection to the X display" in game.stderr(), game.stderr()
    finally:
        x.close()


def fake_x_server():
    """A display that takes the connection and never answers it: Xlib waits forever."""
    import socket
    for n in range(4700, 4800):
        path = f"/tmp/.X11-unix/X{n}"
        if os.path.exists(path):
            continue
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        s = socket.socket(socket.AF_UNIX)
        s.bind(path)
        s.listen(8)
        return s, path, f":{n}"
    raise RuntimeError("no free display number for the silent X server")


def test_stop_signals_end_a_stalled_start():
    """An X server that never answers: one SIGTERM ends the game within about a
    second, two Ctrl+C at once; status 0 and a line saying so."""
    sock, path, display = fake_x_server()
    try:
        for signals, within in (([signal.SIGTERM], 2.0), ([signal.SIGINT, signal.SIGINT], 0.5)):
            env = dict(os.environ, DISPLAY=display)
            proc = subprocess.Popen([h.GAME], cwd=h.ASSETS, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                time.sleep(1.0)
                assert proc.poll() is None, "the game did not wait for the silent X server"
                sent = time.monotonic()
                for s in signals:
                    proc.send_signal(s)
                    time.sleep(0.05)
                status = proc.wait(5)
                took = time.monotonic() - sent
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            err = proc.stderr.read()
            assert status == 0 and took < within, f"{signals}: status {status} after {took:.2f} s: {err!r}"
            assert "stopped while starting" in err, err
    finally:
        sock.close()
        os.unlink(path)


def test_hostile_library_settings_are_ignored():
    """allegro.cfg beside the program or in HOME that would hang the library's
    parser, block it or is a device: one line naming the file, and the game plays."""
    folder = tempfile.mkdtemp(prefix="kiwi-libcfg-")
    try:
        program = os.path.join(folder, "kiwi-derby")
        shutil.copy(h.GAME, program)  # the library looks beside the running file
        beside = os.path.join(folder, "allegro.cfg")
        cases = [
            ("beside", lambda p: open(p, "wb").write(b"\xfd\xa2\x99\x80\x84\xb5"), "0xfd on line 1"),
            ("home", lambda p: open(p, "wb").write(b"\xfd\xa2\x99\x80\x84\xb5"), "0xfd on line 1"),
            ("home", lambda p: open(p, "wb").write(random.Random(3).randbytes(200 * 1024)), "larger than"),
            ("home", lambda p: os.mkfifo(p), "not a regular file"),
            ("home", lambda p: os.symlink("/dev/zero", p), "not a regular file"),
        ]
        failures = []
        with h.XServer(640, 360) as x:
            for where, make, said in cases:
                home = tempfile.mkdtemp(prefix="kiwi-libcfg-home-")
                path = beside if where == "beside" else os.path.join(home, "allegro.cfg")
                make(path)
                proc = subprocess.Popen([program], cwd=h.ASSETS, env=dict(x.env, HOME=home),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
                try:
                    h.wait_for("the title", lambda: h.logo_share(x.screenshot()) > 0.5, timeout=8)
                    proc.send_signal(signal.SIGTERM)
                    status = proc.wait(5)
                except AssertionError as e:
                    status = f"{e}"
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    os.remove(path)
                    shutil.rmtree(home)
                err = proc.stderr.read()
                # The server takes the ended game's window down in its own
                # time: the next game's title is not to be mistaken for it (a
                # stop signal sent while the next game is still loading its
                # libraries ends it unheard).
                h.wait_for("the last game's picture gone", lambda: h.logo_share(x.screenshot()) < 0.1, timeout=5)
                if status != 0 or f'ignoring the library\'s settings file "{path}"' not in err or said not in err:
                    failures.append(f"{where} {said}: status {status}, said {err!r}")
        assert not failures, "\n".join(failures)
    finally:
        shutil.rmtree(folder)


def test_bad_x_authority_file():
    """XAUTHORITY naming an endless device or a FIFO: a message and status 1 at once."""
    folder = tempfile.mkdtemp(prefix="kiwi-xauth-")
    try:
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        with h.XServer(640, 360) as x:
            for xauthority, said in (("/dev/zero", "a character device"), (fifo, "a FIFO")):
                started = time.monotonic()
                status, err = run_game(dict(x.env, XAUTHORITY=xauthority), timeout=10)
                assert status == 1 and time.monotonic() - started < 3, f"{xauthority}: status {status}: {err!r}"
                assert f'X authority file "{xauthority}" is {said}' in err, err
    finally:
        shutil.rmtree(folder)


def test_sound_buffer_settings_out_of_range():
    """[sound] alsa_fragsize = -1: said on stderr, the game's own buffer used, a quick
    ESC still heard: the game quits at once."""
    with h.XServer(640, 360) as x:
        for setting in ("alsa_fragsize = -1", "alsa_fragsize = 100000000", "alsa_numfrags = 1000"):
            with h.Game(x, home_files={"allegro.cfg": f"[sound]\n{setting}\n"}) as game:
                h.wait_for("the title", lambda: h.logo_share(x.screenshot()) > 0.5, timeout=8)
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()
                assert f"[sound] {setting} is not" in game.stderr(), game.stderr()
                assert "using the game's own sound buffer" in game.stderr()


def test_closed_stderr_is_not_fatal():
    """A host whose stderr pipe nobody reads any more goes on hosting."""
    with h.XServer(640, 360) as x:
        import socket
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        proc = subprocess.Popen([h.GAME, "--host", str(port)], cwd=h.ASSETS, env=x.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        proc.stderr.close()
        try:
            time.sleep(2.0)
            assert proc.poll() is None, f"the host died: status {proc.returncode}"
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(5) == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


if __name__ == "__main__":
    h.run(test_no_display, test_bad_asset_files, test_hostile_asset_files, test_stop_signal_while_starting,
          test_display_lost_while_playing, test_stop_signals_end_a_stalled_start,
          test_hostile_library_settings_are_ignored, test_bad_x_authority_file, test_sound_buffer_settings_out_of_range,
          test_closed_stderr_is_not_fatal)
