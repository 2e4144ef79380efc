"""A host that anyone on the network can reach: peers that fail before or in
the greeting are dropped with a line and the host goes on hosting, then plays
with an honest joiner; a second joiner is told the host is busy; packets
forged in the joiner's name, from a raw socket, neither end nor freeze the race."""
import os
import socket
import struct
import subprocess
import time

import harness as h
import test_net as net

PEER = os.environ.get("KIWI_HOSTILE_PEER")

# The host's greeting, edited into a joiner's (see hostile_peer.c): kind at 0,
# the magic at 1-4, the version at 5-6, the data files' hash at 7-14, the side
# at 15, the key from 16.
BAD_PEERS = [
    (["silent"], "never greeted"),
    (["leave"], None),  # gone before ENet tells the game of it: nothing to say, nothing held
    (["send", "00"], "not a Kiwi Derby game's"),
    (["send", "014b49"], "not a Kiwi Derby game's"),
    (["reply", "2=88"], "not a Kiwi Derby game's"),         # a wrong magic
    (["reply", "+"], "not a Kiwi Derby game's"),            # a greeting with a tail
    (["reply", "-1"], "not a Kiwi Derby game's"),           # one cut short
    (["reply", "15=2"], "not a Kiwi Derby game's"),         # side 2
    (["reply", "15=0"], "the other game is hosting too"),   # the host's own side
    (["reply", "5=9"], "another version (network protocol 9"),
    (["reply", "7=0x5a", "8=0x5a"], "data files differ"),
    (["reply"], "greeted, then answered nothing"),          # and then says nothing at all
]


def hostile(port, args):
    return subprocess.Popen([PEER, "127.0.0.1", str(port), *args], stdout=subprocess.PIPE, text=True)


def red_steers_on_both_then_ends(xa, xb, red, host, joiner):
    """Not frozen: the joiner's key still moves red on both screens, nobody
    saw the link fall silent, and ESC ends both games."""
    before = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    net.steer(xb, "Up")
    after = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    assert all(a < b - 20 for a, b in zip(after, before)), f"red {before} -> {after}"
    assert "nothing from the other player" not in host.stderr() + joiner.stderr()
    xa.tap("Escape")
    assert host.wait(5) == 0, host.stderr()
    assert joiner.wait(10) == 0, joiner.stderr()


def test_the_host_outlasts_every_bad_peer_then_plays():
    assert PEER and os.path.exists(PEER), f"hostile_peer not built (KIWI_HOSTILE_PEER={PEER!r})"
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        port = net.free_udp_port()
        with h.Game(xa, args=["--host", str(port)]) as host:
            h.wait_for("the host to wait", net.stderr_has(host, f"waiting for the other player on UDP port {port}"))
            failures = []
            for args, said in BAD_PEERS:
                seen = host.stderr().count(said) if said else 0
                started = time.monotonic()
                peer = hostile(port, args)
                out = peer.communicate(timeout=20)[0].strip()
                took = time.monotonic() - started
                try:
                    if said:
                        h.wait_for(f"the host's line for {args}", lambda: host.stderr().count(said) > seen, timeout=8)
                except AssertionError:
                    failures.append(f"{args}: the host said nothing with {said!r}")
                if not host.alive():
                    failures.append(f"{args}: the host ended: {host.stderr()}")
                    break
                if args[0] != "leave" and out != "dropped":
                    failures.append(f"{args}: the peer was {out!r} after {took:.1f} s")
                elif took > 8:
                    failures.append(f"{args}: dropped only after {took:.1f} s")
            assert not failures, "\n".join(failures) + "\n" + host.stderr()

            # A silent peer holds a slot meanwhile: an honest joiner still gets in.
            squatter = hostile(port, ["silent"])
            time.sleep(0.3)
            joiner = h.Game(xb, args=["--join", f"127.0.0.1:{port}"])
            try:
                for g in (host, joiner):
                    h.wait_for("the race to be set up", net.stderr_has(g, "playing with the other player"), timeout=15)
                # A second joiner while the race is on is told so; the race goes on.
                late = hostile(port, ["reply"])
                assert late.communicate(timeout=20)[0].strip() == "busy"
                h.wait_for("the host's line", net.stderr_has(host, "turned away: a race is already on here"))
                with h.Game(xb, args=["--join", f"127.0.0.1:{port}"], capture_sound=False) as second:
                    assert second.wait(15) == 1, second.stderr()
                    assert "a race is already on at that host" in second.stderr(), second.stderr()
                assert host.alive() and joiner.alive()
                xb.tap("Escape")
                assert joiner.wait(5) == 0, joiner.stderr()
                net.waits_again_then_ends(xa, host)
                assert "the other player left" in host.stderr()
            finally:
                squatter.kill()
                squatter.wait()
                joiner.close()


def udp_datagram(src, dst, payload):
    """An IPv4 datagram with a UDP header, from any source the sender names (a raw socket)."""
    udp = struct.pack("!HHHH", src[1], dst[1], 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0x1234, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(src[0]), socket.inet_aton(dst[0]))
    return ip + udp


def enet_datagram(peer_id, session, commands):
    """ENet's header with its sent time, then the commands."""
    return struct.pack("!HH", 0x8000 | session << 12 | peer_id, 0x1234) + commands


def forgeries(sequence):
    """What an off-path sender would try: ENet disconnects for every peer and
    session number, reliable and not, and the game's own messages (inputs
    acknowledging ticks never sent, a farewell) without the session's check."""
    out = []
    inputs = struct.pack("<BIIHIIIB", 3, 0, 0, 0xffff, 100, 0x0fffff, 0, 3) + bytes([1, 1, 1]) + \
        struct.pack("<IQ", 0xffffffff, 0)
    bye = bytes([2, 0])
    for peer_id in range(8):
        for session in range(4):
            for flags in (0x80, 0x00):
                out.append(enet_datagram(peer_id, session, struct.pack("!BBHI", 4 | flags, 0xff, sequence, 0)))
            out.append(enet_datagram(peer_id, session, struct.pack("!BBHHH", 7, 1, 0, sequence, len(inputs)) + inputs))
            out.append(enet_datagram(peer_id, session, struct.pack("!BBHH", 6 | 0x80, 0, sequence, len(bye)) + bye))
    return out


def test_forged_packets_neither_end_nor_freeze_a_race():
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = net.start_pair(xa, xb)
        raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        try:
            net.start_race(xa, xb, host, joiner)
            blue, red = net.horse_colours(xa.screenshot())
            # The joiner's packets reach the host from the proxy's upstream port: forge that.
            joiner_side = ("127.0.0.1", proxy.upstream.getsockname()[1])
            host_side = proxy.host
            for round_ in range(3):
                for seq in (1, 2, 100, 1000, 30000, 65000):
                    for payload in forgeries(seq):
                        raw.sendto(udp_datagram(joiner_side, host_side, payload), (host_side[0], 0))
                time.sleep(0.3)
            time.sleep(1.0)
            for g in (host, joiner):
                assert g.alive(), g.stderr()
                assert "left" not in g.stderr() and "WAITING" not in g.stderr(), g.stderr()
            red_steers_on_both_then_ends(xa, xb, red, host, joiner)
            dropped = [int(line.split(", ")[-1].split()[0]) for line in host.stderr().splitlines()
                       if "forged datagrams dropped" in line]
            assert dropped and dropped[0] > 0, host.stderr()
            print(f"the host dropped {dropped[0]} forged datagrams", flush=True)
        finally:
            raw.close()
            proxy.close()
            host.close()
            joiner.close()


def enet_control(session, peer_id, sent_time):
    """ENet's own commands, which carry no message for the game's check: a
    throttle that falls to nothing at every slower acknowledgement, and
    acknowledgements of reliable commands on every channel with a made-up
    time (a round trip of seconds)."""
    throttle = struct.pack("!BBHIII", 11, 0xff, 0, 100, 0, 32)
    acks = b"".join(struct.pack("!BBHHH", 1, channel, 0, seq, sent_time & 0xffff)
                    for channel in (0xff, 0, 1) for seq in range(1, 9))
    return enet_datagram(peer_id, session, throttle + acks)


def test_forged_enet_control_changes_nothing():
    """The joiner's address forged on ENet's own throttle and acknowledgements,
    32 datagrams (every peer and session number) a tenth of a second for 3 s:
    the race goes on on both screens, never waiting, red still steered."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = net.start_pair(xa, xb, loss=0.0)
        raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        try:
            net.start_race(xa, xb, host, joiner)
            blue, red = net.horse_colours(xa.screenshot())
            joiner_side = ("127.0.0.1", proxy.upstream.getsockname()[1])
            start = time.monotonic()
            while time.monotonic() - start < 3:
                # ENet's clock is the wall clock's milliseconds: 20 s ago makes a round trip of 20 s.
                made_up = int(time.time() * 1000) - 20000
                for peer_id in range(8):
                    for session in range(4):
                        raw.sendto(udp_datagram(joiner_side, proxy.host, enet_control(session, peer_id, made_up)),
                                   (proxy.host[0], 0))
                time.sleep(0.1)
            time.sleep(1.0)
            for g in (host, joiner):
                assert g.alive(), g.stderr()
                assert "nothing from the other player" not in g.stderr(), g.stderr()
            red_steers_on_both_then_ends(xa, xb, red, host, joiner)
        finally:
            raw.close()
            proxy.close()
            host.close()
            joiner.close()


def test_a_replayed_datagram_keeps_no_dead_link_alive():
    """The joiner killed mid-race, and its last datagram with an input sent
    again 30 times a second from its address: the host puts the notice up and
    ends the link at its limit (3 s here) as for any silent one, then waits
    for the next."""
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = net.start_pair(xa, xb, host_args=["--link-timeout", "3"], loss=0.0)
        try:
            net.start_race(xa, xb, host, joiner)
            joiner.kill()
            proxy.replay_rate = 30
            killed = time.monotonic()
            h.wait_for("the host to give the link up", net.stderr_has(host, "the connection to the other player was lost"),
                       timeout=10, what_else=host.stderr)
            took = time.monotonic() - killed
            err = host.stderr()
            after_kill = err[err.index("nothing from the other player for"):] if "nothing from the other player for" in err else ""
            assert after_kill, err
            assert "the other player's connection is back" not in after_kill, err
            assert took < 3 + 2, f"the link ended {took:.1f} s after the kill\n{err}"
            h.wait_for("the host to wait again", net.stderr_has(host, "waiting for the other player again"),
                       timeout=10, what_else=host.stderr)
            assert host.alive(), host.stderr()
            dropped = [int(line.split(", ")[-1].split()[0]) for line in host.stderr().splitlines()
                       if "forged datagrams dropped" in line]
            print(f"the link ended {took:.1f} s after the kill; the host dropped {dropped} datagrams", flush=True)
        finally:
            proxy.close()
            host.close()
            joiner.close()


def test_a_host_that_lets_the_joiner_in_and_go_is_told_right():
    """Not "cannot reach": the joiner reached it, and says what it did, every time."""
    with h.XServer(640, 360) as x:
        for _ in range(4):
            port = net.free_udp_port()
            fake = subprocess.Popen([PEER, "0", str(port), "host-leave"], stdout=subprocess.PIPE, text=True)
            try:
                time.sleep(0.3)
                with h.Game(x, args=["--join", f"127.0.0.1:{port}"], capture_sound=False) as g:
                    assert g.wait(15) == 1, g.stderr()
                    assert "the other side closed the connection before the race" in g.stderr(), g.stderr()
                    assert "cannot reach" not in g.stderr(), g.stderr()
            finally:
                fake.kill()
                fake.wait()


def test_a_strangers_bad_message_drops_it_not_the_staying_host():
    """A stranger that joins a staying host with the keys agreed and sends one
    keyed message no honest game sends (a state hash no game has, an input
    bit no game sets): the host drops that peer with one line, keeps no desync
    file of it, and races the next joiner."""
    import test_replay as replay
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        port = net.free_udp_port()
        with h.Game(xa, args=["--host", str(port), "--no-port-mapping"]) as host:
            h.wait_for("the host to wait", net.stderr_has(host, f"waiting for the other player on UDP port {port}"))
            for mode, said in (("bad-hash", "the other player was dropped: the two games went out of step at tick 60"),
                               ("bad-bits", "the other player was dropped: the other game sent a message this one "
                                            "cannot read")):
                out = net.keyed(port, mode)
                h.wait_for(f"the host's line for {mode}", net.stderr_has(host, said), timeout=10,
                           what_else=lambda: out + "\n" + host.stderr())
                assert host.alive(), host.stderr()
                assert host.stderr().count(said) == 1, host.stderr()
                # The host tells why for a while, then serves the port again.
                h.wait_for("the host to wait again", lambda: host.stderr().count(
                    "waiting for the other player again") >= (1 if mode == "bad-hash" else 2), timeout=10)
                told = net.white_count(xa.screenshot())
                h.wait_for("the waiting screen again", lambda: abs(net.white_count(xa.screenshot()) - told) > told // 5,
                           timeout=10)
            assert not [f for f in replay.replays(host) if "-desync" in f], replay.replays(host)
            with h.Game(xb, args=["--join", f"127.0.0.1:{port}"]) as joiner:
                for g in (host, joiner):
                    h.wait_for("the race to be set up", lambda: g.stderr().count("playing with the other player") >=
                               (3 if g is host else 1), timeout=15, what_else=g.stderr)
                xb.tap("Escape")
                assert joiner.wait(10) == 0, joiner.stderr()
            net.waits_again_then_ends(xa, host, matches=3)


if __name__ == "__main__":
    h.run(test_the_host_outlasts_every_bad_peer_then_plays, test_forged_packets_neither_end_nor_freeze_a_race,
          test_forged_enet_control_changes_nothing, test_a_replayed_datagram_keeps_no_dead_link_alive,
          test_a_host_that_lets_the_joiner_in_and_go_is_told_right,
          test_a_strangers_bad_message_drops_it_not_the_staying_host)
