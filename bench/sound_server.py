#!/usr/bin/env python3
"""How late a kiwi's chirp reaches the sound server's output, and the
underruns over a loaded race, through PipeWire and PulseAudio as the tests
start them (tests/e2e/sound_servers.py).

The game runs with the computer riding red into the kiwis, BUSY busy processes
beside it in its own session, for SECONDS of a race. bench/sound_probe.c,
preloaded, notes the moment each sound is started (the touch's tick) and
every underrun ALSA reports. The server's null sink is recorded from its
monitor; the recording's growth is watched, so the moment a frame reached the
file is known to a few milliseconds. A chirp's latency is from its
play_sample to the moment its first loud frame was in the recording: the
recorder's own buffering (one quantum, about 20 ms) is in the figure. The
title music is replaced by silence in a copy of the assets, so that each
chirp starts from quiet.

    bench/sound_server.py BUILD_DIR [SECONDS] [BUSY] [FRAMESxPERIODS|-] [PipeWire|PulseAudio]
BUILD_DIR is a build configured with -DKIWI_BENCH=ON (for sound_probe);
FRAMESxPERIODS, a sound buffer given as a player's allegro.cfg would
(544x2), in place of the game's own choice."""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
busy = int(sys.argv[3]) if len(sys.argv) > 3 else 8
buffer = sys.argv[4].split("x") if len(sys.argv) > 4 and sys.argv[4] != "-" else None
only = sys.argv[5] if len(sys.argv) > 5 else None
os.environ.setdefault("KIWI_GAME", os.path.join(build, "kiwi-derby"))
os.environ.setdefault("KIWI_ASSETS", os.path.join(here, "..", "assets"))
os.environ.setdefault("KIWI_BUILD", build)
import harness as h  # noqa: E402
import sound_servers as s  # noqa: E402

PROBE = os.path.join(build, "bench", "libsound_probe.so")


def quiet_assets():
    """The assets with the title music silent (the same length and format)."""
    folder = tempfile.mkdtemp(prefix="kiwi-bench-assets-")
    for name in os.listdir(h.ASSETS):
        shutil.copy(os.path.join(h.ASSETS, name), folder)
    path = os.path.join(folder, "sndTitleMusic.wav")
    with wave.open(path) as w:
        params, n = w.getparams(), w.getnframes()
    with wave.open(path, "wb") as w:
        w.setparams(params)
        w.writeframes(bytes(n * params.sampwidth * params.nchannels))
    return folder


def kiwi_frames():
    with wave.open(os.path.join(h.ASSETS, "sndKiwi.wav")) as w:
        return w.getnframes()


def measure(kind, assets):
    log = tempfile.mktemp(prefix="kiwi-probe-")
    loads = []
    with kind() as server:
        server.start()
        with h.XServer(1280, 720) as x:
            env = dict(server.game_env(), LD_PRELOAD=PROBE, SOUND_PROBE_LOG=log)
            home = {".asoundrc": server.asoundrc()}
            if buffer:
                home["allegro.cfg"] = "[sound]\nalsa_fragsize = %s\nalsa_numfrags = %s\n" % tuple(buffer)
            with h.Game(x, cwd=assets, capture_sound=False, args=["--computer", "red"],
                        home_files=home, env=env) as g:
                h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot(), assets), timeout=30)
                loads = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy)]
                x.tap("Return")
                race_from = time.monotonic()
                growth = []  # (when, frames in the recording)
                with open(server.recording, "rb") as f:
                    data_at = f.read(4096).find(b"data") + 8
                while time.monotonic() < race_from + seconds:
                    size = os.path.getsize(server.recording)
                    growth.append((time.monotonic(), max(0, size - data_at) // 4))
                    time.sleep(0.002)
                for p in loads:
                    p.kill()
                    p.wait()
                x.tap("Escape")
                g.wait(10)
                said = g.stderr()
        frames, rate = server.levels()
    with open(log) as f:
        lines = [l.split() for l in f]
    os.unlink(log)
    chirp_len = kiwi_frames()
    plays = [float(l[1]) for l in lines if l[0] == "play" and int(l[2]) == chirp_len
             and race_from <= float(l[1]) <= race_from + seconds - 1]
    underruns = [float(l[1]) for l in lines if l[0] == "underrun"]
    in_race = [t for t in underruns if race_from <= t <= race_from + seconds]

    def frames_by(t):  # frames in the file at time t
        best = 0
        for when, n in growth:
            if when > t:
                break
            best = n
        return best

    def written_at(frame):
        return next((when for when, n in growth if n > frame), None)

    latencies = []
    for i, p in enumerate(plays):
        if i and p - plays[i - 1] < 0.5:
            continue  # still the last chirp's sound
        start = frames_by(p - 0.05)
        if max((abs(v) for v in frames[max(0, start - rate // 50):start]), default=0) > 300:
            continue  # not quiet before it
        onset = next((j for j in range(start, min(len(frames), start + rate // 2))
                      if abs(frames[j]) > 600), None)
        if onset is None:
            continue
        when = written_at(onset)
        if when is not None:
            latencies.append((when - p) * 1000)
    return dict(chirps=len(plays), measured=len(latencies), latencies=latencies,
                underruns=len(in_race), startup_underruns=len(underruns) - len(in_race), said=said)


def main():
    if not os.path.exists(PROBE):
        sys.exit(f"sound_server.py: {PROBE} is missing (build with -DKIWI_BENCH=ON)")
    found, missing = s.available()
    for reason in missing:
        print(reason)
    assets = quiet_assets()
    try:
        for kind in found:
            if only and kind.name != only:
                continue
            r = measure(kind, assets)
            lat = sorted(r["latencies"])
            figures = (f"median {statistics.median(lat):.0f} ms, min {lat[0]:.0f}, max {lat[-1]:.0f}"
                       if lat else "none measured")
            label = "x".join(buffer) if buffer else "the game's"
            print(f"{kind.name}, buffer {label}: {r['chirps']} chirps in {seconds:.0f} s beside {busy} busy processes, "
                  f"{r['measured']} from quiet: touch to the server's output {figures}; "
                  f"underruns in the race {r['underruns']} (before it {r['startup_underruns']})"
                  + (f"; the game said: {r['said'].strip()}" if r["said"].strip() else ""))
    finally:
        shutil.rmtree(assets, ignore_errors=True)


if __name__ == "__main__":
    main()
