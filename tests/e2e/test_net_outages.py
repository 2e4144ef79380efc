"""Hiccups: the link between two real games cut for 3, 10 and 25 s mid-race
by the proxy between them (5 % loss and 100 ms round trip besides). Both
screens show the notice within 0.6 s; after 3 and 10 s the race goes on by
itself; after 25 s both games end within a second of each other with the
lost-link words and status 3."""
import os
import threading
import time

import harness as h
import test_net as net

FONT = os.path.join(h.ASSETS, "sFont.pcx")
WHITE = (255, 255, 255)
NOTICE = "WAITING FOR THE OTHER PLAYER'S CONNECTION"
LOST = "THE CONNECTION TO THE OTHER PLAYER WAS LOST"


def centred(text, y):
    """Where a line across the middle of the playfield starts (the font's glyphs are 56 high)."""
    width = sum(len(g[0]) for g in (h.font_glyphs(FONT)[ord(c) - 32] for c in text))
    return (1920 - width) // 2, y


NOTICE_AT = centred(NOTICE, 540 - 84)
LOST_AT = centred(LOST, 540 - 84)


NOTICE_INK = h.text_ink(FONT, NOTICE)  # worked out once: the screens are watched as fast as they can be read


def notice_on(x):
    shot = x.screenshot()
    hits = sum(shot.pixel(*h.to_screen(NOTICE_AT[0] + dx, NOTICE_AT[1] + dy, shot.width, shot.height)) == WHITE
               for dx, dy in NOTICE_INK)
    return hits > 0.95 * len(NOTICE_INK)


def cut(proxy, seconds, screens):
    """Cuts the link; gives, for each screen, when the notice came after the cut:
    midway between the last screenshot without it and the first with it (each
    screen watched by a thread of its own), and that first one's start."""
    start = time.monotonic()
    proxy.cut_until = start + seconds
    seen = [None] * len(screens)

    def watch(i, x):
        before = start
        while time.monotonic() - start < 3:
            taken = time.monotonic()
            if notice_on(x):
                seen[i] = ((before + taken) / 2 - start, taken - start)
                return
            before = taken

    threads = [threading.Thread(target=watch, args=(i, x)) for i, x in enumerate(screens)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return seen


def came_in_time(seen, within=0.6):
    """A screenshot here takes a tenth of a second or more, so the time each
    screen showed the notice is known to about that: the midway estimate may
    lie that much past the limit, the first shot with it a little more."""
    return None not in seen and all(mid <= within + 0.05 and first <= within + 0.25 for mid, first in seen)


def noticed_after(game):
    """The silences at which the game put the notice up, as it says on stderr."""
    return [int(line.split(" for ")[1].split()[0]) for line in game.stderr().splitlines()
            if "nothing from the other player for" in line]


def steers(xa, xb, red):
    before = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    net.steer(xb, "Up" if before[0] > xb.height // 2 else "Down")
    after = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    return all(abs(a - b) > 20 for a, b in zip(after, before)), (before, after)


def test_outages_resume_or_end_as_a_lost_link():
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = net.start_pair(xa, xb)
        try:
            net.start_race(xa, xb, host, joiner)
            _, red = net.horse_colours(xa.screenshot())

            for seconds, play_on in ((3, 30), (10, 60)):
                seen = cut(proxy, seconds, (xa, xb))
                print(f"{seconds} s cut: the notice after (midway, first shot) {seen} s on the host's and the "
                      "joiner's screens", flush=True)
                assert came_in_time(seen), f"{seconds} s: notice after {seen}"
                for g in (host, joiner):
                    h.wait_for("the game's word", lambda: len(noticed_after(g)) >= (1 if seconds == 3 else 2))
                    assert 500 <= noticed_after(g)[-1] < 600, g.stderr()
                # Both come back by themselves once the link does.
                time.sleep(max(0.0, proxy.cut_until - time.monotonic()))
                for x in (xa, xb):
                    h.wait_for("the notice to go", lambda: not notice_on(x), timeout=3)
                for g in (host, joiner):
                    assert g.alive(), g.stderr()
                    assert "connection is back" in g.stderr(), g.stderr()
                # ... and race on: the joiner's keys move red on both screens, again and again.
                until = time.monotonic() + play_on
                while time.monotonic() < until:
                    moved, ys = steers(xa, xb, red)
                    assert moved, f"after the {seconds} s cut the race did not go on: {ys}"
                    time.sleep(2)
                for g in (host, joiner):
                    assert g.alive(), g.stderr()
                    assert "left" not in g.stderr() and "lost" not in g.stderr(), g.stderr()

            # 25 s: both end, within a second of each other, with the lost-link words.
            seen = cut(proxy, 25, (xa, xb))
            print(f"25 s cut: the notice after {seen} s", flush=True)
            assert came_in_time(seen), f"25 s: notice after {seen}"
            for x in (xa, xb):
                h.wait_for("the lost-link words", lambda: h.text_share(x.screenshot(), FONT, LOST, *LOST_AT, WHITE) > 0.95,
                           timeout=25)
            ended = {}
            while len(ended) < 2 and time.monotonic() < proxy.cut_until + 10:
                for name, g in (("host", host), ("joiner", joiner)):
                    if name not in ended and not g.alive():
                        ended[name] = time.monotonic()
                time.sleep(0.02)
            assert len(ended) == 2, f"still running: {ended}"
            apart = abs(ended["host"] - ended["joiner"])
            print(f"25 s cut: the games ended {apart:.2f} s apart", flush=True)
            assert apart <= 1.0, apart
            for g in (host, joiner):
                assert g.wait(1) == 3, g.stderr()
                assert "the connection to the other player was lost" in g.stderr(), g.stderr()
                assert "the other player left" not in g.stderr()
        finally:
            proxy.close()
            host.close()
            joiner.close()


if __name__ == "__main__":
    h.run(test_outages_resume_or_end_as_a_lost_link)
