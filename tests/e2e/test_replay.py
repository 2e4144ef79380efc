"""Kept races: a race played at the keys is found in the data folder, plays
back with the game's own frame (held still at a tick, the screen is the very
frame the game's frame code makes of that tick) to its final score; a killed
game's file plays to within a second of the kill; bad files are refused with
status 1 before the screen is taken; the sync test runs in the game."""
import glob
import os
import re
import socket
import subprocess
import tempfile
import threading
import time

import harness as h
from test_net import waits_again_then_ends

TOOL = os.path.join(os.environ.get("KIWI_BUILD", ""), "tools", "replay")
W, H = 640, 360


def replays(game):
    return sorted(glob.glob(os.path.join(game.home, ".local", "share", "kiwi-derby", "replays", "*.kdr")))


def info(path):
    """The tool's account of a kept race: (ticks, whether it plays as recorded, its text)."""
    out = subprocess.run([TOOL, "info", path], cwd=h.ASSETS, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    m = re.search(r"^(\d+) ticks", out.stdout, re.M)
    return (int(m.group(1)) if m else -1), out.returncode == 0, out.stdout


def race_a_little(x, seconds):
    """From the title into the race, both horses steered for a while."""
    time.sleep(4.2)  # the intro's 200 ticks and a little
    x.tap("Return")
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for keys in (("w", "Down"), ("s", "Up")):
            for k in keys:
                x.key_down(k)
            time.sleep(0.4)
            for k in keys:
                x.key_up(k)


def record_race(x, seconds=5):
    with h.Game(x, capture_sound=False) as game:
        race_a_little(x, seconds)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        files = replays(game)
        assert len(files) == 1, files
        kept = tempfile.NamedTemporaryFile(prefix="kiwi-replay-e2e-", suffix=".kdr", delete=False).name
        with open(files[0], "rb") as src, open(kept, "wb") as dst:
            dst.write(src.read())
        assert re.search(r"/\d{8}-\d{6}-local\.kdr$", files[0]), files[0]
        return kept


def same_pixels(screen, bmp):
    """Pixels of the screenshot that differ from the BMP's, on a grid over the whole screen."""
    width, height, pixel = h.read_bmp(bmp)
    assert (width, height) == (W, H), (width, height)
    differ = 0
    for y in range(0, H, 2):
        for x in range(0, W, 2):
            differ += screen.pixel(x, y) != pixel(x, y)
    return differ


def test_a_race_is_kept_and_plays_back_frame_for_frame():
    with h.XServer(W, H) as x:
        path = record_race(x)
        try:
            ticks, as_recorded, text = info(path)
            assert ticks > 400 and as_recorded, text
            with h.Game(x, args=["--replay", path]) as game:
                held = []
                for wait in (2.0, 1.0):  # in the race, twice
                    time.sleep(wait)
                    x.tap("space")
                    m = h.wait_for("the tick held still", lambda: re.findall(r"held at tick (\d+)", game.stderr()))
                    tick = int(m[-1])
                    assert tick not in held
                    # It opens at the race: the title's 4 s before it are run through unseen.
                    assert tick > 250, f"held at tick {tick} after {wait} s: the title was played"
                    held.append(tick)
                    time.sleep(0.4)
                    screen = x.screenshot()
                    bmp = os.path.join(game.home, f"tick{tick}.bmp")
                    subprocess.run([TOOL, "frame", path, str(tick), str(W), str(H), bmp, "--paused"],
                                   cwd=h.ASSETS, check=True)
                    assert same_pixels(screen, bmp) == 0, f"tick {tick}"
                    time.sleep(0.5)
                    assert re.findall(r"held at tick (\d+)", game.stderr())[-1] == str(tick), "it went on"
                    x.tap("space")
                # The Right arrow held: four ticks a frame to the end.
                x.key_down("Right")
                start = time.monotonic()
                over = h.wait_for("the end of the replay", lambda: re.search(
                    r"the replay is over after (\d+) ticks: blue (\d+), red (\d+)", game.stderr()), timeout=30)
                fast = time.monotonic() - start
                x.key_up("Right")
                assert int(over.group(1)) == ticks
                left = ticks - held[-1]
                assert fast < left / 60 / 2, f"{left} ticks took {fast:.1f} s"
                time.sleep(0.3)
                end = x.screenshot()
                white = end.count(0, 0, W, H, lambda p: p == (255, 255, 255), step=2)
                assert white > 100, "no score on the end screen"
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()
                assert "plays differently" not in game.stderr(), game.stderr()
                assert replays(game) == [], "playing back keeps no new race"
        finally:
            os.unlink(path)


def test_r_on_the_title_lists_the_kept_races_and_plays_one():
    with h.XServer(W, H) as x:
        path = record_race(x)
        data = tempfile.mkdtemp(prefix="kiwi-replay-list-")
        try:
            ticks, _, _ = info(path)
            folder = os.path.join(data, "kiwi-derby", "replays")
            os.makedirs(folder)
            subprocess.run(["cp", path, os.path.join(folder, "20270101-120000-local.kdr")], check=True)
            with h.Game(x, capture_sound=False, env={"XDG_DATA_HOME": data}) as game:
                time.sleep(4.2)  # the intro
                title = x.screenshot()
                x.tap("r")
                time.sleep(0.5)
                listed = x.screenshot()
                differ = same_screens(title, listed)
                assert differ > 300, f"R showed no list ({differ} of 3600 points differ)"
                # The newest first: this session's own, just begun; the kept race under it.
                x.tap("s")
                x.tap("Return")
                x.key_down("Right")
                over = h.wait_for("the end of the replay", lambda: re.search(
                    r"the replay is over after (\d+) ticks", game.stderr()), timeout=30, what_else=game.stderr)
                x.key_up("Right")
                assert int(over.group(1)) == ticks
                time.sleep(0.3)
                x.tap("Return")  # back to the list
                time.sleep(0.5)
                assert same_screens(listed, x.screenshot()) < 2000, "not back at the list"
                x.tap("BackSpace")
                time.sleep(0.5)
                assert same_screens(title, x.screenshot()) < 2000, "BACKSPACE did not go back to the title"
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()
                assert "plays differently" not in game.stderr(), game.stderr()
        finally:
            os.unlink(path)
            subprocess.run(["rm", "-rf", data])


def test_a_replay_plays_at_the_players_volumes():
    with h.XServer(W, H) as x:
        path = record_race(x)
        config = tempfile.mkdtemp(prefix="kiwi-replay-quiet-")
        try:
            os.makedirs(os.path.join(config, "kiwi-derby"))
            with open(os.path.join(config, "kiwi-derby", "settings.cfg"), "w") as f:
                f.write("[sound]\nmusic_volume = 0\neffects_volume = 0\n")
            loudest = {}
            for what, env in (("as set", {}), ("silenced", {"XDG_CONFIG_HOME": config})):
                with h.Game(x, args=["--replay", path], env=env) as game:
                    h.wait_for("the end of the replay", lambda: "the replay is over" in game.stderr(), timeout=30,
                               what_else=game.stderr)
                    x.tap("Escape")
                    assert game.wait(5) == 0, game.stderr()
                    frames, _, _, _ = h.read_capture(game.sound_file)
                    loudest[what] = max((abs(v) for v in frames), default=0)
            # The music from the start (the replay opens in the race, the music under it), then nothing at all.
            assert loudest["as set"] > 1000 and loudest["silenced"] < 64, loudest
        finally:
            os.unlink(path)
            subprocess.run(["rm", "-rf", config])


def same_screens(a, b):
    """Pixels that differ between two screenshots, on a grid (the stars move: a few hundred always do)."""
    return sum(a.pixel(x, y) != b.pixel(x, y) for y in range(0, H, 8) for x in range(0, W, 8))


def test_a_killed_game_keeps_all_but_the_last_second():
    with h.XServer(W, H) as x, h.Game(x, capture_sound=False) as game:
        race_a_little(x, 2)
        files = h.wait_for("the replay file", lambda: replays(game))
        before, _, _ = info(files[0])
        since = time.monotonic()
        race_a_little_more = time.monotonic() + 3
        x.key_down("w")
        while time.monotonic() < race_a_little_more:
            time.sleep(0.05)
        killed_after = time.monotonic() - since
        game.kill()  # SIGKILL: no chance to write anything more
        ticks, as_recorded, text = info(files[0])
        assert as_recorded, text
        # At least the ticks up to a second before the kill (a few ticks of slack
        # for the moment the count before was read); no more than were run.
        assert ticks >= before + int(60 * killed_after) - 60 - 10, (before, killed_after, text)
        assert ticks <= before + 60 + int(60 * killed_after) + 10, (before, killed_after, text)


def test_bad_files_are_refused_before_the_screen_is_taken():
    with h.XServer(W, H) as x:
        good = record_race(x, seconds=1)
        scratch = tempfile.mkdtemp(prefix="kiwi-replay-bad-")
        try:
            with open(good, "rb") as f:
                data = f.read()
            version_at = 11
            n = data[10]
            cases = {
                "folder": (None, "a folder, not a replay file"),
                "fifo": (None, "not a regular file"),
                "empty.kdr": (b"", "not a Kiwi Derby replay"),
                "cut.kdr": (data[:20], "the replay's header is cut short"),
                "noise.kdr": (data[:35 + n] + bytes(range(84, 256)) * 4, "damaged at byte"),
                "other-version.kdr": (data[:version_at] + b"9" * n + data[version_at + n:],
                                      "recorded by Kiwi Derby " + "9" * n),
                "other-data.kdr": (data[:version_at + n] + bytes(8) + data[version_at + n + 8:],
                                   "recorded with other data files"),
            }
            for name, (content, message) in cases.items():
                path = os.path.join(scratch, name)
                if name == "folder":
                    os.mkdir(path)
                elif name == "fifo":
                    os.mkfifo(path)
                else:
                    with open(path, "wb") as f:
                        f.write(content)
                with h.Game(x, args=["--replay", path], capture_sound=False) as game:
                    assert game.wait(5) == 1, (name, game.stderr())
                    assert message in game.stderr() and path in game.stderr(), (name, game.stderr())
            # Cut short inside the race: it plays up to where it ends.
            cut = os.path.join(scratch, "short.kdr")
            with open(cut, "wb") as f:
                f.write(data[:len(data) - 5])
            with h.Game(x, args=["--replay", cut], capture_sound=False) as game:
                h.wait_for("the cut short note", lambda: "is cut short" in game.stderr())
                x.key_down("Right")
                over = h.wait_for("the end", lambda: re.search(r"over after (\d+) ticks", game.stderr()), timeout=20)
                x.key_up("Right")
                assert 0 < int(over.group(1)) < info(good)[0]
                x.tap("Escape")
                assert game.wait(5) == 0, game.stderr()
        finally:
            subprocess.run(["rm", "-rf", scratch])
            os.unlink(good)


def test_the_sync_test_runs_in_the_game_against_the_computer():
    with h.XServer(W, H) as x, h.Game(x, args=["--sync-test", "--computer", "red"], capture_sound=False) as game:
        race_a_little(x, 3)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        m = re.search(r"sync test: (\d+) ticks, each the same when run again", game.stderr())
        assert m and int(m.group(1)) > 300, game.stderr()
        # The race with the computer is kept too, saying who rode which horse.
        ticks, as_recorded, text = info(replays(game)[0])
        assert as_recorded and "blue: the keys, red: the computer at NORMAL" in text, text


def ride(xa, xb):
    """Both players steer a little, one after the other, once the race is on."""
    for x, k in ((xa, "s"), (xb, "Up"), (xa, "w"), (xb, "Down")):
        x.key_down(k)
        time.sleep(0.5)
        x.key_up(k)


def test_both_sides_of_a_network_match_keep_the_same_race():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with h.XServer(W, H) as xa, h.XServer(W, H) as xb, \
            h.Game(xa, args=["--host", str(port), "--no-port-mapping"], capture_sound=False) as host:
        h.wait_for("the host to wait", lambda: "waiting for the other player" in host.stderr())
        with h.Game(xb, args=["--join", f"127.0.0.1:{port}"], capture_sound=False) as joiner:
            for g in (host, joiner):
                h.wait_for("the match to start", lambda: "playing with the other player" in g.stderr(), timeout=15)
            time.sleep(4.2)
            xa.tap("Return")
            ride(xa, xb)
            xb.tap("Escape")
            assert joiner.wait(5) == 0, joiner.stderr()
            waits_again_then_ends(xa, host)
            files = [replays(g) for g in (host, joiner)]
            assert len(files[0]) == 1 and files[0][0].endswith("-host.kdr"), files
            assert len(files[1]) == 1 and files[1][0].endswith("-join.kdr"), files
            for f in (files[0][0], files[1][0]):
                ticks, as_recorded, text = info(f)
                assert ticks > 300 and as_recorded, text
            out = subprocess.run([TOOL, "compare", files[0][0], files[1][0]], stdout=subprocess.PIPE, text=True)
            assert out.returncode == 0 and "the two agree over" in out.stdout, out.stdout


def test_two_watch_a_network_match_live():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    watch = ["--watch", f"127.0.0.1:{port}"]
    with h.XServer(W, H) as xa, h.XServer(W, H) as xb, h.XServer(W, H) as xc, h.XServer(W, H) as xd, \
            h.Game(xa, args=["--host", str(port), "--no-port-mapping"], capture_sound=False) as host:
        h.wait_for("the host to wait", lambda: "waiting for the other player" in host.stderr())
        with h.Game(xb, args=["--join", f"127.0.0.1:{port}"], capture_sound=False) as joiner, \
                h.Game(xc, args=watch, capture_sound=False) as first:
            for g in (host, joiner):
                h.wait_for("the match to start", lambda: "playing with the other player" in g.stderr(), timeout=15)
            h.wait_for("one watching", lambda: "1 watching" in host.stderr())
            time.sleep(4.2)
            xa.tap("Return")
            ride(xa, xb)
            # A second comes late: it starts from the beginning and catches up.
            with h.Game(xd, args=watch, capture_sound=False) as second:
                h.wait_for("two watching", lambda: "2 watching" in host.stderr())
                time.sleep(1)
                corner = xa.screenshot()
                yellow = corner.count(W * 3 // 4, 0, W, H // 10, lambda p: p == (255, 255, 0))
                assert yellow > 10, "no count of the watchers on the host's screen"
                for x, k in ((xb, "Up"), (xa, "s")) * 3:
                    x.key_down(k)
                    time.sleep(0.4)
                    x.key_up(k)
                # The first leaves: the players go on.
                xc.tap("Escape")
                assert first.wait(5) == 0, first.stderr()
                h.wait_for("one watching again", lambda: host.stderr().count("1 watching") == 2)
                time.sleep(1)
                assert host.alive() and joiner.alive()
                xb.tap("Escape")
                assert joiner.wait(5) == 0, joiner.stderr()
                # The host waits for the next match; the kept one is over for its watchers.
                over = h.wait_for("the match's end on the second watcher", lambda: re.search(
                    r"the match is over after (\d+) ticks", second.stderr()), timeout=15)
                kept = replays(host)[0]
                ticks, as_recorded, text = info(kept)
                # The very race: every tick's hash as the host had it, to its last tick.
                assert "plays differently" not in second.stderr(), second.stderr()
                assert int(over.group(1)) == ticks, (over.group(0), text)
                xd.tap("Escape")
                assert second.wait(5) == 0, second.stderr()
                waits_again_then_ends(xa, host)
            # The players' round trip is what it was before anyone watched.
            before = int(re.search(r"playing with the other player \(round trip (\d+) ms", host.stderr()).group(1))
            after = int(re.search(r"bytes sent, round trip (\d+) ms", host.stderr()).group(1))
            assert after <= before + 20, host.stderr()
            assert "plays differently" not in first.stderr(), first.stderr()


def watcher_lags(xa, xw):
    """How far the watcher's screen (xw) runs behind the host's (xa): the host
    steers its horse three times from rest, and each time the moment the horse
    moves on the watcher's screen is taken against the moment it moves on the
    host's (each screen watched by a thread of its own, a shot a tenth of a
    second or so)."""
    import test_net as net
    import test_net_outages as outages
    blue, _ = net.horse_colours(xa.screenshot())
    if not all(outages.horse_shown(x, blue) for x in (xa, xw)):
        outages.into_view(xa, "s", blue, (xa, xw))

    def blue_y(x):
        return net.horse(x.screenshot(), blue)[1]

    lags = []
    for key in ("s", "w", "s"):
        # At rest on both screens, the watcher caught up.
        h.wait_for("blue at rest on both screens", lambda: abs(blue_y(xa) - blue_y(xw)) <= 2, timeout=8)
        rest = [blue_y(x) for x in (xa, xw)]
        moved = [None, None]
        start = time.monotonic()

        def watch(i, x):
            before = start
            while time.monotonic() - start < 5:
                taken = time.monotonic()
                if abs(blue_y(x) - rest[i]) > 6:
                    moved[i] = (before + taken) / 2 - start
                    return
                before = taken

        threads = [threading.Thread(target=watch, args=(i, x)) for i, x in enumerate((xa, xw))]
        xa.key_down(key)
        try:
            for t in threads:
                t.start()
            time.sleep(0.3)
        finally:
            xa.key_up(key)
        for t in threads:
            t.join()
        assert None not in moved, f"blue moved on the host's and the watcher's screens at {moved}"
        lags.append(moved[1] - moved[0])
        time.sleep(1.5)
    print(f"the watcher behind the host's screen by {[round(x, 2) for x in lags]} s", flush=True)
    return lags


def test_a_watcher_follows_closely_to_the_last_tick():
    """A watcher runs less than 1.5 s behind the host's screen: a key the host
    presses moves its horse on the watcher's screen within that of the host's
    own. The host ends the match with ESC (it hosts --once): the watcher is
    sent the match to its last kept tick before the stream closes."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with h.XServer(W, H) as xa, h.XServer(W, H) as xb, h.XServer(W, H) as xc, \
            h.Game(xa, args=["--host", str(port), "--no-port-mapping", "--once"], capture_sound=False) as host:
        h.wait_for("the host to wait", lambda: "waiting for the other player" in host.stderr())
        with h.Game(xb, args=["--join", f"127.0.0.1:{port}"], capture_sound=False) as joiner, \
                h.Game(xc, args=["--watch", f"127.0.0.1:{port}"], capture_sound=False) as watcher:
            for g in (host, joiner):
                h.wait_for("the match to start", lambda: "playing with the other player" in g.stderr(), timeout=15)
            h.wait_for("one watching", lambda: "1 watching" in host.stderr())
            time.sleep(4.2)
            xa.tap("Return")
            lags = watcher_lags(xa, xc)
            assert max(lags) <= 1.5, lags
            xa.tap("Escape")
            assert host.wait(10) == 0, host.stderr()
            over = h.wait_for("the match's end on the watcher", lambda: re.search(
                r"the match is over after (\d+) ticks", watcher.stderr()), timeout=15)
            ticks, as_recorded, text = info(replays(host)[0])
            assert "plays differently" not in watcher.stderr(), watcher.stderr()
            assert int(over.group(1)) == ticks, (over.group(0), text)
            xc.tap("Escape")
            assert watcher.wait(5) == 0, watcher.stderr()

if __name__ == "__main__":
    h.run(test_a_race_is_kept_and_plays_back_frame_for_frame,
          test_r_on_the_title_lists_the_kept_races_and_plays_one,
          test_a_replay_plays_at_the_players_volumes,
          test_a_killed_game_keeps_all_but_the_last_second,
          test_bad_files_are_refused_before_the_screen_is_taken,
          test_the_sync_test_runs_in_the_game_against_the_computer,
          test_both_sides_of_a_network_match_keep_the_same_race,
          test_two_watch_a_network_match_live, test_a_watcher_follows_closely_to_the_last_tick)
