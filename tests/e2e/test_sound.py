"""The sound the game really plays, captured through ALSA's file plugin.

The capture's null device takes data as fast as the mixer makes it, so its
sample count is no clock. The file's growth is watched instead: the wall time
at which the bytes of a sound's start were written is when the game played it.
"""
import os
import time

import harness as h


def test_intro_at_once_and_title_music_after_the_intro():
    growth = []  # (seconds since start, bytes in the capture)
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        while game.elapsed() < 6.0:
            size = os.path.getsize(game.sound_file) if os.path.exists(game.sound_file) else 0
            growth.append((game.elapsed(), size))
            time.sleep(0.02)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        frames, rate, channels, data_start = h.read_capture(game.sound_file)

    def written_at(seconds_of_sound):
        offset = data_start + int(seconds_of_sound * rate) * 2 * channels
        return next((t for t, size in growth if size >= offset), None)

    intro = h.loud_from(frames, rate)
    assert intro is not None, "nothing was heard"
    heard = written_at(intro)
    assert heard is not None and heard < 1.5, f"the intro started {heard} s after launch"
    # After the intro jingle ends there is a gap, then the music.
    quiet = next((i / rate for i in range(int(intro * rate), len(frames), rate // 20)
                  if max(abs(v) for v in frames[i:i + rate // 5] or [0]) < 300), None)
    assert quiet is not None, "the intro never ends"
    music = h.loud_from(frames[int(quiet * rate):], rate)
    assert music is not None, "no title music"
    music_heard = written_at(quiet + music)
    assert music_heard is not None
    delay = music_heard - heard
    print(f"intro heard {heard:.2f} s after launch, title music {delay:.2f} s after the intro")
    # 200 ticks of intro: 3.33 s, with the sound device's buffering on top.
    assert 2.9 < delay < 4.2, f"the title music came {delay:.2f} s after the intro"


def test_no_sound_device_plays_silently():
    with h.XServer(1280, 720) as x, h.Game(x, capture_sound=False,
                                           env={"ALSA_CONFIG_PATH": "/nonexistent"}) as game:
        time.sleep(4.0)  # past the intro: the title music would start now
        assert game.alive(), game.stderr()
        x.tap("Return")
        time.sleep(0.5)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


if __name__ == "__main__":
    h.run(test_intro_at_once_and_title_music_after_the_intro, test_no_sound_device_plays_silently)
