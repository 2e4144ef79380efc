"""Hiccups: the link between two real games cut for 3, 12 and 25 s mid-race
by the proxy between them (5 % loss and 100 ms round trip besides). Both
screens show the notice within 0.6 s; after 3 and 12 s the race goes on by
itself, with no correction of 10 ticks or more (the guesses stop a few ticks
into the silence); after 25 s both games end within a second of each other
with the lost-link words, and no word of the link being back before them: the
joiner leaves with status 3, the host says so and waits for the next match."""
import os
import re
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


def watch_screens(screens, shows, start, limit):
    """For each screen, when it first showed what `shows` looks for after
    start: midway between the last screenshot without it and the first with
    it (each screen watched by a thread of its own), and that first one's
    start; None where it never came within limit seconds."""
    seen = [None] * len(screens)

    def watch(i, x):
        before = start
        while time.monotonic() - start < limit:
            taken = time.monotonic()
            if shows(x):
                seen[i] = ((before + taken) / 2 - start, taken - start)
                return
            before = taken

    threads = [threading.Thread(target=watch, args=(i, x)) for i, x in enumerate(screens)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return seen


def cut(proxy, seconds, screens):
    """Cuts the link; gives, for each screen, when the notice came after the cut."""
    start = time.monotonic()
    proxy.cut_until = start + seconds
    return watch_screens(screens, notice_on, start, 3)


def lost_on(x):
    return h.text_share(x.screenshot(), FONT, LOST, *LOST_AT, WHITE) > 0.95


def came_in_time(seen, within=0.6):
    """A screenshot here takes a tenth of a second or more, so the time each
    screen showed the notice is known to about that: the midway estimate may
    lie that much past the limit, the first shot with it a little more."""
    return None not in seen and all(mid <= within + 0.05 and first <= within + 0.25 for mid, first in seen)


def noticed_after(game):
    """The silences at which the game put the notice up, as it says on stderr."""
    return [int(line.split(" for ")[1].split()[0]) for line in game.stderr().splitlines()
            if "nothing from the other player for" in line]


def horse_shown(x, raw):
    return x.screenshot().find(raw, step=1)[2] > 20


def into_view(x, key, raw, screens):
    """Holds a key until that horse shows on every screen (at most 5 s)."""
    x.key_down(key)
    try:
        h.wait_for("the horse steered into view", lambda: all(horse_shown(s, raw) for s in screens), timeout=5)
    finally:
        x.key_up(key)


def won_meanwhile(xa, xb, blue, red):
    """A race can be won in a minute of play: the winner's screen pins the winner
    in the middle and parks the loser off the playfield, and the kiwis that keep
    coming leave the winner too heavy to steer. So a horse alone on both screens
    is a won race: ENTER restarts it, which puts blue above the playfield and red
    below it, and each is steered back into view."""
    if not all(horse_shown(x, blue) != horse_shown(x, red) for x in (xa, xb)):
        return False
    print("a race was won meanwhile: ENTER for the next", flush=True)
    xa.tap("Return")
    into_view(xb, "Up", red, (xa, xb))
    into_view(xa, "s", blue, (xa, xb))
    time.sleep(1)
    return True


def steers(xa, xb, red):
    """The joiner's key moves red on both screens. Every kiwi it has taken makes
    the horse slower to steer, so the key is held until red has moved on the
    joiner's own screen (at most 3 s), not for a fixed time."""
    before = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    key = "Up" if before[0] > xb.height // 2 else "Down"
    xb.key_down(key)
    try:
        h.wait_for("red to move", lambda: abs(net.horse(xb.screenshot(), red)[1] - before[1]) > 20, timeout=3)
    except AssertionError:
        pass  # told below, with both screens' heights
    finally:
        xb.key_up(key)
    time.sleep(1.0)  # the horse's speed dies away and the inputs are confirmed
    after = [net.horse(x.screenshot(), red)[1] for x in (xa, xb)]
    return all(abs(a - b) > 20 for a, b in zip(after, before)), (before, after)


def test_outages_resume_or_end_as_a_lost_link():
    with h.XServer(640, 360) as xa, h.XServer(640, 360) as xb:
        host, joiner, proxy = net.start_pair(xa, xb)
        try:
            net.start_race(xa, xb, host, joiner)
            blue, red = net.horse_colours(xa.screenshot())

            for seconds, play_on in ((3, 30), (12, 60)):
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
                    try:
                        moved, ys = steers(xa, xb, red)
                    except AssertionError as e:  # red parked off the playfield: blue has won
                        moved, ys = False, str(e)
                    if not moved and won_meanwhile(xa, xb, blue, red):
                        continue
                    assert moved, (f"after the {seconds} s cut the race did not go on: {ys}\nhost:\n"
                                   f"{host.stderr()[-800:]}\njoiner:\n{joiner.stderr()[-800:]}")
                    time.sleep(2)
                for g in (host, joiner):
                    assert g.alive(), g.stderr()
                    assert "left" not in g.stderr() and "lost" not in g.stderr(), g.stderr()

            # 25 s: both end, within a second of each other, with the lost-link words.
            seen = cut(proxy, 25, (xa, xb))
            print(f"25 s cut: the notice after {seen} s", flush=True)
            assert came_in_time(seen), f"25 s: notice after {seen}"
            ended = watch_screens((xa, xb), lost_on, time.monotonic(), 25)
            assert None not in ended, f"the lost-link words on the host's and the joiner's screens: {ended}"
            apart = abs(ended[0][0] - ended[1][0])
            print(f"25 s cut: the lost-link words came {apart:.2f} s apart on the two screens", flush=True)
            assert apart <= 1.0, ended
            # The joiner leaves with the lost link's own status; the host says
            # so and waits for the next match.
            assert joiner.wait(10) == 3, joiner.stderr()
            net.waits_again_then_ends(xa, host)
            for g in (host, joiner):
                err = g.stderr()
                assert "the connection to the other player was lost" in err, err
                assert "the other player left" not in err
                # Back after the 3 s and the 12 s cut only, never on the way to "lost".
                assert err.count("connection is back") == 2, err
                # The race jumped little when it went on: the longest correction
                # of the match, the two returns among them.
                longest = int(re.search(r"corrections \(longest (\d+) ticks\)", err).group(1))
                print(f"the longest correction of the match: {longest} ticks", flush=True)
                assert longest < 10, err
        finally:
            proxy.close()
            host.close()
            joiner.close()


if __name__ == "__main__":
    h.run(test_outages_resume_or_end_as_a_lost_link)
