"""The game's sound through the desktop's sound server, PipeWire and
PulseAudio, recorded from the server's null sink: the intro and the title
music arrive at the game's own level. The server stopped mid-race costs the
player only the sound: the game plays on, says so once, does not spin, and
ESC ends it as always; a server started again gives the sound back at the
next race (not before), with a line to say so."""
import os
import sys
import time

import harness as h
import sound_servers as s
from test_sound_thread import mixer

STOPPED = "kiwi-derby: the sound server went away, playing on without sound; trying again at the next race"
BACK = "kiwi-derby: the sound is back"


def game(x, server, args=()):
    return h.Game(x, capture_sound=False, home_files={".asoundrc": server.asoundrc()},
                  env=server.game_env(), args=args)


def loud_at(server, after=0.0):
    """Seconds into the recording at which it first gets loud, from after on."""
    frames, rate = server.levels()
    found = h.loud_from(frames[int(after * rate):], rate, threshold=300)
    return None if found is None else after + found


def recorded(server):
    frames, rate = server.levels()
    return len(frames) / rate


def cpu_seconds(pid, tid=None):
    """CPU time of the game, or of one of its threads, so far."""
    path = f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def plays_on_without_sound(g):
    """The line comes once, the game goes on and nothing spins."""
    h.wait_for("the game to say the sound stopped", lambda: STOPPED in g.stderr(), timeout=10)
    tid = mixer(g.proc.pid)[0]
    before, t0 = cpu_seconds(g.proc.pid, tid), time.monotonic()
    time.sleep(2)
    spent = (cpu_seconds(g.proc.pid, tid) - before) / (time.monotonic() - t0)
    assert spent < 0.1, f"the mixer spins without its server: {spent:.0%} of a core"
    assert g.alive(), g.stderr()
    assert g.stderr().count(STOPPED) == 1, g.stderr()


def each_server(test):
    def run_all():
        found, missing = s.available()
        for reason in missing:
            print(f"SKIP: {test.__name__}: {reason}", flush=True)
        for kind in found:
            with kind() as server:
                try:
                    test(server)
                except AssertionError as e:
                    raise AssertionError(f"{server.name}: {e}") from e
    run_all.__name__ = test.__name__
    return run_all


@each_server
def test_the_intro_and_the_title_music_arrive_at_the_games_level(server):
    server.start()
    with h.XServer(1280, 720) as x, game(x, server) as g:
        intro = h.wait_for("the intro at the server", lambda: loud_at(server), timeout=10)
        h.wait_for("the title music", lambda: recorded(server) > intro + 5.5, timeout=15)
        x.tap("Escape")
        assert g.wait(5) == 0, g.stderr()
        assert g.stderr() == "", g.stderr()
    frames, rate = server.levels()
    start = int(intro * rate)
    intro_frames = frames[start:start + int(1.8 * rate)]
    # The intro runs 2.1 s, the title music starts 3.33 s after it (200 ticks).
    quiet = next((i / rate for i in range(start, len(frames), rate // 20)
                  if s.peak_db(frames[i:i + rate // 5]) < -40), None)
    assert quiet is not None, "the intro never ends"
    music = loud_at(server, quiet)
    assert music is not None and 2.9 < music - intro < 4.2, (intro, music)
    music_frames = frames[int(music * rate):int((music + 2) * rate)]
    for what, got, asset in [("intro", intro_frames, "sndIntro.wav"),
                             ("title music", music_frames, "sndTitleMusic.wav")]:
        want = s.asset_peak_db(asset)
        assert abs(s.peak_db(got) - want) < 1.5, \
            f"the {what} peaks at {s.peak_db(got):.1f} dB at the server, the game plays it at {want:.1f}"


@each_server
def test_the_server_stopped_mid_race_costs_only_the_sound(server):
    server.start()
    with h.XServer(1280, 720) as x, game(x, server, ["--computer", "red"]) as g:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        x.tap("Return")
        h.wait_for("the race", lambda: not h.prompt_shown(x.screenshot()))
        h.wait_for("the sound at the server", lambda: loud_at(server), timeout=10)
        server.stop()
        plays_on_without_sound(g)
        # Started again mid-race: the sound waits for the next race.
        server.start()
        time.sleep(2)
        assert loud_at(server) is None, "the sound came back in the middle of a race"
        assert BACK not in g.stderr(), g.stderr()
        x.tap("Escape")
        assert g.wait(5) == 0, g.stderr()
        assert g.stderr().splitlines() == [STOPPED], g.stderr()


@each_server
def test_a_server_started_again_gives_the_sound_back_at_the_next_race(server):
    server.start()
    with h.XServer(1280, 720) as x, game(x, server, ["--computer", "red"]) as g:
        h.wait_for("the intro at the server", lambda: loud_at(server), timeout=10)
        server.stop()
        plays_on_without_sound(g)
        server.start()
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        x.tap("Return")
        h.wait_for("the game to say the sound is back", lambda: BACK in g.stderr(), timeout=10)
        # The title music went with the old server: what comes now is the
        # kiwis' chirps (the computer rides into them).
        chirp = h.wait_for("a kiwi's chirp at the server", lambda: loud_at(server), timeout=30)
        time.sleep(0.5)
        frames, rate = server.levels()
        got = s.peak_db(frames[int(chirp * rate):int((chirp + 0.3) * rate)])
        want = s.asset_peak_db("sndKiwi.wav")
        # Two horses can take kiwis at once: up to twice the level.
        assert want - 1.5 < got < want + 6.5, f"the chirp peaks at {got:.1f} dB, the game's at {want:.1f}"
        x.tap("Escape")
        assert g.wait(5) == 0, g.stderr()
        assert g.stderr().splitlines() == [STOPPED, BACK], g.stderr()


if __name__ == "__main__":
    h.need("dbus-daemon")
    h.run(test_the_intro_and_the_title_music_arrive_at_the_games_level,
          test_the_server_stopped_mid_race_costs_only_the_sound,
          test_a_server_started_again_gives_the_sound_back_at_the_next_race)
