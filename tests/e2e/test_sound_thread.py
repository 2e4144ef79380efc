"""The game's mixer thread: the sound driver's mixing runs on a thread of the
game's own, away from the library's background thread and its X lock, so the
sound goes on while the X server stands still. That thread runs real-time
where the system allows it: the game's own right (root, CAP_SYS_NICE,
RLIMIT_RTPRIO), else RealtimeKit on the system bus, played here by a stand-in
on a private bus that raises the thread as the real one does; where neither is
had the game plays on as before. In every case the sound is heard. A mixer that
writes without ever sleeping goes back to normal scheduling at its real-time
limit, and the game plays on.

The game runs without the right to real-time under setpriv (CAP_SYS_NICE
dropped) and prlimit (RLIMIT_RTPRIO): these need root, as the tests run in CI."""
import ctypes
import os
import signal
import struct
import subprocess
import sys
import time

import harness as h

SCHED_OTHER, SCHED_RR = 0, 2
NO_NICE = ["setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice"]


def rtprio(n):
    return ["prlimit", f"--rtprio={n}"]


def threads(pid):
    """{tid: (name, policy, real-time priority)} from /proc."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except FileNotFoundError:  # a thread that has just ended
            continue
        fields = stat[stat.rindex(")") + 2:].split()  # from field 3 on
        found[int(tid)] = (name, int(fields[38]), int(fields[37]))
    return found


def mixer(pid):
    """(tid, policy, priority) of the thread named by the game, or None."""
    return next(((tid, policy, prio) for tid, (name, policy, prio) in threads(pid).items()
                 if name == "kiwi-mixer"), None)


def real_time_limit(pid):
    """RLIMIT_RTTIME of the game (soft, hard) in microseconds, as /proc shows it."""
    with open(f"/proc/{pid}/limits") as f:
        line = next(l for l in f if l.startswith("Max realtime timeout"))
    return tuple(line[len("Max realtime timeout"):].split()[:2])


def heard(game):
    try:
        frames, rate, _, _ = h.read_capture(game.sound_file)
    except (OSError, AssertionError, struct.error):  # not there yet, or its header half written
        return False
    return h.loud_from(frames, rate) is not None


# The stand-in for RealtimeKit -------------------------------------------------

KIT = b"org.freedesktop.RealtimeKit1"


def serve_kit(max_priority, max_rt_time_us, grants):
    """RealtimeKit1 as much of it as the game uses: the two limits as
    properties, and MakeThreadRealtime, which checks the caller as the real
    service does (the thread is the caller's, the priority within the limit,
    the process's hard RLIMIT_RTTIME set and within the limit) and raises the
    thread with SCHED_RR. Each call is printed."""
    s = h.StandIn("system", KIT)
    d = s.d

    def append(message, code, signature, value):
        it, sub = ctypes.create_string_buffer(128), ctypes.create_string_buffer(128)
        d.dbus_message_iter_init_append(message, it)
        d.dbus_message_iter_open_container(it, ord("v"), signature, sub)
        d.dbus_message_iter_append_basic(sub, code, ctypes.addressof(value))
        d.dbus_message_iter_close_container(it, sub)

    def caller_pid(m):
        q = d.dbus_message_new_method_call(b"org.freedesktop.DBus", b"/org/freedesktop/DBus",
                                           b"org.freedesktop.DBus", b"GetConnectionUnixProcessID")
        s.append_args(q, ("s", ctypes.c_char_p(d.dbus_message_get_sender(m))))
        reply = d.dbus_connection_send_with_reply_and_block(s.bus, q, 1000,
                                                            ctypes.byref(s.error))
        d.dbus_message_unref(q)
        pid = ctypes.c_uint32(0)
        s.get_args(reply, ("u", pid))
        d.dbus_message_unref(reply)
        return pid.value

    def refusal(pid, tid, priority):
        if not grants:
            return "refuses everyone"
        if not os.path.exists(f"/proc/{pid}/task/{tid}"):
            return f"thread {tid} is not the caller's ({pid})"
        if not 1 <= priority <= max_priority:
            return f"priority {priority} beyond {max_priority}"
        hard = real_time_limit(pid)[1]
        if hard == "unlimited" or int(hard) > max_rt_time_us:
            return f"hard RLIMIT_RTTIME {hard} beyond {max_rt_time_us}"
        return None

    def answer(m):
        if d.dbus_message_is_method_call(m, b"org.freedesktop.DBus.Properties", b"Get"):
            iface, prop = ctypes.c_char_p(), ctypes.c_char_p()
            s.get_args(m, ("s", iface), ("s", prop))
            print("Get", prop.value.decode(), flush=True)
            reply = d.dbus_message_new_method_return(m)
            if prop.value == b"MaxRealtimePriority":
                append(reply, ord("i"), b"i", ctypes.c_int32(max_priority))
            elif prop.value == b"RTTimeUSecMax":
                append(reply, ord("x"), b"x", ctypes.c_int64(max_rt_time_us))
            else:
                d.dbus_message_unref(reply)
                reply = d.dbus_message_new_error(m, b"org.freedesktop.DBus.Error.InvalidArgs",
                                                 b"no such property")
            return reply
        if d.dbus_message_is_method_call(m, KIT, b"MakeThreadRealtime"):
            tid, priority = ctypes.c_uint64(), ctypes.c_uint32()
            s.get_args(m, ("t", tid), ("u", priority))
            pid = caller_pid(m)
            why = refusal(pid, tid.value, priority.value)
            if why is None:
                os.sched_setscheduler(tid.value, SCHED_RR | os.SCHED_RESET_ON_FORK,
                                      os.sched_param(priority.value))
                reply = d.dbus_message_new_method_return(m)
            else:
                reply = d.dbus_message_new_error(m, b"org.freedesktop.DBus.Error.AccessDenied",
                                                 why.encode())
            print("MakeThreadRealtime", tid.value, priority.value, why or "granted", flush=True)
            return reply
        return None
    s.serve(answer, {KIT})


def system_bus(kit=None, bus=True):
    """A private bus that the game takes for the system bus, optionally with
    the stand-in kit on it (max_priority, max_rt_time_us, grants); without a
    bus, an address where no bus is."""
    return h.PrivateBus("system", kit and [sys.executable, __file__, "--serve", *map(str, kit)],
                        "the stand-in kit", daemon=bus)


# The tests ----------------------------------------------------------------------

def as_root():
    if os.geteuid() != 0:
        print("not root: setpriv and prlimit cannot take the right away here (skipped)")
        return False
    return True


def can_run(prefix):
    """Whether this machine lets the prefix run (raising RLIMIT_RTPRIO above its
    hard limit needs CAP_SYS_RESOURCE, which a container may not give root)."""
    return subprocess.run([*prefix, "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def test_the_mixer_gets_what_the_system_allows_and_the_sound_plays():
    if not as_root():
        return
    no_right = NO_NICE + rtprio(0)
    cases = [
        # what, command before the game, system bus (kit), priority the kit is
        # asked for, the mixer's policy and priority, the hard real-time limit
        ("the game's own right (root)", [], dict(bus=False), None, SCHED_RR, 3, "200000"),
        ("RLIMIT_RTPRIO 2 alone", NO_NICE + rtprio(2), dict(bus=False), None, SCHED_RR, 2,
         "200000"),
        ("no right, no bus", no_right, dict(bus=False), None, SCHED_OTHER, 0, "200000"),
        ("no right, a bus with no kit", no_right, dict(), None, SCHED_OTHER, 0, "200000"),
        ("the kit", no_right, dict(kit=(20, 200000, 1)), 3, SCHED_RR, 3, "200000"),
        ("the kit, tighter limits", no_right, dict(kit=(2, 100000, 1)), 2, SCHED_RR, 2, "100000"),
        ("the kit refusing", no_right, dict(kit=(20, 200000, 0)), 3, SCHED_OTHER, 0, "200000"),
    ]
    failures = []
    with h.XServer(1280, 720) as x:
        for what, prefix, bus_setup, asked, policy, priority, hard in cases:
            if not can_run(prefix):
                print(f"{what}: {' '.join(prefix)} is not allowed here (skipped)")
                continue
            with system_bus(**bus_setup) as bus, h.Game(x, env=bus.env, prefix=prefix) as game:
                try:
                    tid = h.wait_for("the mixer's thread", lambda: mixer(game.proc.pid))[0]
                    want = (tid, policy, priority)
                    if policy == SCHED_OTHER:
                        time.sleep(1.5)  # time for any kit to answer
                    else:
                        h.wait_for(f"the mixer at {want}", lambda: mixer(game.proc.pid) == want,
                                   timeout=5)
                    problems = []
                    found = mixer(game.proc.pid)
                    if found != want:
                        problems.append(f"mixer {found}, expected {want}")
                    others = {t: v for t, v in threads(game.proc.pid).items()
                              if t != tid and v[1] != SCHED_OTHER}
                    if others:
                        problems.append(f"other threads raised: {others}")
                    if real_time_limit(game.proc.pid) != ("50000", hard):
                        problems.append(f"RLIMIT_RTTIME {real_time_limit(game.proc.pid)}")
                    if asked and not any(c.startswith(f"MakeThreadRealtime {tid} {asked} ")
                                         for c in bus.calls()):
                        problems.append(f"the kit was not asked for {asked}: {bus.calls()!r}")
                    h.wait_for("the intro's sound", lambda: heard(game), timeout=5)
                    x.tap("Escape")
                    status = game.wait(5)
                    if status != 0:
                        problems.append(f"exit status {status}")
                    if game.stderr():
                        problems.append(f"said {game.stderr()!r}")
                except AssertionError as e:
                    problems = [str(e), game.stderr()]
                if problems:
                    failures.append(f"{what}: " + "; ".join(problems))
    assert not failures, "\n".join(failures)


def test_the_kit_answers_what_it_does_not_serve_with_an_error():
    """The sound server's ALSA plugin (pipewire-alsa) calls the kit with its own
    methods: an answer that never comes would hold its caller 25 s."""
    with system_bus(kit=(20, 200000, 1)) as bus:
        h.assert_answers_unknown_calls(bus, "system", KIT.decode(), "/org/freedesktop/RealtimeKit1",
                                       KIT.decode())


def test_a_mixer_that_never_sleeps_steps_down_and_the_game_plays_on():
    """The card stops taking sound for half a second: the library's driver
    writes again and again without a pause. At 50 ms of that the mixer goes
    back to normal scheduling, says so once, and the sound goes on after."""
    if not as_root():
        return
    stall = os.environ.get("KIWI_PCM_STALL", "")
    assert os.path.exists(stall), f"the stalling card's shim is missing (KIWI_PCM_STALL={stall!r})"
    env = {"LD_PRELOAD": stall, "KIWI_STALL_AFTER": "2", "KIWI_STALL_FOR": "0.5"}
    with system_bus(bus=False) as bus, h.XServer(1280, 720) as x, \
            h.Game(x, env=dict(env, **bus.env)) as game:
        tid = h.wait_for("the mixer's thread", lambda: mixer(game.proc.pid))[0]
        assert mixer(game.proc.pid) == (tid, SCHED_RR, 3)
        h.wait_for("the mixer to step down", lambda: "real-time limit" in game.stderr(), timeout=8)
        assert mixer(game.proc.pid) == (tid, SCHED_OTHER, 0), mixer(game.proc.pid)
        assert game.alive(), game.stderr()
        time.sleep(0.6)  # past the stall
        size = os.path.getsize(game.sound_file)
        time.sleep(1.0)
        grown = os.path.getsize(game.sound_file) - size
        # A second of 16-bit stereo at 44.1 kHz is 176 kB; the mixer keeps pace.
        assert grown > 100_000, f"the sound stopped after the stall: {grown} bytes in 1 s"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        lines = game.stderr().splitlines()
        assert len(lines) == 1, lines


def test_the_sound_goes_on_while_the_x_server_stands_still():
    """The X server stopped for a second (as a starved one is): the loop waits
    on it, holding the library's X lock; the mixer does not wait with it."""
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the intro's sound", lambda: heard(game), timeout=5)
        time.sleep(0.5)
        x.proc.send_signal(signal.SIGSTOP)
        try:
            time.sleep(0.2)  # the loop is waiting on the server by now
            size = os.path.getsize(game.sound_file)
            time.sleep(1.0)
            grown = os.path.getsize(game.sound_file) - size
        finally:
            x.proc.send_signal(signal.SIGCONT)
        # A second of 16-bit stereo at 44.1 kHz is 176 kB.
        assert grown > 100_000, f"the sound stopped with the X server: {grown} bytes in 1 s"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--serve"]:
        serve_kit(*map(int, sys.argv[2:5]))
    else:
        h.run(test_the_kit_answers_what_it_does_not_serve_with_an_error,
              test_the_sound_goes_on_while_the_x_server_stands_still,
              test_the_mixer_gets_what_the_system_allows_and_the_sound_plays,
              test_a_mixer_that_never_sleeps_steps_down_and_the_game_plays_on)
