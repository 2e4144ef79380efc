"""The games the tests start reach loopback and the tests' own namespaces
only, never the machine's network: a host asks routers for a port mapping (by
multicast to the LAN, and at the default gateway), and one run in the
machine's own namespace would ask the real router of wherever the tests run."""
import subprocess
import sys

import harness as h
import test_net as net

# Reached from the game's namespace, each must be refused at once: a LAN's
# gateway, a public address, UPnP's multicast group, NAT-PMP's broadcast.
OUTSIDE = [("192.168.1.1", 5351), ("198.51.100.7", 3478), ("239.255.255.250", 1900), ("255.255.255.255", 5351)]

PROBE = """
import socket, sys
reached = []
for host, port in %r:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    try:
        s.sendto(b"kiwi", (host, port))
        reached.append(host)
    except OSError:
        pass
print(" ".join(reached))
""" % (OUTSIDE,)


def interfaces_and_routes(pid):
    """The network interfaces of a process's namespace, and its IPv4 routes."""
    with open(f"/proc/{pid}/net/dev") as f:
        names = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    with open(f"/proc/{pid}/net/route") as f:
        routes = [line.split()[:2] for line in f.readlines()[1:] if line.strip()]
    return names, routes


def test_a_hosting_game_reaches_nothing_outside_loopback():
    with h.XServer(640, 360) as x:
        port = net.free_udp_port()
        with h.Game(x, args=["--host", str(port)], capture_sound=False) as host:
            h.wait_for("the host to wait", net.stderr_has(host, f"waiting for the other player on UDP port {port}"))
            pid = host.proc.pid
            names, routes = interfaces_and_routes(pid)
            assert set(names) <= {"lo"}, f"the game's namespace has the interfaces {names}, routes {routes}"
            assert not routes, f"the game's namespace routes {routes}"
            probe = subprocess.run(["nsenter", f"--net=/proc/{pid}/ns/net", sys.executable, "-c", PROBE],
                                   capture_output=True, text=True, timeout=20)
            assert probe.returncode == 0, probe.stderr
            assert probe.stdout.strip() == "", f"a datagram from the game's namespace went out to {probe.stdout.strip()}"
            assert host.alive(), host.stderr()


if __name__ == "__main__":
    h.run(test_a_hosting_game_reaches_nothing_outside_loopback)
