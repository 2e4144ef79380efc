"""Two real games on two virtual X servers, raced over UDP on this machine
through a proxy that delays and drops packets as a slow link would."""
import atexit
import multiprocessing
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import harness as h
import pads

h.load_references()

ONE_WAY = 0.05  # a 100 ms round trip
LOSS = 0.05


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LossyProxy:
    """UDP between the joiner and the host: every datagram is held ONE_WAY
    seconds, and LOSS of them dropped, by a seeded sequence. Counts the bytes
    each way (with the 28 bytes of IP and UDP headers each datagram has).

    It runs in a process of its own: as a thread of the test it waited for
    Python's lock behind the test's own reading of screenshots, fell behind
    the 120 datagrams a second and held them back for seconds, which both
    games rightly took for a link gone silent."""

    WAYS = ("to host", "to joiner")

    def __init__(self, host_port, one_way=ONE_WAY, loss=LOSS, seed=16):
        self.host = ("127.0.0.1", host_port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.bind(("127.0.0.1", 0))
        self.loss, self.rng = loss, random.Random(seed)
        # Shared with the proxy's process: set and read here as plain attributes.
        mp = multiprocessing.get_context("fork")
        self._one_way = mp.Value("d", one_way, lock=False)
        self._cut_until = mp.Value("d", 0.0, lock=False)
        self._bytes = mp.Array("q", len(self.WAYS), lock=False)
        self._running = mp.Value("b", 1, lock=False)
        self._replay_rate = mp.Value("d", 0.0, lock=False)
        self.test = os.getpid()
        self.process = mp.Process(target=self.run, daemon=True)
        self.process.start()

    one_way = property(lambda self: self._one_way.value,
                       lambda self, v: setattr(self._one_way, "value", v))
    # time.monotonic() before which every datagram is dropped
    cut_until = property(lambda self: self._cut_until.value,
                         lambda self, v: setattr(self._cut_until, "value", v))

    # From when it is set, the joiner's latest datagram that carried an input
    # is sent to the host again this many times a second, as a sender that
    # captured it would: as it was and renumbered in turn.
    replay_rate = property(lambda self: self._replay_rate.value,
                           lambda self, v: setattr(self._replay_rate, "value", v))

    @property
    def bytes(self):
        return dict(zip(self.WAYS, self._bytes))

    def run(self):
        client = None
        queue = []  # (due, socket, address, bytes)
        latest = captured = None  # the joiner's latest datagram with an input; the one replayed
        replayed_at, replays = 0.0, 0
        # Ends with the test, also one killed outright.
        while self._running.value and os.getppid() == self.test:
            ready, _, _ = select.select([self.sock, self.upstream], [], [], 0.002)
            now = time.monotonic()
            cut_until = self._cut_until.value
            for s in ready:
                data, addr = s.recvfrom(65536)
                if s is self.sock:
                    client = addr
                    way, out, to = 0, self.upstream, self.host
                else:
                    way, out, to = 1, self.sock, client
                if way == 0 and carries_unreliable(data):
                    latest = data
                self._bytes[way] += len(data) + 28
                if now < cut_until:  # the link cut: nothing gets through either way
                    continue
                if to and self.rng.random() >= self.loss:
                    queue.append((now + self._one_way.value, out, to, data))
            rate = self._replay_rate.value
            if rate > 0 and (captured or latest):
                captured = captured or latest
                if now - replayed_at >= 1 / rate:
                    replays += 1
                    self.upstream.sendto(renumbered(captured, replays // 2) if replays % 2 == 0 else captured,
                                         self.host)
                    replayed_at = now
            due = [q for q in queue if q[0] <= now]
            queue = [q for q in queue if q[0] > now]
            for _, out, to, data in due:
                if now >= cut_until:  # what was on the line when it was cut is lost too
                    out.sendto(data, to)

    def close(self):
        self._running.value = 0
        self.process.join(2)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()
        self.sock.close()
        self.upstream.close()


# ENet's commands by number, with their sizes before the message a send carries.
ENET_COMMAND_SIZES = {1: 8, 2: 48, 3: 44, 4: 8, 5: 4, 6: 6, 7: 8, 8: 24, 9: 8, 10: 12, 11: 16, 12: 24}
ENET_SEND_UNRELIABLE = 7
ENVELOPE_HEAD, ENVELOPE_TAIL = 10, 16  # a keyed link's envelope round ENet's datagram


def enet_commands(data):
    """(command number, offset) of each command of an ENet datagram, in its
    envelope or not."""
    base = ENVELOPE_HEAD if data[:2] == b"\x4f\xfe" else 0
    end = len(data) - (ENVELOPE_TAIL if base else 0)
    if end - base < 2 or data[base] & 0x40:
        return []
    at, out = base + (4 if data[base] & 0x80 else 2), []
    while at + 4 <= end:
        command = data[at] & 0x0F
        size = ENET_COMMAND_SIZES.get(command)
        if size is None or at + size > end or command in (8, 12):  # fragments: the game sends none
            break
        if command in (6, 7, 9):
            size += struct.unpack_from("!H", data, at + size - 2)[0]
        out.append((command, at))
        at += size
    return out


def carries_unreliable(data):
    return any(c == ENET_SEND_UNRELIABLE for c, _ in enet_commands(data))


def renumbered(data, step):
    """The datagram with each unreliable send's sequence number moved on by
    step: what a sender that captured it can do, ENet's numbers being outside
    the game's keyed check, so that ENet takes the message as a new one."""
    out = bytearray(data)
    for command, at in enet_commands(data):
        if command == ENET_SEND_UNRELIABLE:
            seq = struct.unpack_from("!H", out, at + 4)[0]
            struct.pack_into("!H", out, at + 4, (seq + step) & 0xffff)
    return bytes(out)


def stderr_has(game, text):
    return lambda: text in game.stderr()


def horse_colours(shot):
    blue = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]}
    red = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3]}
    return blue - red, red - blue


def horse(shot, raw):
    cx, cy, n = shot.find(raw, step=1)
    assert n > 20, "horse not found on screen"
    return cx, cy, n


def box(shot, raw):
    """The bounding box of the pixels of the given colours."""
    xs, ys = [], []
    for y in range(shot.height):
        row = shot.row(y)
        hit = [x for x, v in enumerate(row) if v in raw]
        if hit:
            xs += (hit[0], hit[-1])
            ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if ys else None


def steer(x, name, seconds=0.3, settle=1.0):
    """Holds a key, then lets the horse's speed die away and the inputs be confirmed."""
    x.key_down(name)
    time.sleep(seconds)
    x.key_up(name)
    time.sleep(settle)


def message_alone(shot):
    """White text across the middle third, nothing at all above it."""
    w, ht = shot.width, shot.height
    return shot.count(0, ht // 3, w, ht * 2 // 3, lambda p: p == (255, 255, 255), step=2) > 300 and \
        shot.count(0, 0, w, ht // 3, lambda p: not h.is_black(p), step=2) == 0


KEYED_PEER = os.environ.get("KIWI_KEYED_PEER")


def keyed(port, *args):
    """The keyed peer's account of how its session ended (see keyed_peer.cpp)."""
    assert KEYED_PEER and os.path.exists(KEYED_PEER), f"keyed_peer not built (KIWI_KEYED_PEER={KEYED_PEER!r})"
    return subprocess.run([KEYED_PEER, "127.0.0.1", str(port), *args], cwd=h.ASSETS, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=30).stdout.strip()


def player_id(env):
    """The player id a login's games greet with, in hex, from its runtime folder."""
    with open(os.path.join(env["XDG_RUNTIME_DIR"], "kiwi-derby", "player-id"), "rb") as f:
        return f"{int.from_bytes(f.read(), 'little'):x}"


def white_count(shot):
    """The white text's pixels on a screen of messages."""
    return shot.count(0, 0, shot.width, shot.height, lambda p: p == (255, 255, 255), step=2)


def start_pair(xa, xb, assets_b=None, joiner_env=None, joiner_files=None, host_args=(), host_env=None, **link):
    port = free_udp_port()
    host = h.Game(xa, args=["--host", str(port), "--no-port-mapping", *host_args], env=host_env)
    h.wait_for("the host to wait", stderr_has(host, f"waiting for the other player on UDP port {port}"))
    # ... and on its screen: white text across the middle.
    h.wait_for("the waiting message on the host's screen", lambda: message_alone(xa.screenshot()))
    # Noise at the host's port first (any program can send it some): it goes on
    # waiting. The second byte is never 0xff, so no datagram can pass for a
    # request to connect (peer number 0xfff) and take the one place there is.
    rng = random.Random(7)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as noise:
        for _ in range(3000):
            data = bytearray(rng.getrandbits(8) for _ in range(rng.randrange(0, 300)))
            if len(data) > 1:
                data[1] = rng.randrange(0, 255)
            noise.sendto(bytes(data), ("127.0.0.1", port))
    time.sleep(0.3)
    assert host.alive(), host.stderr()
    proxy = LossyProxy(port, **link)
    joiner = h.Game(xb, cwd=assets_b, args=["--join", f"127.0.0.1:{proxy.port}"], env=joiner_env,
                    home_files=joiner_files)
    return host, joiner, proxy


def runtime_dir():
    """A session's own XDG_RUNTIME_DIR (made for this user alone, as the
    system makes one), where a joiner keeps its match's return secret: kept
    across a killed game, so the same player started again can come back."""
    path = tempfile.mkdtemp(prefix="kiwi-e2e-run-")
    atexit.register(shutil.rmtree, path, True)
    return {"XDG_RUNTIME_DIR": path}


def return_files(env):
    """The return secrets a joiner keeps, by name, with their modes (the player id beside them left out)."""
    folder = os.path.join(env["XDG_RUNTIME_DIR"], "kiwi-derby")
    return {name: os.stat(os.path.join(folder, name)).st_mode & 0o777
            for name in (os.listdir(folder) if os.path.isdir(folder) else []) if name.startswith("return-")}


def waits_again_then_ends(xa, host, matches=1):
    """A host waits again after each match it loses the joiner of; ESC then ends it, status 0."""
    h.wait_for("the host to wait again", lambda: host.stderr().count("waiting for the other player again") >= matches,
               timeout=15, what_else=host.stderr)
    assert host.alive(), host.stderr()
    xa.tap("Escape")
    assert host.wait(10) == 0, host.stderr()


def start_race(xa, xb, host, joiner):
    """Once both have met: ENTER on the host at the prompt, and the race on both screens."""
    for g in (host, joiner):
        h.wait_for("the race to be set up", stderr_has(g, "playing with the other player"), timeout=15)
    for x in (xa, xb):
        h.wait_for("the prompt on both screens", lambda: h.prompt_shown(x.screenshot()), timeout=15)
    xa.tap("Return")
    for x in (xa, xb):
        h.wait_for("the race on both screens", lambda: h.logo_share(x.screenshot()) < 0.1)


def test_race_over_a_slow_lossy_link():
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = start_pair(xa, xb)
        try:
            start_race(xa, xb, host, joiner)
            blue, red = horse_colours(xa.screenshot())
            time.sleep(1.0)

            def both(raw):
                return horse(xa.screenshot(), raw), horse(xb.screenshot(), raw)

            (_, blue_top, _), (_, blue_top_b, _) = both(blue)
            (_, red_bottom, _), (_, red_bottom_b, _) = both(red)
            bytes_before, t_before = dict(proxy.bytes), time.monotonic()

            # The host's keys, either layout, steer blue on both screens.
            steer(xa, "s")
            (_, ya, _), (_, yb, _) = both(blue)
            assert ya > blue_top + 20 and yb > blue_top_b + 20, f"S on the host: {blue_top} -> {ya}, {yb}"
            steer(xa, "Up")
            (_, ya2, _), (_, yb2, _) = both(blue)
            assert ya2 < ya - 20 and yb2 < yb - 20, f"Up on the host: {ya} -> {ya2}, {yb2}"
            (_, ra, _), (_, rb, _) = both(red)
            assert abs(ra - red_bottom) < 5 and abs(rb - red_bottom_b) < 5, "the host's keys moved red"

            # The joiner's Up, then its W, steer red on both screens.
            steer(xb, "Up")
            (_, ra, _), (_, rb, _) = both(red)
            assert ra < red_bottom - 20 and rb < red_bottom_b - 20, f"Up on the joiner: {red_bottom} -> {ra}, {rb}"
            steer(xb, "s")
            (_, ra2, _), (_, rb2, _) = both(red)
            assert ra2 > ra + 20 and rb2 > rb + 20, f"S on the joiner: {ra} -> {ra2}, {rb2}"
            seconds = time.monotonic() - t_before

            # Confirmed, both screens show each horse in the same place, to the
            # pixel. A kiwi flying over a horse hides part of it for a moment,
            # so a few pairs of screenshots are allowed for one without.
            for raw in (blue, red):
                pairs = []
                for _ in range(6):
                    pair = (box(xa.screenshot(), raw), box(xb.screenshot(), raw))
                    pairs.append(pair)
                    if pair[0] == pair[1]:
                        break
                assert pairs[-1][0] == pairs[-1][1], f"the horse's box differs between the screens: {pairs}"

            for way in proxy.bytes:
                rate = (proxy.bytes[way] - bytes_before[way]) / seconds
                print(f"{way}: {rate:.0f} bytes/s with IP and UDP headers", flush=True)
                assert rate < 10000, f"{way}: {rate:.0f} bytes/s"

            # ESC on the joiner ends it there; the host says why, on screen
            # (text alone on black) and on stderr, and waits for the next match.
            xb.tap("Escape")
            assert joiner.wait(5) == 0, joiner.stderr()
            h.wait_for("the message on the host's screen", lambda: message_alone(xa.screenshot()))
            waits_again_then_ends(xa, host)
            assert "the other player left" in host.stderr()

            # Both played their real sounds: the intro, a gap, then the title
            # music (ticks run again have only silence to play).
            for g in (host, joiner):
                frames, rate, _, _ = h.read_capture(g.sound_file)
                intro = h.loud_from(frames, rate)
                assert intro is not None, "nothing was heard"
                quiet = next((i for i in range(int(intro * rate), len(frames), rate // 20)
                              if max(abs(v) for v in frames[i:i + rate // 5] or [0]) < 300), None)
                assert quiet is not None and h.loud_from(frames[quiet:], rate) is not None, "no title music"
        finally:
            proxy.close()
            host.close()
            joiner.close()


def settings_folder(text):
    """An XDG_CONFIG_HOME of the test's own with this settings file."""
    home = tempfile.mkdtemp(prefix="kiwi-e2e-config-")
    atexit.register(shutil.rmtree, home, True)
    os.makedirs(os.path.join(home, "kiwi-derby"))
    with open(os.path.join(home, "kiwi-derby", "settings.cfg"), "w") as f:
        f.write(text)
    return {"XDG_CONFIG_HOME": home}


def test_the_hosts_match_holds_on_both_screens():
    """The host set FIRST TO 3 and the joiner FIRST TO 5: both play the host's
    match, say so, and show its score in the corner while the race runs."""
    font = os.path.join(h.ASSETS, "sFont.pcx")
    glyphs = h.font_glyphs(font)
    score = "BLUE 0  RED 0"
    width, height = sum(len(glyphs[ord(c) - 32][0]) for c in score), len(glyphs[0])
    corner = (1920 - 16 - width, 1080 - 16 - height)
    with h.XServer(1280, 720) as xa, h.XServer(1280, 720) as xb:
        host, joiner, proxy = start_pair(xa, xb, host_env=settings_folder("[race]\nmatch = first_to_3\n"),
                                         joiner_env=settings_folder("[race]\nmatch = first_to_5\n"), loss=0.0)
        try:
            start_race(xa, xb, host, joiner)
            for g in (host, joiner):
                assert "the match is the host's: the first to 3 wins takes it" in g.stderr(), g.stderr()
            for x in (xa, xb):
                h.wait_for("the match's score in the corner",
                           lambda: h.text_share(x.screenshot(), font, score, *corner, (220, 220, 220)) > 0.97)
            xb.tap("Escape")
            assert joiner.wait(5) == 0, joiner.stderr()
            waits_again_then_ends(xa, host)
        finally:
            proxy.close()
            host.close()
            joiner.close()


def test_the_joiners_pad_starts_and_steers_red():
    """The joiner's first pad (at one keyboard it would steer blue) steers the
    joiner's own horse; its button starts the race; ESC on the host ends both."""
    if not pads.SHIM or not os.path.exists(pads.SHIM):
        raise AssertionError(f"js_shim not built (KIWI_JS_SHIM={pads.SHIM!r})")
    folder = tempfile.mkdtemp(prefix="kiwi-net-pad-")
    pad = pads.Pad(os.path.join(folder, "js0"))
    config = f"[joystick]\njoystick_device_0 = {pad.path}\n"
    try:
        with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
            host, joiner, proxy = start_pair(xa, xb, joiner_env={"LD_PRELOAD": pads.SHIM},
                                             joiner_files={"allegro.cfg": config})
            try:
                for x in (xa, xb):
                    h.wait_for("the prompt on both screens", lambda: h.prompt_shown(x.screenshot()), timeout=15)
                pad.press(0)
                for x in (xa, xb):
                    h.wait_for("the race on both screens", lambda: h.logo_share(x.screenshot()) < 0.1)
                blue, red = horse_colours(xa.screenshot())
                time.sleep(1.0)
                before = [horse(x.screenshot(), red)[1] for x in (xa, xb)]
                blue_before = horse(xa.screenshot(), blue)[1]
                pad.lean(1, -32767, settle=1.0)  # left stick up
                after = [horse(x.screenshot(), red)[1] for x in (xa, xb)]
                assert all(a < b - 20 for a, b in zip(after, before)), f"the pad: red {before} -> {after}"
                assert abs(horse(xa.screenshot(), blue)[1] - blue_before) < 5, "the joiner's pad moved blue"
                xa.tap("Escape")
                assert host.wait(5) == 0, host.stderr()
                assert joiner.wait(10) == 0, joiner.stderr()
                assert "the other player left" in joiner.stderr()
            finally:
                proxy.close()
                host.close()
                joiner.close()
    finally:
        pad.pull()
        shutil.rmtree(folder, ignore_errors=True)


def test_other_assets_are_refused():
    other = tempfile.mkdtemp(prefix="kiwi-assets-")
    try:
        for name in os.listdir(h.ASSETS):
            shutil.copy(os.path.join(h.ASSETS, name), other)
        # One byte of a sound changed: still a good file, no longer the same one.
        path = os.path.join(other, "sndKiwi.wav")
        with open(path, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            b = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([b[0] ^ 1]))
        with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
            host, joiner, proxy = start_pair(xa, xb, assets_b=other)
            try:
                # The joiner leaves with the reason; the host says it and goes on waiting.
                assert joiner.wait(15) == 1, joiner.stderr()
                for g in (host, joiner):
                    h.wait_for("the refusal", stderr_has(g, "refused: the other player's data files differ"))
                    assert "playing with" not in g.stderr()
                assert host.alive(), host.stderr()
                xa.tap("Escape")
                assert host.wait(5) == 0, host.stderr()
            finally:
                proxy.close()
                host.close()
                joiner.close()
    finally:
        shutil.rmtree(other, ignore_errors=True)


def yellow_in_corner(shot):
    """The link's figures: yellow text in the top-right corner."""
    w, ht = shot.width, shot.height
    return shot.count(w - w // 4, 0, w, ht // 6, lambda p: p[0] > 200 and p[1] > 200 and p[2] < 80, step=1)


def test_the_delay_follows_a_link_that_grows():
    """50 ms round trip growing to 400 ms mid-race: the input delay follows,
    a tick at a time, and no correction runs 8 ticks or more. F3 shows the
    link's figures on one screen only."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = start_pair(xa, xb, one_way=0.025, loss=0.0)
        try:
            start_race(xa, xb, host, joiner)
            assert "input delay 0" in host.stderr(), host.stderr()
            xa.tap("F3")
            h.wait_for("the figures on the host's screen", lambda: yellow_in_corner(xa.screenshot()) > 20)
            assert yellow_in_corner(xb.screenshot()) == 0
            # Ten seconds of growing round trip, both steering all the while.
            start = time.monotonic()
            keys = ["w", "s", "Up", "Down"]
            i = 0
            while time.monotonic() - start < 16:
                share = min(1.0, (time.monotonic() - start) / 10)
                proxy.one_way = 0.025 + share * 0.175
                for x in (xa, xb):
                    x.tap(keys[i % 4], hold=0.05)
                i += 1
                time.sleep(0.1)
            xa.tap("F3")
            h.wait_for("the figures gone", lambda: yellow_in_corner(xa.screenshot()) == 0)
            xb.tap("Escape")
            assert joiner.wait(10) == 0, joiner.stderr()
            waits_again_then_ends(xa, host)
            for g in (host, joiner):
                err = g.stderr()
                delays = [int(d) for d in re.findall(r"input delay now (\d+)", err)]
                assert delays and delays[-1] >= 5, err
                steps = [b - a for a, b in zip([0] + delays, delays)]
                assert all(abs(s) == 1 for s in steps), delays
                longest = int(re.search(r"corrections \(longest (\d+) ticks\)", err).group(1))
                print(f"delays {delays}, longest correction {longest} ticks", flush=True)
                assert longest < 8, err
        finally:
            proxy.close()
            host.close()
            joiner.close()


def a_joiner_killed_mid_race(xa, xb, run):
    """A race on, its joiner killed: the host waits again, holding the match."""
    host, joiner, proxy = start_pair(xa, xb, host_args=["--link-timeout", "3"], joiner_env=run, loss=0.0)
    try:
        for g in (host, joiner):
            h.wait_for("the race to be set up", stderr_has(g, "playing with the other player"))
        h.wait_for("the prompt", lambda: h.prompt_shown(xb.screenshot()), timeout=15)
        xb.tap("Return")
        h.wait_for("the race on the host's screen", lambda: h.logo_share(xa.screenshot()) < 0.1)
        joiner.kill()
        h.wait_for("the host to wait again", stderr_has(host, "waiting for the other player again"),
                   timeout=15, what_else=host.stderr)
        err = host.stderr()
        assert "the connection to the other player was lost" in err, err
        assert "BLUE 0 RED 0 kept for that player, the match held for it until 60 s after its last packet" in err, err
        assert host.alive()
        # The killed game left its match's return secret, for this user alone.
        assert list(return_files(run).values()) == [0o600], return_files(run)
        h.wait_for("the waiting screen again", lambda: message_alone(xa.screenshot()), timeout=10)
        # ...with the score it keeps for the player who may come back.
        h.wait_for("the kept score on the waiting screen", lambda: h.message_line_shown(
            xa.screenshot(), "SCORE KEPT FOR THE LAST PLAYER: BLUE 0  RED 0"), timeout=5)
        return host, joiner, proxy
    except BaseException:
        proxy.close()
        host.close()
        joiner.close()
        raise


def test_the_host_stays_for_the_evening():
    """A joiner killed mid-race is a lost link; the host says so and waits
    again on the same port, holding the match; the same player comes back and
    the match goes on where it stood, the score kept; after its farewell the
    host waits once more."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        run = runtime_dir()
        host, joiner, proxy = a_joiner_killed_mid_race(xa, xb, run)
        try:
            # The same player, back through the same port: the race goes on, on both screens.
            with h.Game(xb, args=["--join", f"127.0.0.1:{proxy.port}"], env=run) as again:
                for g in (host, again):
                    h.wait_for("the match to go on", stderr_has(g, "the match goes on where it stood"), timeout=15,
                               what_else=g.stderr)
                for x in (xa, xb):
                    h.wait_for("the race on both screens", lambda: h.logo_share(x.screenshot()) < 0.1)
                xb.tap("Escape")
                assert again.wait(10) == 0, again.stderr()
            assert return_files(run) == {}, "the joiner's farewell forgets the secret"
            waits_again_then_ends(xa, host, matches=2)
            assert "the other player left" in host.stderr()
            # One kept race across the wait, playing back as it was raced.
            import test_replay as replay
            kept = replay.replays(host)
            assert len(kept) == 1, kept
            ticks, as_recorded, text = replay.info(kept[0])
            went_on = int(re.search(r"the match goes on where it stood at tick (\d+)", host.stderr()).group(1))
            assert as_recorded and ticks > went_on, text
        finally:
            proxy.close()
            host.close()
            joiner.close()


def test_the_held_match_is_its_players_alone():
    """A match held for a killed joiner: a game with that player's id and no
    secret, or a wrong one, is told the host is busy; another player races a
    match of its own meanwhile, which leaves the hold as it was; the player
    itself, back with its secret within the minute, gets its match back."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        run = runtime_dir()
        host, joiner, proxy = a_joiner_killed_mid_race(xa, xb, run)
        try:
            folder = os.path.join(run["XDG_RUNTIME_DIR"], "kiwi-derby")
            (name,) = return_files(run)
            secret_file = os.path.join(folder, name)
            with open(secret_file, "rb") as f:
                secret = f.read()
            wrong = bytes([secret[0] ^ 1]) + secret[1:]
            for what, kept in (("no secret", None), ("a wrong secret", wrong)):
                if os.path.exists(secret_file):
                    os.unlink(secret_file)
                if kept:
                    fd = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                    os.write(fd, kept)
                    os.close(fd)
                turned = host.stderr().count("turned away: the held match's player id")
                with h.Game(xb, args=["--join", f"127.0.0.1:{proxy.port}"], env=run) as same_id:
                    assert same_id.wait(15) == 1, (what, same_id.stderr())
                    assert "a race is already on at that host" in same_id.stderr(), (what, same_id.stderr())
                h.wait_for("the host to turn it away", lambda: host.stderr().count(
                    "turned away: the held match's player id") > turned, timeout=10, what_else=host.stderr)
                assert "the match goes on" not in host.stderr(), (what, host.stderr())
            for extra in ((), ("forged",)):
                assert keyed(proxy.port, "impostor", player_id(run), *extra) == "busy", extra
            h.wait_for("the host to turn them away", lambda: host.stderr().count(
                "turned away: the held match's player id") == 4, timeout=10, what_else=host.stderr)
            # Another player (another login: its own id) races a match of its own and leaves.
            with h.Game(xb, args=["--join", f"127.0.0.1:{proxy.port}"], env=runtime_dir()) as other:
                for g in (host, other):
                    h.wait_for("the match to start", lambda: g.stderr().count("playing with the other player") >=
                               (2 if g is host else 1), timeout=15, what_else=g.stderr)
                h.wait_for("the prompt on the joiner's screen", lambda: h.prompt_shown(xb.screenshot()), timeout=15)
                xb.tap("Escape")
                assert other.wait(10) == 0, other.stderr()
            h.wait_for("the host to wait again", lambda: host.stderr().count("waiting for the other player again") >= 2,
                       timeout=15, what_else=host.stderr)
            # The host tells why the match ended for a while before it serves the port again.
            told = white_count(xa.screenshot())
            h.wait_for("the waiting screen again", lambda: abs(white_count(xa.screenshot()) - told) > told // 5,
                       timeout=10)
            assert "the match goes on" not in host.stderr(), host.stderr()
            # The player, its secret back, within the minute.
            os.unlink(secret_file)
            fd = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.write(fd, secret)
            os.close(fd)
            with h.Game(xb, args=["--join", f"127.0.0.1:{proxy.port}"], env=run) as again:
                for g in (host, again):
                    h.wait_for("the match to go on", stderr_has(g, "the match goes on where it stood"), timeout=15,
                               what_else=g.stderr)
                xb.tap("Escape")
                assert again.wait(10) == 0, again.stderr()
            waits_again_then_ends(xa, host, matches=3)
        finally:
            proxy.close()
            host.close()
            joiner.close()


def heights(xa, xb, raw):
    """A horse's height on both screens, the two shots taken at once."""
    shots = [None, None]

    def take(i, x):
        shots[i] = x.screenshot()

    threads = [threading.Thread(target=take, args=(i, x)) for i, x in enumerate((xa, xb))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return [horse(shot, raw)[1] for shot in shots]


def test_a_killed_joiner_comes_back_to_the_same_match():
    """SIGKILL of the joiner mid-race, the horses away from their start; the
    same joiner started again at once: the host takes it back, the match goes
    on from where both last agreed (the horses where they were, the score
    kept), the two screens the same within a second. A second joiner
    meanwhile is told the host is busy and the race goes on; after the
    joiner's farewell the host waits again."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        run = runtime_dir()
        host, joiner, proxy = start_pair(xa, xb, joiner_env=run, loss=0.0)
        try:
            start_race(xa, xb, host, joiner)
            blue, red = horse_colours(xa.screenshot())
            time.sleep(1.0)
            start = {"blue": heights(xa, xb, blue), "red": heights(xa, xb, red)}
            steer(xa, "s")
            steer(xb, "Up")
            before = {"blue": heights(xa, xb, blue), "red": heights(xa, xb, red)}
            assert before["blue"][0] > start["blue"][0] + 20 and before["red"][0] < start["red"][0] - 20, (start, before)
            joiner.kill()
            h.wait_for("the host's notice", stderr_has(host, "nothing from the other player for"), timeout=5)

            again = h.Game(xb, args=["--join", f"127.0.0.1:{proxy.port}"], env=run)
            try:
                h.wait_for("the host to take it back", stderr_has(host, "the other player is back on a new connection"),
                           timeout=20, what_else=host.stderr)
                print(f"taken back {again.elapsed():.2f} s after the game was started again", flush=True)
                for g in (again, host):
                    h.wait_for("the match to go on", stderr_has(g, "the match goes on where it stood"), timeout=10,
                               what_else=lambda: again.stderr() + host.stderr())
                went_on = time.monotonic()
                tick = int(re.search(r"the match goes on from tick (\d+)", host.stderr()).group(1))
                for g in (host, again):
                    line = re.search(r"the match goes on where it stood at tick (\d+) \(BLUE (\d+) RED (\d+)\)",
                                     g.stderr())
                    assert line and int(line.group(1)) == tick, g.stderr()
                    assert (line.group(2), line.group(3)) == ("0", "0"), line.group(0)
                # Both screens show each horse at the same height as the other, and where it was before the kill.
                agreed = None
                while agreed is None and time.monotonic() - went_on < 5:
                    now = {"blue": heights(xa, xb, blue), "red": heights(xa, xb, red)}
                    if all(abs(a - b) <= 1 for a, b in now.values()):
                        agreed = time.monotonic() - went_on
                print(f"the screens agreed {agreed} s after the match went on at tick {tick}", flush=True)
                assert agreed is not None and agreed <= 1.0, now
                for name in now:
                    assert abs(now[name][0] - before[name][0]) <= 4, (name, before, now)

                # A second joiner while the race is on: told so, the race undisturbed.
                with h.XServer(640, 360) as xc, \
                        h.Game(xc, args=["--join", f"127.0.0.1:{proxy.host[1]}"], capture_sound=False) as second:
                    assert second.wait(15) == 1, second.stderr()
                    print(f"the second joiner was told after {second.elapsed():.2f} s", flush=True)
                    assert "a race is already on at that host" in second.stderr(), second.stderr()
                ys = heights(xa, xb, red)
                steer(xb, "Down")
                after = heights(xa, xb, red)
                assert all(b > a + 20 for a, b in zip(ys, after)), (ys, after)
                assert host.stderr().count("the other player is back") == 1

                xb.tap("Escape")
                assert again.wait(10) == 0, again.stderr()
                waits_again_then_ends(xa, host)
                assert "the other player left" in host.stderr()
                # The host's kept race is the one match across the return, and
                # plays back as it was raced; the game that came back keeps none.
                import test_replay as replay
                kept = replay.replays(host)
                assert len(kept) == 1, kept
                ticks, as_recorded, text = replay.info(kept[0])
                # Past the return by the second of racing the test saw after it
                # (not by a fixed span: two loaded cores raced fewer ticks in
                # the same seconds).
                assert as_recorded and ticks > tick + 60, text
                assert replay.replays(again) == [], again.stderr()
            finally:
                again.close()
        finally:
            proxy.close()
            host.close()
            joiner.close()


def test_an_impostor_mid_race_leaves_the_race_as_it_was():
    """The joiner's game frozen mid-race (as a wireless hiccup leaves it
    silent); meanwhile a game with its player id and no return secret, then
    one with a wrong secret, greets the host: each is told the host is busy,
    and once the joiner's link is back the race goes on with it, red still
    steered from its screen."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        run = runtime_dir()
        host, joiner, proxy = start_pair(xa, xb, joiner_env=run, loss=0.0)
        try:
            start_race(xa, xb, host, joiner)
            blue, red = horse_colours(xa.screenshot())
            (name,) = return_files(run)
            secret_file = os.path.join(run["XDG_RUNTIME_DIR"], "kiwi-derby", name)
            with open(secret_file, "rb") as f:
                secret = f.read()
            joiner.proc.send_signal(signal.SIGSTOP)
            try:
                h.wait_for("the host's notice", stderr_has(host, "nothing from the other player for"), timeout=5)
                for what, kept in (("no secret", None), ("a wrong secret", bytes([secret[0] ^ 1]) + secret[1:])):
                    if os.path.exists(secret_file):
                        os.unlink(secret_file)
                    if kept:
                        fd = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                        os.write(fd, kept)
                        os.close(fd)
                    with h.XServer(640, 360) as xc, \
                            h.Game(xc, args=["--join", f"127.0.0.1:{proxy.host[1]}"], env=run,
                                   capture_sound=False) as impostor:
                        assert impostor.wait(15) == 1, (what, impostor.stderr())
                        assert "a race is already on at that host" in impostor.stderr(), (what, impostor.stderr())
                # The keyed peer with that id, no secret and a made-up one.
                for extra in ((), ("forged",)):
                    assert keyed(proxy.host[1], "impostor", player_id(run), *extra) == "busy", extra
                h.wait_for("all let go", lambda: host.stderr().count(
                    "a newcomer with the other player's id was let go") == 4, timeout=10, what_else=host.stderr)
                assert "the other player is back on a new connection" not in host.stderr(), host.stderr()
                os.unlink(secret_file)
                fd = os.open(secret_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                os.write(fd, secret)
                os.close(fd)
            finally:
                joiner.proc.send_signal(signal.SIGCONT)
            h.wait_for("the link back", stderr_has(host, "the other player's connection is back"), timeout=10,
                       what_else=host.stderr)
            ys = heights(xa, xb, red)
            steer(xb, "Up")
            after = heights(xa, xb, red)
            assert all(b < a - 20 for a, b in zip(ys, after)), (ys, after)
            assert joiner.alive() and host.alive()
            xb.tap("Escape")
            assert joiner.wait(10) == 0, joiner.stderr()
            waits_again_then_ends(xa, host)
            assert "the other player left" in host.stderr()
        finally:
            proxy.close()
            host.close()
            joiner.close()


def test_nobody_to_join():
    with h.XServer(640, 360) as x:
        with h.Game(x, args=["--join", f"127.0.0.1:{free_udp_port()}"]) as g:
            assert g.wait(15) == 1, g.stderr()
            assert "cannot reach 127.0.0.1:" in g.stderr(), g.stderr()


if __name__ == "__main__":
    h.run(test_race_over_a_slow_lossy_link, test_the_hosts_match_holds_on_both_screens,
          test_the_joiners_pad_starts_and_steers_red,
          test_other_assets_are_refused, test_the_delay_follows_a_link_that_grows, test_the_host_stays_for_the_evening,
          test_the_held_match_is_its_players_alone, test_a_killed_joiner_comes_back_to_the_same_match,
          test_an_impostor_mid_race_leaves_the_race_as_it_was, test_nobody_to_join)
