"""Two homes and the internet between them, in network namespaces: each home
a machine behind its own NAT router (nftables masquerade), the internet a
bridge with a STUN server (coturn) on two addresses. The host's router can run
miniupnpd for UPnP IGD and NAT-PMP. Every name carries the test's pid; all of
it goes away on close, whatever happened."""
import os
import shutil
import subprocess
import tempfile
import time

# The internet: documentation addresses, as the routers' outside ones are.
STUN_IP, STUN_IP2 = "203.0.113.1", "203.0.113.3"
# A TURN relay of its own beside it, with a user and a password made for the test.
RELAY_IP, RELAY_USER, RELAY_REALM = "203.0.113.5", "kiwi", "kiwi.test"
WAN = {"a": "203.0.113.10", "b": "203.0.113.20"}
LAN = {"a": ("192.168.1.1", "192.168.1.20"), "b": ("10.0.0.1", "10.0.0.20")}


def run(*cmd, ns=None, check=True, input=None):
    full = (["ip", "netns", "exec", ns] if ns else []) + list(cmd)
    r = subprocess.run(full, capture_output=True, text=True, input=input, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(full)}: {r.stderr.strip()}")
    return r.stdout


class Homes:
    """routers: {"a": "cone"|"symmetric", "b": ...}; upnp: miniupnpd on a's router."""

    def __init__(self, routers=None, upnp=False, natpmp_only=False, drop_natpmp=False, relay=False):
        """drop_natpmp: the host's router drops NAT-PMP from its home without a word.
        relay: a TURN server at RELAY_IP, its user RELAY_USER with the password self.relay_password."""
        self.tag = f"kd20-{os.getpid()}-{int(time.monotonic() * 1000) % 100000}"
        self.dir = tempfile.mkdtemp(prefix="kiwi-homes-")
        self.namespaces, self.procs = [], []
        self.routers = dict({"a": "cone", "b": "cone"}, **(routers or {}))
        self.drop_natpmp = drop_natpmp
        self.relay_password = "test-only-" + os.urandom(6).hex()
        try:
            self._build(upnp, natpmp_only)
            if relay:
                self._start_relay()
        except BaseException:
            self.close()
            raise

    def ns(self, name):
        return f"{self.tag}-{name}"

    def _add_ns(self, name):
        run("ip", "netns", "add", self.ns(name))
        self.namespaces.append(self.ns(name))
        run("ip", "link", "set", "lo", "up", ns=self.ns(name))

    def _build(self, upnp, natpmp_only=False):
        for n in ("inet", "ra", "ha", "rb", "hb"):
            self._add_ns(n)
        inet = self.ns("inet")
        run("ip", "link", "add", "br0", "type", "bridge", ns=inet)
        run("ip", "link", "set", "br0", "up", ns=inet)
        for ip in (STUN_IP, STUN_IP2):
            run("ip", "addr", "add", f"{ip}/24", "dev", "br0", ns=inet)
        for side in ("a", "b"):
            router, home = self.ns("r" + side), self.ns("h" + side)
            run("ip", "link", "add", "wan", "netns", router, "type", "veth", "peer", "name", "r" + side,
                "netns", inet)
            run("ip", "link", "set", "r" + side, "master", "br0", "up", ns=inet)
            run("ip", "link", "add", "lan", "netns", router, "type", "veth", "peer", "name", "eth0",
                "netns", home)
            run("ip", "addr", "add", f"{WAN[side]}/24", "dev", "wan", ns=router)
            run("ip", "addr", "add", f"{LAN[side][0]}/24", "dev", "lan", ns=router)
            for dev in ("wan", "lan"):
                run("ip", "link", "set", dev, "up", ns=router)
            run("sysctl", "-qw", "net.ipv4.ip_forward=1", ns=router)
            run("ip", "addr", "add", f"{LAN[side][1]}/24", "dev", "eth0", ns=home)
            run("ip", "link", "set", "eth0", "up", ns=home)
            run("ip", "route", "add", "default", "via", LAN[side][0], ns=home)
            masq = "masquerade random,fully-random" if self.routers[side] == "symmetric" else "masquerade"
            # A router that answers nothing, not even a closed port, to NAT-PMP.
            natpmp = 'iifname "lan" udp dport 5351 drop;' if self.drop_natpmp and side == "a" else ""
            # The chains miniupnpd fills in, made here as its start script
            # would; and a home router's firewall: nothing new comes in to the
            # router itself from outside (but the STUN server's answers from
            # its other address, which miniupnpd's check of its outside
            # address waits for). A packet turned away there leaves no
            # connection behind that would take the port the game's own
            # packets are mapped to.
            run("nft", "-f", "-", ns=router, input=f"""
table inet kd {{
    chain input {{ type filter hook input priority 0; policy accept;
        iifname "wan" ip saddr {{ {STUN_IP}, {STUN_IP2} }} accept;
        iifname "wan" ct state new drop; {natpmp} }}
    chain forward {{ type filter hook forward priority 0; policy accept; jump miniupnpd; }}
    chain miniupnpd {{ }}
    chain prerouting {{ type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }}
    chain postrouting {{ type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd; oifname "wan" {masq}; }}
    chain prerouting_miniupnpd {{ }}
    chain postrouting_miniupnpd {{ }}
}}
""")
        self._start_stun()
        if upnp:
            self._start_upnp(natpmp_only)

    def _start(self, name, cmd, ns):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        p = subprocess.Popen(["ip", "netns", "exec", ns, *cmd], stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def log(self, name):
        with open(os.path.join(self.dir, name + ".log")) as f:
            return f.read()

    def _start_stun(self):
        db = os.path.join(self.dir, "turndb")
        open(db, "w").close()
        self._start("stun", ["turnserver", "-n", "--stun-only", "--no-auth", "--listening-ip", STUN_IP,
                             "--listening-ip", STUN_IP2, "--listening-port", "3478",
                             "--alt-listening-port", "3479", "--no-tls", "--no-dtls", "--no-cli",
                             "--userdb", db, "--log-file", "stdout", "--pidfile", os.path.join(self.dir, "turn.pid")],
                    self.ns("inet"))
        # Up when it answers a binding request.
        end = time.monotonic() + 15
        while subprocess.run(["ip", "netns", "exec", self.ns("inet"), "timeout", "2", "turnutils_stunclient",
                              STUN_IP], capture_output=True, timeout=10).returncode != 0:
            if time.monotonic() > end or self.procs[-1].poll() is not None:
                raise AssertionError("the STUN server did not start: " + self.log("stun")[-2000:])
            time.sleep(0.1)

    def _start_relay(self):
        inet = self.ns("inet")
        run("ip", "addr", "add", f"{RELAY_IP}/24", "dev", "br0", ns=inet)
        db = os.path.join(self.dir, "relaydb")
        open(db, "w").close()
        self._start("relay", ["turnserver", "-n", "--listening-ip", RELAY_IP, "--relay-ip", RELAY_IP,
                              "--listening-port", "3478", "--lt-cred-mech", "--realm", RELAY_REALM,
                              "--user", f"{RELAY_USER}:{self.relay_password}", "--no-tls", "--no-dtls", "--no-cli",
                              "--userdb", db, "--log-file", "stdout", "--simple-log", "-v",
                              "--pidfile", os.path.join(self.dir, "relay.pid")], inet)
        end = time.monotonic() + 15
        while subprocess.run(["ip", "netns", "exec", inet, "timeout", "2", "turnutils_stunclient", RELAY_IP],
                             capture_output=True, timeout=10).returncode != 0:
            if time.monotonic() > end or self.procs[-1].poll() is not None:
                raise AssertionError("the relay did not start: " + self.log("relay")[-2000:])
            time.sleep(0.1)

    def _start_upnp(self, natpmp_only=False):
        conf = os.path.join(self.dir, "miniupnpd.conf")
        with open(conf, "w") as f:
            f.write(f"""ext_ifname=wan
listening_ip=lan
http_port=5000
enable_natpmp=yes
enable_upnp={"no" if natpmp_only else "yes"}
secure_mode=yes
system_uptime=yes
ext_perform_stun=yes
ext_stun_host={STUN_IP}
ext_stun_port=3478
upnp_table_name=kd
upnp_nat_table_name=kd
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
uuid=3b9b1f8c-6b1c-4a8e-9f3e-20{os.getpid() % 10000000000:010d}
allow 1024-65535 {LAN['a'][1].rsplit('.', 1)[0]}.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
""")
        self._start("upnp", ["miniupnpd", "-d", "-f", conf, "-P", os.path.join(self.dir, "miniupnpd.pid")],
                    self.ns("ra"))
        self._wait_log("upnp", "Listening for NAT-PMP" if natpmp_only else "HTTP listening on port", "miniupnpd")

    def _wait_log(self, name, text, what, timeout=15):
        end = time.monotonic() + timeout
        while text not in self.log(name):
            if time.monotonic() > end or any(p.poll() is not None for p in self.procs):
                raise AssertionError(f"{what} did not start: {self.log(name)[-2000:]}")
            time.sleep(0.05)

    def router_rules(self, side="a"):
        return run("nft", "list", "table", "inet", "kd", ns=self.ns("r" + side))

    def prefix(self, home):
        """Runs a command in that home ("a" or "b")."""
        return ("ip", "netns", "exec", self.ns("h" + home))

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for ns in reversed(self.namespaces):
            run("ip", "netns", "pids", ns, check=False)
            for pid in run("ip", "netns", "pids", ns, check=False).split():
                try:
                    os.kill(int(pid), 9)
                except OSError:
                    pass
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
