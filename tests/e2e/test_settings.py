"""The settings screen and the game's own keys, as a player uses them: remapping
a horse's key (kept for the next launch), the pause, the mute, and the
playfield kept in shape on a 5:4 screen; the how-to-play screen, moving, and
back to the title."""
import os
import shutil
import tempfile
import time

import desktop as d
import harness as h

FONT = os.path.join(h.ASSETS, "sFont.pcx")
GOLD, WHITE, BLUE_TEXT, GREY = (255, 220, 90), (255, 255, 255), (150, 190, 255), (150, 150, 170)


def text_width(text):
    glyphs = h.font_glyphs(FONT)
    return sum(len(glyphs[ord(c) - 32][0]) for c in text)


def shows(shot, text, x, y, colour):
    return h.text_share(shot, FONT, text, x, y, colour) > 0.9


def legend_shows(shot, text):
    return h.legend_share(shot, FONT, text, BLUE_TEXT) > 0.9


ROWS_Y, ROW_STEP, ROWS = 220, 52, 13  # the settings screen's rows


def menu_value(row):
    return 800, ROWS_Y + ROW_STEP * row


class Config:
    """A settings folder of the test's own, kept across launches."""

    def __init__(self, files=None):
        self.home = tempfile.mkdtemp(prefix=f"kiwi-e2e-23-{os.getpid()}-")
        self.folder = os.path.join(self.home, "kiwi-derby")
        os.makedirs(self.folder)
        for name, text in (files or {}).items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(text)
        self.env = {"XDG_CONFIG_HOME": self.home}

    def text(self):
        with open(os.path.join(self.folder, "settings.cfg")) as f:
            return f.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.home, ignore_errors=True)


def horse_colours(shot):
    blue = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]}
    red = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3]}
    return blue - red, red - blue


def start_race(x, screenshot):
    h.wait_for("the prompt", lambda: h.prompt_shown(screenshot()), timeout=20)
    blue, red = horse_colours(screenshot())
    x.tap("Return")
    h.wait_for("the race to start", lambda: h.logo_share(screenshot()) < 0.05)
    time.sleep(0.3)
    return blue, red


def test_remap_blue_up_to_q_kept_for_the_next_launch():
    h.load_references()
    with Config() as cfg:
        with h.XServer(1280, 720) as x, h.Game(x, env=cfg.env) as game:
            h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
            assert legend_shows(x.screenshot(), "BLUE HORSE:  W / S")
            x.tap("o")
            h.wait_for("the settings screen", lambda: shows(x.screenshot(), "SETTINGS", 160, 120, GOLD))
            x.tap("Return")  # the first row: blue's up key waits for its new key
            h.wait_for("the row to wait", lambda: shows(x.screenshot(), "PRESS A KEY", *menu_value(0), WHITE))
            x.tap("Up")  # red's: refused, with a word
            note = "UP IS TAKEN BY RED UP"
            h.wait_for("the refusal", lambda: shows(x.screenshot(), note, 200, ROWS_Y + ROW_STEP * ROWS + ROW_STEP // 2, GOLD))
            x.tap("q")
            h.wait_for("Q on the row", lambda: shows(x.screenshot(), "Q", *menu_value(0), WHITE))
            x.tap("BackSpace")
            h.wait_for("the legend with Q", lambda: legend_shows(x.screenshot(), "BLUE HORSE:  Q / S"))
            assert "blue_up = Q" in cfg.text(), cfg.text()

            blue, _ = start_race(x, x.screenshot)
            step = 720 * 40 // 720
            low = h._steer(x, x.screenshot, "s", blue, +1, step)
            x.tap("w", hold=0.8)
            time.sleep(0.5)
            assert abs(h._horse_y(x.screenshot, blue) - low) < step / 4, "W still steers the blue horse"
            h._steer(x, x.screenshot, "q", blue, -1, step / 2)
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()
            assert "settings" not in game.stderr(), game.stderr()

        with h.XServer(1280, 720) as x, h.Game(x, env=cfg.env) as game:
            h.wait_for("the legend with Q, next launch",
                       lambda: legend_shows(x.screenshot(), "BLUE HORSE:  Q / S"), timeout=20)


def test_a_hostile_settings_file_or_folder_costs_one_line_never_the_game():
    h.load_references()
    # A FIFO with no writer where the file is: a plain open would block for ever.
    with Config() as cfg:
        os.mkfifo(os.path.join(cfg.folder, "settings.cfg"))
        with h.XServer(1280, 720) as x, h.Game(x, env=cfg.env) as game:
            h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
            lines = [l for l in game.stderr().splitlines() if "settings" in l]
            assert len(lines) == 1 and "not a regular file" in lines[0], game.stderr()
            assert legend_shows(x.screenshot(), "BLUE HORSE:  W / S")
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()
    # A config folder that cannot be made (a file in its way): a change is
    # told once, and the game plays on with it.
    with Config() as cfg:
        blocked = os.path.join(cfg.home, "blocked")
        with open(blocked, "w") as f:
            f.write("in the way\n")
        with h.XServer(1280, 720) as x, h.Game(x, env={"XDG_CONFIG_HOME": blocked}) as game:
            h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
            x.tap("o")
            h.wait_for("the settings screen", lambda: shows(x.screenshot(), "SETTINGS", 160, 120, GOLD))
            for _ in range(5):
                x.tap("Down")
            x.tap("Left")
            x.tap("Left")
            h.wait_for("music at 8", lambda: shows(x.screenshot(), "8 / 10", *menu_value(5), WHITE))
            lines = [l for l in game.stderr().splitlines() if "settings" in l]
            assert len(lines) == 1 and "not kept" in lines[0], game.stderr()
            with open(blocked) as f:
                assert f.read() == "in the way\n"
            x.tap("Escape")
            assert game.wait(5) == 0, game.stderr()


def test_pause_stops_the_race_resumes_it_and_goes_back_to_the_title():
    h.load_references()
    words = "P GO ON   BACKSPACE TITLE"
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        start_race(x, x.screenshot)
        x.tap("p")
        paused_x = (1920 - text_width(words)) // 2
        paused_y = 540 - len(h.font_glyphs(FONT)[0]) // 2
        h.wait_for("the pause's words", lambda: shows(x.screenshot(), words, paused_x, paused_y, WHITE))
        # Nothing moves: the stars, the kiwis, the horses.
        first = bytes(x.screenshot().data)
        time.sleep(0.6)
        assert bytes(x.screenshot().data) == first, "the picture moved while paused"
        x.tap("p")
        h.wait_for("the pause's words to go", lambda: not shows(x.screenshot(), words, paused_x, paused_y, WHITE))
        shot = bytes(x.screenshot().data)
        time.sleep(0.3)
        assert bytes(x.screenshot().data) != shot, "the race did not go on"
        # Paused again, BACKSPACE: the title, and ENTER races from it.
        x.tap("p")
        h.wait_for("the pause's words", lambda: shows(x.screenshot(), words, paused_x, paused_y, WHITE))
        x.tap("BackSpace")
        h.wait_for("the title", lambda: h.prompt_shown(x.screenshot()) and legend_shows(x.screenshot(), "BLUE HORSE:  W / S"))
        start_race(x, x.screenshot)
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_keep_shape_at_1280x1024_has_bars_and_square_pixels():
    h.load_references()
    with Config({"settings.cfg": "[screen]\nshape = keep\n"}) as cfg, \
            h.XServer(1280, 1024) as x, h.Game(x, env=cfg.env) as game:
        # The playfield at 2/3: 1280 x 720, 152 rows of bars above and below.
        def picture():
            return x.screenshot().region(0, 152, 1280, 720)
        blue, _ = start_race(x, picture)
        shot = x.screenshot()
        black = shot.encode((0, 0, 0))
        for y in list(range(0, 152)) + list(range(872, 1024)):
            assert set(shot.row(y)) == {black}, f"row {y} is not part of a black bar"
        # The box of the blue horse's main colours: on the playfield as in its
        # picture, here at 2/3 both ways (stretched it would be 2/3 by 0.95).
        def box(points):
            xs, ys = [p[0] for p in points], [p[1] for p in points]
            return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        width, height, pixel = h.read_bmp(os.path.join(h.ASSETS, "sHorse.bmp"))
        main = set(h.colours(os.path.join(h.ASSETS, "sHorse.bmp"))[:3]) - \
            set(h.colours(os.path.join(h.ASSETS, "sHorse2.bmp"))[:3])
        want_w, want_h = box([(px, py) for py in range(height) for px in range(width) if pixel(px, py) in main])
        got_w, got_h = box([(px, y) for y in range(152, 872) for px, v in enumerate(shot.row(y)) if v in blue])
        assert abs(got_w - want_w * 2 / 3) <= 3 and abs(got_h - want_h * 2 / 3) <= 3, \
            f"the horse's colours cover {got_w} x {got_h}, not 2/3 of {want_w} x {want_h}"
        assert "shape" not in game.stderr(), game.stderr()


def f11_and_alt_enter_under(wm):
    """F11 mid-race: a window of the size a --window start has (also where the
    window manager would keep the screen's size, the task bar over the
    picture), then Alt+ENTER full screen again, the race where it was."""
    h.load_references()
    with Config() as cfg, h.XServer(1280, 720) as x, d.WindowManager(x, wm), \
            h.Game(x, env=cfg.env) as game:
        window = d.game_window(x)
        h.wait_for("full screen", lambda: d.geometry(x, window) == (0, 0, 1280, 720))
        blue, _ = start_race(x, x.screenshot)
        low = h._steer(x, x.screenshot, "s", blue, +1, 40) / 720

        def picture():
            return x.screenshot().region(*d.geometry(x, window))

        def horse_where_it_was(what):
            shot = picture()
            assert h.logo_share(shot) < 0.05, f"the title is back in {what}"
            share = h._horse_y(picture, blue) / shot.height
            assert abs(share - low) < 0.03, f"the blue horse at {share:.2f} of the height in {what}, not {low:.2f}"

        x.tap("F11")
        h.wait_for("a window", lambda: d.geometry(x, window)[2:] == (1104, 621))
        h.wait_for("the setting kept", lambda: "mode = window" in cfg.text())
        time.sleep(0.3)
        horse_where_it_was("the window")
        # Alt held, ENTER tapped: full screen again, and no ENTER for the race.
        x.key_down("Alt_L")
        x.tap("Return")
        x.key_up("Alt_L")
        h.wait_for("full screen again", lambda: d.geometry(x, window) == (0, 0, 1280, 720))
        h.wait_for("the setting kept", lambda: "mode = full" in cfg.text())
        time.sleep(0.3)
        horse_where_it_was("full screen")
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_f11_and_alt_enter_switch_to_a_window_and_back_keeping_the_race():
    f11_and_alt_enter_under("openbox")


def test_f11_back_to_a_window_under_icewm():
    f11_and_alt_enter_under("icewm")


def test_the_join_screen_types_over_moving_stars_and_goes_back():
    """J's screen is one of the loop's: its stars move, M and P are letters on
    its line (no mute, no pause), and BACKSPACE on the empty line goes back."""
    h.load_references()
    with Config() as cfg, h.XServer(1280, 720) as x, h.Game(x, env=cfg.env) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        x.tap("j")
        h.wait_for("the join screen", lambda: shows(x.screenshot(), "JOIN A GAME", 160, 120, GOLD))
        hint = "BACKSPACE ERASES, ON AN EMPTY LINE GOES BACK"
        assert shows(x.screenshot(), hint, 160, 980, (150, 150, 170)), "no word on going back"
        first = bytes(x.screenshot().data)
        time.sleep(0.3)
        assert bytes(x.screenshot().data) != first, "the stars stood still behind the join screen"
        x.tap("m")
        x.tap("p")
        h.wait_for("MP on the line", lambda: shows(x.screenshot(), "MP_", 800, 260, WHITE))
        assert h.text_share(x.screenshot(), FONT, "MUTED", 1920 - 16 - text_width("MUTED"), 1008, GREY) < 0.1, \
            "M muted the game instead of typing"
        for _ in range(3):
            x.tap("BackSpace")
        h.wait_for("the title again", lambda: legend_shows(x.screenshot(), "BLUE HORSE:  W / S"))
        assert game.alive(), game.stderr()
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()


def test_m_mutes_and_unmutes_the_sound():
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        time.sleep(1.0)  # the title music plays
        size = lambda: os.path.getsize(game.sound_file)
        loud_end = size()
        x.tap("m")
        muted_from = size()
        time.sleep(1.5)
        muted_to = size()
        # The corner says so while the sound is off.
        corner = (1920 - 16 - text_width("MUTED"), 1080 - 16 - 56)
        assert shows(x.screenshot(), "MUTED", *corner, GREY), "no MUTED in the corner"
        x.tap("m")
        time.sleep(1.5)
        assert h.text_share(x.screenshot(), FONT, "MUTED", *corner, GREY) < 0.1, "MUTED stayed after the second M"
        x.tap("Escape")
        assert game.wait(5) == 0, game.stderr()
        frames, rate, channels, start = h.read_capture(game.sound_file)

    def at(offset):
        return (offset - start) // (2 * channels)
    margin = rate // 10  # what was mixed before the key came
    before = frames[max(0, at(loud_end) - rate):at(loud_end)]
    muted = frames[at(muted_from) + margin:at(muted_to)]
    after = frames[at(muted_to) + margin:]
    assert len(muted) > rate // 2, "too little sound captured while muted"
    assert max(abs(v) for v in before) > 1000, "no music before M"
    assert max(abs(v) for v in muted) < 30, f"sound while muted: {max(abs(v) for v in muted)}"
    assert max(abs(v) for v in after) > 1000, "no music after the second M"


def kiwi_columns(shot, colours, rows):
    """The screen columns where the kiwi's own colours show in these playfield rows."""
    y0 = h.to_screen(0, rows[0], shot.width, shot.height)[1]
    y1 = h.to_screen(0, rows[1], shot.width, shot.height)[1]
    found = set()
    for y in range(y0, y1, 3):
        found.update(x for x, v in enumerate(shot.row(y)) if v in colours)
    return frozenset(found)


def test_i_shows_how_to_play_moving_and_backspace_goes_back_to_the_title():
    h.load_references()
    with h.XServer(1280, 720) as x, h.Game(x) as game:
        h.wait_for("the prompt", lambda: h.prompt_shown(x.screenshot()), timeout=20)
        assert legend_shows(x.screenshot(), "BLUE HORSE:  W / S")
        x.tap("i")
        h.wait_for("how to play", lambda: shows(x.screenshot(), "HOW TO PLAY", 160, 40, GOLD))
        shot = x.screenshot()
        assert h.logo_share(shot) < 0.05, "the logo under the screen"
        assert shows(shot, "BLUE HORSE  W / S", 160, 1080 - 2 * 56 - 24, BLUE_TEXT), "the keys in force"
        # The kiwis fly at the first horse: seen at other places from one screenshot to the next.
        kiwi = {shot.encode(c) for c in h.colours(os.path.join(h.ASSETS, "sKiwi.bmp"))[:4]}
        seen = set()
        for _ in range(15):
            columns = kiwi_columns(x.screenshot(), kiwi, (190, 350))
            if columns:
                seen.add(columns)
            time.sleep(0.2)
        assert len(seen) >= 2, f"the kiwis did not move: {len(seen)} places seen"
        x.tap("BackSpace")
        h.wait_for("the title again", lambda: h.logo_share(x.screenshot()) > 0.9 and h.prompt_shown(x.screenshot()))
        # And ESC quits from it, as from everywhere.
        x.tap("i")
        h.wait_for("how to play", lambda: shows(x.screenshot(), "HOW TO PLAY", 160, 40, GOLD))
        x.tap("Escape")
        assert game.wait(10) == 0


if __name__ == "__main__":
    h.run(test_remap_blue_up_to_q_kept_for_the_next_launch, test_the_join_screen_types_over_moving_stars_and_goes_back,
          test_a_hostile_settings_file_or_folder_costs_one_line_never_the_game,
          test_pause_stops_the_race_resumes_it_and_goes_back_to_the_title,
          test_keep_shape_at_1280x1024_has_bars_and_square_pixels,
          test_f11_and_alt_enter_switch_to_a_window_and_back_keeping_the_race, test_f11_back_to_a_window_under_icewm,
          test_m_mutes_and_unmutes_the_sound, test_i_shows_how_to_play_moving_and_backspace_goes_back_to_the_title)
