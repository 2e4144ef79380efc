"""Start-up faults: each gives a clear message and status 1, never a signal."""
import os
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


HOSTILE = [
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


def test_stop_signal_while_starting():
    """SIGTERM in the first quarter second leaves as cleanly as it does later: status 0."""
    with h.XServer(1280, 720) as x:
        for delay in (0.02, 0.1, 0.25):
            with h.Game(x) as game:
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


if __name__ == "__main__":
    h.run(test_no_display, test_bad_asset_files, test_hostile_asset_files, test_stop_signal_while_starting,
          test_display_lost_while_playing)
