"""Two games in two homes, each behind its own NAT router, the internet
between them with a STUN server: the real routers of network namespaces,
nftables masquerade, miniupnpd on the host's router (UPnP IGD and NAT-PMP).
Each game on its own virtual X server."""
import os
import re
import shutil
import subprocess
import tempfile
import time

import harness as h
import homes
from test_net import start_race, waits_again_then_ends

STUN = homes.STUN_IP
FONT = os.path.join(h.ASSETS, "sFont.pcx")
GOLD = (255, 220, 90)


def type_text(x, text):
    """Types the text key by key, as a player would."""
    for ch in text:
        x.tap("minus" if ch == "-" else ch.lower(), hold=0.03)


def stderr_has(game, text):
    return lambda: text in game.stderr()


def race_on_both(xa, xb, host, joiner):
    """The link opens, the race starts from ENTER and runs on both screens."""
    for g in (host, joiner):
        h.wait_for("the two games to meet", stderr_has(g, "playing with the other player"), timeout=25)
    start_race(xa, xb, host, joiner)


def public_address(net, home, port):
    r = subprocess.run([*net.prefix(home), h.GAME, "--public-address", "--port", str(port), "--stun", STUN],
                       capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout, r.stderr


def test_a_code_through_the_hosts_upnp_router():
    port = 27015
    with homes.Homes(upnp=True) as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host = h.Game(xa, args=["--host", str(port), "--stun", STUN], prefix=net.prefix("a"))
        try:
            h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20)
            err = host.stderr()
            # The router's outside address is a documentation one: mapped all
            # the same, and the player told that outside players may not reach it.
            assert f"public address {homes.WAN['a']}:{port}" in err, err
            assert "by UPnP" in err and "players outside may not reach it" in err, err
            assert f"LAN address {homes.LAN['a'][1]}:{port}" in err, err
            assert f"dnat ip to {homes.LAN['a'][1]}:{port}" in net.router_rules(), net.router_rules()
            code = re.search(r"join code (\S+)", err).group(1)
            with h.Game(xb, args=["--join", code.lower()], prefix=net.prefix("b")) as joiner:
                race_on_both(xa, xb, host, joiner)
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
                assert joiner.wait(10) == 0, joiner.stderr()
            # Gone from the router with the host.
            assert f"dport {port}" not in net.router_rules(), net.router_rules()
        finally:
            host.close()

        # The public address typed by hand plays as well.
        host = h.Game(xa, args=["--host", str(port), "--stun", STUN], prefix=net.prefix("a"))
        try:
            h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20)
            with h.Game(xb, args=["--join", f"{homes.WAN['a']}:{port}"], prefix=net.prefix("b")) as joiner:
                race_on_both(xa, xb, host, joiner)
                xb.tap("Escape")
                assert joiner.wait(10) == 0, joiner.stderr()
                waits_again_then_ends(xa, host)
        finally:
            host.close()


def test_a_mapping_by_nat_pmp():
    """A router that answers NAT-PMP only: the port is mapped that way, the
    watchers' TCP port beside it, and both are gone after the host's ESC."""
    port = 27021
    with homes.Homes(upnp=True, natpmp_only=True) as net, h.XServer(640, 360) as xa:
        with h.Game(xa, args=["--host", str(port)], prefix=net.prefix("a")) as host:
            h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20, what_else=host.stderr)
            err = host.stderr()
            assert "by NAT-PMP" in err and f"public address {homes.WAN['a']}:{port}" in err, err
            assert f"dnat ip to {homes.LAN['a'][1]}:{port}" in net.router_rules(), net.router_rules()
            h.wait_for("the watchers' port", stderr_has(host, f"and TCP port {port} for whoever watches"), timeout=5,
                       what_else=host.stderr)
            # The router's own rule for it: the protocol byte 6 is TCP.
            assert f"0x6 th dport {port} dnat" in net.router_rules(), net.router_rules()
            xa.tap("Escape")
            assert host.wait(10) == 0, host.stderr()
        h.wait_for("the mapping gone", lambda: f"dport {port}" not in net.router_rules(), timeout=5)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_a_router_that_drops_nat_pmp():
    """No UPnP, and NAT-PMP dropped without a word: the asking ends in
    seconds, the join code comes with what the STUN server saw, and no core
    spins meanwhile."""
    port = 27023
    with homes.Homes(drop_natpmp=True) as net, h.XServer(640, 360) as xa:
        with h.Game(xa, args=["--host", str(port), "--stun", STUN], prefix=net.prefix("a")) as host:
            cpu_before = cpu_seconds(host.proc.pid)
            h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=15, what_else=host.stderr)
            took, cpu = host.elapsed(), cpu_seconds(host.proc.pid) - cpu_before
            err = host.stderr()
            assert "no port mapping" in err and "no NAT-PMP answer" in err, err
            assert f"public address {homes.WAN['a']}:" in err, err
            assert cpu < 0.8 * took, f"{cpu:.1f} s of CPU in {took:.1f} s"
            xa.tap("Escape")
            assert host.wait(10) == 0, host.stderr()


def test_the_routers_lease_is_renewed():
    """A lease of six seconds: the mapping is still at the router after four
    of them, renewed at every half; gone after the host's ESC."""
    port = 27025
    config = tempfile.mkdtemp(prefix="kiwi-lease-")
    try:
        os.makedirs(os.path.join(config, "kiwi-derby"))
        with open(os.path.join(config, "kiwi-derby", "settings.cfg"), "w") as f:
            f.write("[network]\nport_lease = 6\n")
        with homes.Homes(upnp=True) as net, h.XServer(640, 360) as xa:
            with h.Game(xa, args=["--host", str(port)], env={"XDG_CONFIG_HOME": config},
                        prefix=net.prefix("a")) as host:
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20, what_else=host.stderr)
                assert "by UPnP" in host.stderr() and "a lease of 6 seconds" in host.stderr(), host.stderr()
                rule = f"dnat ip to {homes.LAN['a'][1]}:{port}"
                end = time.monotonic() + 24
                while time.monotonic() < end:
                    assert rule in net.router_rules(), "the lease ran out: " + net.log("upnp")[-1500:]
                    time.sleep(0.5)
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
            h.wait_for("the mapping gone", lambda: f"dport {port}" not in net.router_rules(), timeout=5)
    finally:
        shutil.rmtree(config, ignore_errors=True)


def test_a_hole_through_two_routers_that_map_nothing():
    host_port, joiner_port = 27016, 27017
    with homes.Homes() as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        status, out, err = public_address(net, "b", joiner_port)
        assert status == 0, err
        joiner_public = re.search(r"public address (\S+)", out).group(1)
        assert joiner_public.startswith(homes.WAN["b"] + ":"), out
        status, out, err = public_address(net, "a", host_port)
        assert status == 0, err
        host_public = re.search(r"public address (\S+)", out).group(1)
        # A joiner that came first is turned away by the host's router until the host sends.
        joiner = h.Game(xb, args=["--join", host_public, "--port", str(joiner_port), "--stun", STUN],
                        prefix=net.prefix("b"))
        try:
            time.sleep(2)
            with h.Game(xa, args=["--host", str(host_port), "--no-port-mapping", "--stun", STUN,
                                  "--peer", joiner_public], prefix=net.prefix("a")) as host:
                race_on_both(xa, xb, host, joiner)
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
                assert joiner.wait(10) == 0, joiner.stderr()
        finally:
            joiner.close()


def test_a_router_with_a_port_for_every_destination_is_named():
    host_port, joiner_port = 27018, 27019
    with homes.Homes(routers={"b": "symmetric"}) as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        start = time.monotonic()
        status, out, err = public_address(net, "b", joiner_port)
        assert status != 0 and "new outside port for every destination" in err, (status, out, err)
        assert f"forward UDP port {joiner_port}" in err, err
        assert time.monotonic() - start < 10
        status, out, _ = public_address(net, "a", host_port)
        host_public = re.search(r"public address (\S+)", out).group(1)
        # Both try all the same: each says plainly what would help, and stops.
        with h.Game(xa, args=["--host", str(host_port), "--no-port-mapping", "--stun", STUN,
                              "--peer", f"{homes.WAN['b']}:{joiner_port}"], prefix=net.prefix("a")) as host, \
                h.Game(xb, args=["--join", host_public, "--port", str(joiner_port), "--stun", STUN],
                       prefix=net.prefix("b")) as joiner:
            h.wait_for("the joiner to name its router", stderr_has(joiner, "new port for every destination"))
            # ...and on its screen at once, with what would help.
            h.wait_for("the router named on the joiner's screen", lambda: h.message_line_shown(
                xb.screenshot(), "THIS ROUTER GIVES A NEW PORT FOR EVERY DESTINATION"), timeout=3)
            assert h.message_line_shown(xb.screenshot(), "LET THE OTHER PLAYER HOST WITH A PORT FORWARDED OR"), \
                "what would help is not on the screen"
            assert joiner.wait(25) == 1, joiner.stderr()
            assert host.wait(5) == 1, host.stderr()
            for g in (host, joiner):
                assert g.elapsed() < 24, g.elapsed()
                assert "cannot reach the other player through the routers in 20 s" in g.stderr(), g.stderr()
                assert "playing with" not in g.stderr()
            assert "let the other player host" in joiner.stderr() or "host here" in joiner.stderr()


def settings_home(port):
    """A config folder whose settings file names the port to host on and the STUN server."""
    folder = tempfile.mkdtemp(prefix="kiwi-config-")
    os.makedirs(os.path.join(folder, "kiwi-derby"))
    with open(os.path.join(folder, "kiwi-derby", "settings.cfg"), "w") as f:
        f.write(f"[network]\nport = {port}\nstun_server = {STUN}\n")
    return folder


def test_hosting_and_joining_from_the_title():
    """No options at all: H on the title hosts with the settings' port and STUN
    server; J opens the line where the code is pasted from the clipboard (or
    an address typed); after the match the host waits for the next, and
    BACKSPACE takes it back to the title."""
    port = 27020
    config = settings_home(port)
    env = {"XDG_CONFIG_HOME": config}
    try:
        with homes.Homes(upnp=True) as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
            with h.Game(xa, env=env, prefix=net.prefix("a")) as host, \
                    h.Game(xb, env=env, prefix=net.prefix("b")) as joiner:
                h.wait_for("the host's title", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                xa.tap("h")
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20)
                code = re.search(r"join code (\S+)", host.stderr()).group(1)
                assert f"waiting for the other player on UDP port {port}" in host.stderr()
                # The code on the copying side's clipboard, pasted into the join line.
                clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=xb.env)
                clip.stdin.write(code.encode())
                clip.stdin.close()
                h.wait_for("the code on the clipboard", lambda: subprocess.run(
                    ["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                    env=xb.env).stdout == code)
                h.wait_for("the joiner's title", lambda: h.prompt_shown(xb.screenshot()), timeout=15)
                xb.tap("j")
                h.wait_for("the join screen", lambda: h.text_share(xb.screenshot(), FONT, "JOIN A GAME", 160, 120,
                                                                   GOLD) > 0.85)
                # A stray letter, erased, then the paste.
                xb.tap("x")
                xb.tap("BackSpace")
                xb.xdotool("key", "ctrl+v")
                time.sleep(0.5)
                xb.tap("Return")
                h.wait_for("the joiner to connect", stderr_has(joiner, f"connecting to {code}"), timeout=10,
                           what_else=joiner.stderr)
                clip.kill()
                race_on_both(xa, xb, host, joiner)
                # The joiner quits; the host says so and waits for the evening's
                # next match on the same port; BACKSPACE takes it back to its title.
                xb.tap("Escape")
                assert joiner.wait(10) == 0, joiner.stderr()
                h.wait_for("the host to wait again", stderr_has(host, "waiting for the other player again"),
                           timeout=15, what_else=host.stderr)
                assert "the other player left" in host.stderr()
                assert f"dnat ip to {homes.LAN['a'][1]}:{port}" in net.router_rules(), "the mapping went too soon"
                time.sleep(3.5)  # the farewell's words stand for 3 s
                xa.tap("BackSpace")
                h.wait_for("the host's title again", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                assert host.alive(), host.stderr()
                # Hosting again, and BACKSPACE on the waiting screen goes back.
                before = host.stderr().count("waiting for the other player")
                xa.tap("h")
                h.wait_for("the host waiting again",
                           lambda: host.stderr().count("waiting for the other player") > before)
                time.sleep(1)
                xa.tap("BackSpace")
                h.wait_for("the host's title once more", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                h.wait_for("the mapping gone", lambda: f"dport {port}" not in net.router_rules(), timeout=10)
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
    finally:
        shutil.rmtree(config, ignore_errors=True)


def test_two_homes_meet_from_the_title_by_keys_alone():
    """Two ordinary routers that map nothing, no options, only keys: H on one
    title; J on the other, the host's code typed with a slip first (told at
    once, no name looked up), then right; the joiner's screen shows its own
    code, typed on the host's waiting screen; both send and the race runs."""
    port = 27022
    config = settings_home(port)
    env = {"XDG_CONFIG_HOME": config}
    try:
        with homes.Homes() as net, h.XServer(960, 540) as xa, h.XServer(960, 540) as xb:
            h.load_references()
            with h.Game(xa, env=env, prefix=net.prefix("a")) as host, \
                    h.Game(xb, env=env, prefix=net.prefix("b")) as joiner:
                h.wait_for("the host's title", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                xa.tap("h")
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20)
                code = re.search(r"join code (\S+)", host.stderr()).group(1)
                assert f"public address {homes.WAN['a']}:{port}" in host.stderr(), host.stderr()
                h.wait_for("the joiner's title", lambda: h.prompt_shown(xb.screenshot()), timeout=15)
                xb.tap("j")
                h.wait_for("the join screen", lambda: h.text_share(xb.screenshot(), FONT, "JOIN A GAME", 160, 120,
                                                                   GOLD) > 0.97)
                # One letter wrong: its words in under a second, and nothing looked up.
                slipped = code[:1] + ("X" if code[1] != "X" else "Y") + code[2:]
                type_text(xb, slipped)
                xb.tap("Return")
                typed = time.monotonic()
                h.wait_for("the slip told", lambda: h.text_share(
                    xb.screenshot(), FONT, "THAT CODE HAS A MISTAKE IN IT", 200, 356, GOLD) > 0.97, timeout=3)
                assert time.monotonic() - typed < 1.0, time.monotonic() - typed
                assert "connecting to" not in joiner.stderr(), joiner.stderr()
                for _ in slipped:
                    xb.tap("BackSpace", hold=0.03)
                type_text(xb, code)
                xb.tap("Return")
                h.wait_for("the joiner's own code", stderr_has(joiner, "join code "), timeout=20,
                           what_else=joiner.stderr)
                assert f"connecting to {code.lower()}" in joiner.stderr(), joiner.stderr()
                theirs = re.search(r"join code (\S+)", joiner.stderr()).group(1)
                h.wait_for("the joiner's code on its screen",
                           lambda: h.message_line_shown(xb.screenshot(), "YOUR CODE FOR THE HOST " + theirs))
                # The routers turn both away until the host sends to the joiner's code.
                time.sleep(2)
                assert "playing with" not in host.stderr() + joiner.stderr()
                type_text(xa, theirs.lower())
                h.wait_for("the code on the host's line",
                           lambda: h.message_line_shown(xa.screenshot(), f"THE JOINER'S CODE {theirs}_"))
                xa.tap("Return")
                h.wait_for("the host sending", stderr_has(host, f"sending to the joiner at {homes.WAN['b']}:"),
                           what_else=host.stderr)
                race_on_both(xa, xb, host, joiner)
                xb.tap("Escape")
                assert joiner.wait(10) == 0, joiner.stderr()
                waits_again_then_ends(xa, host)
    finally:
        shutil.rmtree(config, ignore_errors=True)


def test_ipv6_is_told_plainly():
    """Names with only IPv6 addresses, and IPv6 written out: status 2 and why, on one line."""
    folder = tempfile.mkdtemp(prefix="kiwi-hosts-")
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 ip6-localhost ip6-loopback\n")
    try:
        for where in ("ip6-localhost", "ip6-localhost:27000", "::1", "[::1]:27000"):
            r = subprocess.run(["unshare", "--mount", "sh", "-c",
                                f'mount --bind "{hosts}" /etc/hosts && exec "$0" --join "$1"', h.GAME, where],
                               capture_output=True, text=True, timeout=20)
            assert r.returncode == 2, (where, r.returncode, r.stderr)
            assert "IPv4 only" in r.stderr, r.stderr
            assert "cannot find" not in r.stderr, r.stderr
            # Its one line: the usage is no help with an address.
            assert "usage:" not in r.stderr and r.stderr.count("\n") == 1, r.stderr
    finally:
        os.remove(hosts)
        os.rmdir(folder)


def test_a_watcher_in_the_other_home_follows_the_match_from_the_title():
    """H on the title hosts a match that is kept and watchable as --host's is:
    the router maps the watchers' TCP port beside the game's UDP port, and a
    watcher in the other home, given the join code, runs less than 1.5 s
    behind the host's screen. Both players' games keep the match."""
    from test_replay import watcher_lags, replays, info
    port = 27025
    config = settings_home(port)
    try:
        with homes.Homes(upnp=True) as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb, \
                h.XServer(640, 360) as xc:
            with h.Game(xa, env={"XDG_CONFIG_HOME": config}, prefix=net.prefix("a")) as host:
                h.wait_for("the host's title", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                xa.tap("h")
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20)
                h.wait_for("the watchers' port mapped", stderr_has(host, f"and TCP port {port} for whoever watches"),
                           timeout=10, what_else=host.stderr)
                # The router's own rule for it: the protocol byte 6 is TCP.
                assert f"0x6 th dport {port} dnat ip to {homes.LAN['a'][1]}:{port}" in net.router_rules(), \
                    net.router_rules()
                code = re.search(r"join code (\S+)", host.stderr()).group(1)
                with h.Game(xb, args=["--join", code], prefix=net.prefix("b")) as joiner, \
                        h.Game(xc, args=["--watch", code], prefix=net.prefix("b"), capture_sound=False) as watcher:
                    race_on_both(xa, xb, host, joiner)
                    h.wait_for("one watching", stderr_has(host, "1 watching"), timeout=15, what_else=watcher.stderr)
                    lags = watcher_lags(xa, xc)
                    assert max(lags) <= 1.5, lags
                    xb.tap("Escape")
                    assert joiner.wait(10) == 0, joiner.stderr()
                    h.wait_for("the match's end on the watcher", stderr_has(watcher, "the match is over after"),
                               timeout=15, what_else=watcher.stderr)
                    assert "plays differently" not in watcher.stderr(), watcher.stderr()
                    xc.tap("Escape")
                    assert watcher.wait(5) == 0, watcher.stderr()
                    kept = [f for f in replays(joiner) if f.endswith("-join.kdr")]
                    assert len(kept) == 1 and info(kept[0])[0] > 300, replays(joiner)
                time.sleep(3.5)  # the farewell's words stand for 3 s
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
                kept = [f for f in replays(host) if f.endswith("-host.kdr")]
                assert len(kept) == 1, replays(host)
                ticks, as_recorded, text = info(kept[0])
                assert ticks > 300 and as_recorded, text
    finally:
        shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("SKIP: the homes' network namespaces need root", flush=True)
        raise SystemExit(0)
    for tool in ("ip", "nft", "turnserver", "turnutils_stunclient", "miniupnpd", "unshare", "xclip"):
        h.need(tool)
    h.run(test_ipv6_is_told_plainly, test_a_code_through_the_hosts_upnp_router, test_hosting_and_joining_from_the_title,
          test_two_homes_meet_from_the_title_by_keys_alone, test_a_mapping_by_nat_pmp,
          test_a_hole_through_two_routers_that_map_nothing, test_a_router_with_a_port_for_every_destination_is_named,
          test_a_router_that_drops_nat_pmp, test_the_routers_lease_is_renewed,
          test_a_watcher_in_the_other_home_follows_the_match_from_the_title)
