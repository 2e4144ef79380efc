"""Two homes whose routers both give a new port for every destination: no hole
goes through either, and the race goes through a TURN relay (coturn with a
user and a password) in the internet between them, in step, with the screen
saying so. Each game on its own virtual X server."""
import os
import re
import shutil
import stat
import tempfile
import time

import harness as h
import homes
from test_homes import public_address, type_text
from test_net import horse, horse_colours, start_race, steer, waits_again_then_ends

STUN = homes.STUN_IP


def stderr_has(game, text):
    return lambda: text in game.stderr()


def relay_settings(password, port=None):
    """A config folder whose settings name the relay, its user and password, for this user alone
    (and, with port, the port to host on and the STUN server)."""
    folder = tempfile.mkdtemp(prefix="kiwi-relay-")
    os.makedirs(os.path.join(folder, "kiwi-derby"))
    path = os.path.join(folder, "kiwi-derby", "settings.cfg")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(f"[network]\nrelay = turn:{homes.RELAY_IP}\nrelay_user = {homes.RELAY_USER}\n"
                f"relay_password = {password}\n")
        if port:
            f.write(f"port = {port}\nstun_server = {STUN}\n")
    return folder, path


def way_line_shown(shot):
    """The relay's line in the top-right corner: grey text in the right half of the top rows."""
    w, ht = shot.width, shot.height
    return shot.count(w // 2, 0, w, ht // 6, lambda p: p == (200, 200, 200), step=1) > 200


def in_step(xa, xb):
    """The host's keys move blue on both screens, the joiner's red."""
    blue, red = horse_colours(xa.screenshot())
    time.sleep(1.0)
    (_, ba, _), (_, bb, _) = horse(xa.screenshot(), blue), horse(xb.screenshot(), blue)
    steer(xa, "s")
    (_, ba2, _), (_, bb2, _) = horse(xa.screenshot(), blue), horse(xb.screenshot(), blue)
    assert ba2 > ba + 20 and bb2 > bb + 20, f"S on the host: {ba} -> {ba2}, {bb} -> {bb2}"
    (_, ra, _), (_, rb, _) = horse(xa.screenshot(), red), horse(xb.screenshot(), red)
    steer(xb, "Up")
    (_, ra2, _), (_, rb2, _) = horse(xa.screenshot(), red), horse(xb.screenshot(), red)
    assert ra2 < ra - 20 and rb2 < rb - 20, f"Up on the joiner: {ra} -> {ra2}, {rb} -> {rb2}"


def corner_colours(shot):
    seen = {}
    w, ht = shot.width, shot.height
    for y in range(0, ht // 8):
        for x in range(w // 2, w):
            p = shot.pixel(x, y)
            if p != (0, 0, 0):
                seen.setdefault(p, []).append((x, y))
    return "; ".join(f"{p}: {len(v)} from {v[0]}" for p, v in sorted(seen.items(), key=lambda i: -len(i[1]))[:12])


def test_a_race_through_the_relay_when_both_routers_refuse():
    host_port, joiner_port = 27030, 27031
    routers = {"a": "symmetric", "b": "symmetric"}
    with homes.Homes(routers=routers, relay=True) as net, h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        config, path = relay_settings(net.relay_password)
        try:
            # The host's relay and its password from its settings file; it
            # knows the joiner's outside address (its code) to let it in.
            host = h.Game(xa, args=["--host", str(host_port), "--no-port-mapping", "--stun", STUN,
                                    "--peer", f"{homes.WAN['b']}:{joiner_port}"],
                          env={"XDG_CONFIG_HOME": config}, prefix=net.prefix("a"))
            try:
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=25,
                           what_else=host.stderr)
                err = host.stderr()
                assert "new port for every destination" in err, err
                relayed = re.search(r"relays this game at (\S+)", err)
                assert relayed and relayed.group(1).startswith(homes.RELAY_IP + ":"), err
                code = re.search(r"join code (\S+)", err).group(1)
                # The joiner names the relay on its command line, the password in its environment.
                with h.Game(xb, args=["--join", code, "--port", str(joiner_port), "--stun", STUN,
                                      "--relay", f"turn:{homes.RELAY_IP}", "--relay-user", homes.RELAY_USER],
                            env={"KIWI_RELAY_PASSWORD": net.relay_password}, prefix=net.prefix("b")) as joiner:
                    start_race(xa, xb, host, joiner)
                    for g in (host, joiner):
                        assert f"the race goes through the relay at {homes.RELAY_IP}" in g.stderr(), g.stderr()
                    for x in (xa, xb):
                        h.wait_for("the relay's line on the screen", lambda: way_line_shown(x.screenshot()),
                                   timeout=5, what_else=lambda: corner_colours(x.screenshot()))
                    in_step(xa, xb)
                    time.sleep(3)  # a few of the once-a-second hashes compared
                    xb.tap("Escape")
                    assert joiner.wait(10) == 0, joiner.stderr()
                    said = {"joiner": joiner.stderr()}
                waits_again_then_ends(xa, host)
                said["host"] = host.stderr()
                for who, err in said.items():
                    assert "OUT OF STEP" not in err.upper(), err
                    assert net.relay_password not in err, "the relay's password on stderr"
                    rtt = re.findall(r"round trip (\d+) ms, \d+ forged", err)
                    assert rtt, err
                    print(f"{who}: round trip {rtt[-1]} ms through the relay; "
                          + "; ".join(re.findall(r"the race goes through the relay at \S+ \([^)]*\)", err)))
            finally:
                host.close()
            # The relay carried the race: its user's allocation, the joiner's
            # address let in, a channel bound, and the allocation given back at the end.
            log = net.log("relay")
            for said_there in (f"username=<{homes.RELAY_USER}>", "CREATE_PERMISSION processed, success",
                               "CHANNEL_BIND processed, success", "lifetime=0"):
                assert said_there in log, (said_there, log[-2000:])
            assert oct(stat.S_IMODE(os.stat(path).st_mode)) == "0o600"
        finally:
            shutil.rmtree(config, ignore_errors=True)


def test_a_joiner_behind_a_refusing_router_goes_through_the_relay():
    """The host's router an ordinary one, the joiner's a new port for every
    destination: the joiner takes an address at the relay, its code for the
    host names it, and the host's holes to it let the race in."""
    host_port, joiner_port = 27033, 27034
    with homes.Homes(routers={"b": "symmetric"}, relay=True) as net, \
            h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        config, _ = relay_settings(net.relay_password)
        try:
            status, out, err = public_address(net, "a", host_port)
            assert status == 0, err
            host_public = re.search(r"public address (\S+)", out).group(1)
            joiner = h.Game(xb, args=["--join", host_public, "--port", str(joiner_port), "--stun", STUN,
                                      "--relay", f"turn:{homes.RELAY_IP}", "--relay-user", homes.RELAY_USER],
                            env={"KIWI_RELAY_PASSWORD": net.relay_password}, prefix=net.prefix("b"))
            try:
                h.wait_for("the joiner's code for the host", stderr_has(joiner, "join code "), timeout=15,
                           what_else=joiner.stderr)
                err = joiner.stderr()
                relayed = re.search(r"relays this game at (\S+)", err)
                assert relayed and relayed.group(1).startswith(homes.RELAY_IP + ":"), err
                code = re.search(r"join code (\S+)", err).group(1)
                with h.Game(xa, args=["--host", str(host_port), "--no-port-mapping", "--stun", STUN, "--peer", code],
                            env={"XDG_CONFIG_HOME": config}, prefix=net.prefix("a")) as host:
                    start_race(xa, xb, host, joiner)
                    for g in (host, joiner):
                        assert f"the race goes through the relay at {homes.RELAY_IP}" in g.stderr(), g.stderr()
                    in_step(xa, xb)
                    xa.tap("Escape")
                    assert host.wait(10) == 0, host.stderr()
                    assert "relays this game" not in host.stderr(), "the host took a relay address it did not need"
                assert joiner.wait(10) == 0, joiner.stderr()
                assert "OUT OF STEP" not in joiner.stderr().upper()
            finally:
                joiner.close()
            assert "CHANNEL_BIND processed, success" in net.log("relay"), net.log("relay")[-2000:]
        finally:
            shutil.rmtree(config, ignore_errors=True)


def test_from_the_titles_through_the_relay():
    """Both routers refuse, no options, only keys: H, the host's code (at the
    relay) typed on J's line, the joiner's code typed on the host's waiting
    screen, and the race goes through the relay."""
    port = 27036
    with homes.Homes(routers={"a": "symmetric", "b": "symmetric"}, relay=True) as net, \
            h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        config, _ = relay_settings(net.relay_password, port)
        env = {"XDG_CONFIG_HOME": config}
        try:
            with h.Game(xa, env=env, prefix=net.prefix("a")) as host, \
                    h.Game(xb, env=env, prefix=net.prefix("b")) as joiner:
                h.wait_for("the host's title", lambda: h.prompt_shown(xa.screenshot()), timeout=15)
                xa.tap("h")
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=25, what_else=host.stderr)
                assert "relays this game at " + homes.RELAY_IP in host.stderr(), host.stderr()
                code = re.search(r"join code (\S+)", host.stderr()).group(1)
                h.wait_for("the joiner's title", lambda: h.prompt_shown(xb.screenshot()), timeout=15)
                xb.tap("j")
                time.sleep(0.5)
                type_text(xb, code)
                xb.tap("Return")
                h.wait_for("the joiner's own code", stderr_has(joiner, "join code "), timeout=20,
                           what_else=joiner.stderr)
                theirs = re.search(r"join code (\S+)", joiner.stderr()).group(1)
                # The relay lets the joiner in once the host's player types its code.
                time.sleep(1)
                type_text(xa, theirs.lower())
                xa.tap("Return")
                start_race(xa, xb, host, joiner)
                for g in (host, joiner):
                    assert f"the race goes through the relay at {homes.RELAY_IP}" in g.stderr(), g.stderr()
                in_step(xa, xb)
                xb.tap("Escape")
                assert joiner.wait(10) == 0, joiner.stderr()
                waits_again_then_ends(xa, host)
        finally:
            shutil.rmtree(config, ignore_errors=True)


def test_a_password_others_may_read_is_not_used():
    """The relay's password in a settings file the group may read: refused
    with the file named, the password never on stderr, and a relay without
    a password is no way to host: status 2 and why. A wrong password: the
    relay says no, and the host hosts all the same, without it."""
    with homes.Homes(routers={"a": "symmetric"}, relay=True) as net, h.XServer(640, 360) as xa:
        config, path = relay_settings(net.relay_password)
        os.chmod(path, 0o640)
        try:
            with h.Game(xa, args=["--host", "27032", "--no-port-mapping", "--stun", STUN],
                        env={"XDG_CONFIG_HOME": config}, prefix=net.prefix("a")) as host:
                h.wait_for("the refusal", stderr_has(host, "needs its password"), timeout=10,
                           what_else=host.stderr)
                err = host.stderr()
                assert path in err and "not the user's alone" in err, err
                assert "needs its password" in err, err
                assert net.relay_password not in err
                assert host.wait(10) == 2, err
            with h.Game(xa, args=["--host", "27035", "--no-port-mapping", "--stun", STUN,
                                  "--relay", f"turn:{homes.RELAY_IP}", "--relay-user", homes.RELAY_USER],
                        env={"KIWI_RELAY_PASSWORD": "not-" + net.relay_password}, prefix=net.prefix("a")) as host:
                h.wait_for("the host's join code", stderr_has(host, "join code "), timeout=20, what_else=host.stderr)
                err = host.stderr()
                assert f'no relay: the relay at {homes.RELAY_IP}:3478 refused the user "{homes.RELAY_USER}"' in err, err
                assert "relays this game" not in err and net.relay_password not in err, err
                xa.tap("Escape")
                assert host.wait(10) == 0, host.stderr()
        finally:
            shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("SKIP: the homes' network namespaces need root", flush=True)
        raise SystemExit(0)
    for tool in ("ip", "nft", "turnserver", "turnutils_stunclient"):
        h.need(tool)
    h.run(test_a_race_through_the_relay_when_both_routers_refuse,
          test_a_joiner_behind_a_refusing_router_goes_through_the_relay, test_from_the_titles_through_the_relay,
          test_a_password_others_may_read_is_not_used)
