// The settings screen and the game's own keys, driven by key presses as the
// loop hands them on.
#include <allegro.h>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "app/controls.h"
#include "app/settings_screen.h"
#include "frame/scene.h"
#include "game/computer.h"
#include "game/playfield.h"
#include "net/join_code.h"
#include "platform/sound_volume.h"
#include "sound_spy.h"

namespace {

TEST(SettingsScreen, RemapsAKeyAndRefusesOnesInUse) {
    cSettings s;
    cSettingsScreen screen;
    screen.open(s);
    volatile char held[KEY_MAX] = {};
    EXPECT_TRUE(screen.press(KEY_ENTER, s));  // the first row: blue's up
    EXPECT_TRUE(screen.catching());
    EXPECT_EQ(screen.menu.rows[0].value, "PRESS A KEY");
    struct Refused {
        int key;
        const char *word;
    };
    // A refused key says what holds it; ENTER after a game's own key is the
    // game's own too, and swaps nothing.
    for (const Refused &r : {Refused{KEY_UP, "UP IS TAKEN BY RED UP: ENTER SWAPS"},
                             Refused{KEY_S, "S IS TAKEN BY BLUE DOWN: ENTER SWAPS"},
                             Refused{KEY_P, "P IS THE GAME'S OWN: PAUSE"}, Refused{KEY_ENTER, "ENTER IS THE GAME'S OWN: START"},
                             Refused{KEY_H, "H IS THE GAME'S OWN: HOST"}, Refused{KEY_J, "J IS THE GAME'S OWN: JOIN"},
                             Refused{KEY_M, "M IS THE GAME'S OWN: MUTE"}, Refused{KEY_ESC, "ESC IS THE GAME'S OWN: QUIT"},
                             Refused{KEY_F5, "F5 CANNOT STEER A HORSE"}}) {
        EXPECT_TRUE(screen.press(r.key, s));
        EXPECT_EQ(screen.menu.note, r.word);
        EXPECT_TRUE(screen.catching());
        EXPECT_EQ(s.keys[0][0], KEY_W);
    }
    screen.press(KEY_W, s);  // its own key again is fine
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.keys[0][0], KEY_W);

    screen.press(KEY_ENTER, s);
    screen.press(KEY_Q, s);
    EXPECT_EQ(s.keys[0][0], KEY_Q);
    EXPECT_EQ(screen.menu.rows[0].value, "Q");
    EXPECT_EQ(screen.menu.note, "");

    // A key the other horse holds, then ENTER: the two rows trade keys. A
    // key pressed between the two takes the offer back.
    screen.press(KEY_ENTER, s);
    screen.press(KEY_DOWN, s);
    EXPECT_EQ(screen.menu.note, "DOWN IS TAKEN BY RED DOWN: ENTER SWAPS");
    screen.press(KEY_ENTER, s);
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.keys[0][0], KEY_DOWN);
    EXPECT_EQ(s.keys[1][1], KEY_Q);
    EXPECT_EQ(screen.menu.rows[0].value, "DOWN");
    EXPECT_EQ(screen.menu.rows[3].value, "Q");
    EXPECT_EQ(screen.menu.note, "");
    screen.press(KEY_ENTER, s);
    screen.press(KEY_UP, s);  // red's up: the offer stands...
    screen.press(KEY_P, s);   // ...until another key is pressed
    screen.press(KEY_ENTER, s);
    EXPECT_TRUE(screen.catching());
    EXPECT_EQ(s.keys[0][0], KEY_DOWN);
    EXPECT_EQ(s.keys[1][0], KEY_UP);
    screen.press(KEY_Z, s);
    EXPECT_EQ(s.keys[0][0], KEY_Z);

    // Shift comes through no key buffer: caught as it goes down, not when
    // it was held already as the catching began.
    screen.press(KEY_S, s);  // to blue's down
    screen.press(KEY_ENTER, s);
    held[KEY_LSHIFT] = 1;
    screen.tick(held, s);
    EXPECT_TRUE(screen.catching());
    held[KEY_LSHIFT] = 0;
    screen.tick(held, s);
    held[KEY_RSHIFT] = 1;
    screen.tick(held, s);
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.keys[0][1], KEY_RSHIFT);

    // BACKSPACE while a key is caught keeps the old one and stays on the screen.
    screen.press(KEY_ENTER, s);
    EXPECT_TRUE(screen.press(KEY_BACKSPACE, s));
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.keys[0][1], KEY_RSHIFT);
    EXPECT_FALSE(screen.press(KEY_BACKSPACE, s));
}

TEST(SettingsScreen, VolumesScreenAndShapeAndTheTestRow) {
    cSettings s;
    cSettingsScreen screen;
    screen.open(s);
    for (int i = 0; i < 5; i++) screen.press(KEY_DOWN, s);  // music
    screen.press(KEY_RIGHT, s);
    EXPECT_EQ(s.musicVolume, 10);  // at the top already
    for (int i = 0; i < 12; i++) screen.press(KEY_LEFT, s);
    EXPECT_EQ(s.musicVolume, 0);
    EXPECT_EQ(screen.menu.rows[5].value, "0 / 10");
    screen.press(KEY_ENTER, s);
    EXPECT_EQ(s.musicVolume, 1);
    screen.press(KEY_DOWN, s);
    screen.press(KEY_LEFT, s);
    EXPECT_EQ(s.effectsVolume, 9);
    screen.press(KEY_DOWN, s);
    screen.press(KEY_ENTER, s);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_EQ(screen.menu.rows[7].value, "WINDOW");
    screen.press(KEY_DOWN, s);
    screen.press(KEY_RIGHT, s);
    EXPECT_TRUE(s.keepShape);
    EXPECT_EQ(screen.menu.rows[8].value, "KEEP SHAPE");

    // The test row: keys pressed there only show, they change nothing.
    screen.press(KEY_UP, s);
    screen.press(KEY_UP, s);
    screen.press(KEY_UP, s);
    screen.press(KEY_UP, s);
    screen.press(KEY_ENTER, s);
    volatile char held[KEY_MAX] = {};
    held[KEY_W] = held[KEY_S] = held[KEY_UP] = 1;
    const cSettings before = s;
    screen.press(KEY_W, s);
    screen.press(KEY_UP, s);
    screen.tick(held, s);
    EXPECT_EQ(screen.menu.rows[4].value, "S W UP");
    EXPECT_EQ(screen.menu.selected, 4);
    EXPECT_TRUE(s == before);
    screen.press(KEY_ENTER, s);
    EXPECT_EQ(screen.menu.rows[4].value, "ENTER TO TRY");
}

TEST(SettingsScreen, ComputerLevelMatchAndTheNetworkValuesTypedIn) {
    cSettings s;
    cSettingsScreen screen;
    screen.open(s);
    for (int i = 0; i < 9; i++) screen.press(KEY_DOWN, s);  // the computer
    EXPECT_EQ(screen.menu.rows[9].value, "NORMAL");
    screen.press(KEY_LEFT, s);
    screen.press(KEY_LEFT, s);
    EXPECT_EQ(s.computerLevel, kLevelHardest);  // round from the easiest
    EXPECT_EQ(screen.menu.rows[9].value, "HARDEST");

    screen.press(KEY_DOWN, s);  // the match, ENDLESS at first, round both ways
    EXPECT_EQ(screen.menu.rows[10].label, "MATCH");
    for (auto [key, length, shown] : {std::tuple{KEY_ENTER, 1, "FIRST TO 3"}, {KEY_RIGHT, 2, "FIRST TO 5"},
                                      {KEY_RIGHT, 0, "ENDLESS"}, {KEY_LEFT, 2, "FIRST TO 5"}, {KEY_LEFT, 1, "FIRST TO 3"}}) {
        screen.press(key, s);
        EXPECT_EQ(s.matchLength, length) << shown;
        EXPECT_EQ(screen.menu.rows[10].value, shown);
    }

    screen.press(KEY_DOWN, s);  // the port
    screen.press(KEY_ENTER, s);
    EXPECT_TRUE(screen.catching());
    for (int i = 0; i < 5; i++) screen.press(KEY_BACKSPACE, s);
    for (int k : {KEY_7, KEY_A, KEY_0_PAD, KEY_0, KEY_0, KEY_0, KEY_0})  // a letter is no digit; five at most
        screen.press(k, s);
    EXPECT_EQ(screen.menu.rows[11].value, "70000_");
    screen.press(KEY_ENTER, s);  // out of range: refused, still typing
    EXPECT_TRUE(screen.catching());
    EXPECT_NE(screen.menu.note.find("1 TO 65535"), std::string::npos);
    EXPECT_EQ(s.netPort, 26940);
    screen.press(KEY_BACKSPACE, s);
    screen.press(KEY_ENTER, s);
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.netPort, 7000);

    screen.press(KEY_DOWN, s);  // the STUN server: W, S and Down type there, they choose no row
    screen.press(KEY_ENTER, s);
    for (int k : {KEY_S, KEY_T, KEY_U, KEY_N, KEY_STOP, KEY_W, KEY_DOWN, KEY_COLON, KEY_3, KEY_4, KEY_7, KEY_8})
        screen.press(k, s);
    EXPECT_EQ(screen.menu.selected, 12);
    screen.press(KEY_ENTER, s);
    EXPECT_EQ(s.stunServer, "stun.w:3478");
    EXPECT_EQ(screen.menu.rows[12].value, "STUN.W:3478");
    // Emptied and kept: none. Emptied and BACKSPACE once more: as it was.
    screen.press(KEY_ENTER, s);
    for (int i = 0; i < 11; i++) screen.press(KEY_BACKSPACE, s);
    screen.press(KEY_ENTER, s);
    EXPECT_EQ(s.stunServer, "");
    EXPECT_EQ(screen.menu.rows[12].value, "NONE");
    screen.press(KEY_ENTER, s);
    screen.press(KEY_X, s);
    screen.press(KEY_BACKSPACE, s);
    screen.press(KEY_BACKSPACE, s);
    EXPECT_FALSE(screen.catching());
    EXPECT_EQ(s.stunServer, "");
}

// Each key row shows its own horse's key, and the trying row the keys held.
TEST(SettingsScreen, ShowsEachRowsOwnKey) {
    cSettings s;
    s.keys[0][0] = KEY_Q;
    s.keys[0][1] = KEY_A;
    s.keys[1][0] = KEY_8_PAD;
    s.keys[1][1] = KEY_RSHIFT;
    cSettingsScreen screen;
    screen.open(s);
    const char *const want[4] = {"Q", "A", "PAD8", "RSHIFT"};
    for (int r = 0; r < 4; r++) EXPECT_EQ(screen.menu.rows[r].value, want[r]) << screen.menu.rows[r].label;
    volatile char held[KEY_MAX] = {};
    EXPECT_EQ(held_key_names(held), "NONE HELD");
    held[KEY_A] = held[KEY_8_PAD] = held[KEY_ESC] = 1;
    EXPECT_EQ(held_key_names(held), "A PAD8");
}

struct ControlsTest : ::testing::Test {
    std::unique_ptr<cGameState> state = std::make_unique<cGameState>();
    cSettings settings;
    cControls controls;
    volatile char held[KEY_MAX] = {};
    void SetUp() override {
        state->create();
        controls.settings = &settings;  // no files, no samples
    }
    // One tick with these presses; gives whether the rules' tick runs.
    bool tick(std::vector<int> presses, cInput &input, bool local = true) {
        return controls.tick(*state, input, local, presses, held);
    }
};

TEST_F(ControlsTest, SettingsOpenOnTheTitleOnlyAndHideTheKeysFromTheRules) {
    cInput in = {};
    in.enter = in.onePlayer = in.up[0] = true;
    EXPECT_TRUE(tick({KEY_O}, in));
    EXPECT_TRUE(controls.screenOpen);
    EXPECT_FALSE(in.enter || in.onePlayer || in.up[0]);
    EXPECT_NE(controls.menu(), nullptr);
    tick({KEY_BACKSPACE}, in);
    EXPECT_FALSE(controls.screenOpen);
    EXPECT_EQ(controls.menu(), nullptr);

    state->title.playing = true;
    tick({KEY_O}, in);
    EXPECT_FALSE(controls.screenOpen);
    state->title.playing = false;
    tick({KEY_O}, in, false);  // a network game has no settings screen
    EXPECT_FALSE(controls.screenOpen);
}

// I on the title opens how to play, BACKSPACE goes back; meanwhile the rules
// and the title's own keys get nothing, and only M, F11 and Alt+ENTER answer.
TEST_F(ControlsTest, HowToPlayOpensWithIOnTheTitleAndGoesBackWithBackspace) {
    const struct {
        const char *what;
        bool playing, local;
        std::vector<std::vector<int>> ticks;  // the presses of each tick
        bool open, settingsOpen, keysHidden, muted;
    } cases[] = {
        {"I opens it", false, true, {{KEY_I}}, true, false, true, false},
        {"BACKSPACE goes back", false, true, {{KEY_I}, {}, {KEY_BACKSPACE}}, false, false, false, false},
        {"both on one tick", false, true, {{KEY_I, KEY_BACKSPACE}}, false, false, false, false},
        {"the title's keys do nothing over it", false, true, {{KEY_I}, {KEY_O, KEY_P, KEY_1, KEY_ENTER, KEY_I}},
         true, false, true, false},
        {"M mutes over it", false, true, {{KEY_I}, {KEY_M}}, true, false, true, true},
        {"not over the settings screen", false, true, {{KEY_O}, {KEY_I}}, false, true, true, false},
        {"not in a race", true, true, {{KEY_I}}, false, false, false, false},
        {"not in a network game", false, false, {{KEY_I}}, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controls = cControls();
        controls.settings = &settings;
        state->title.playing = c.playing;
        cInput in = {};
        for (const auto &presses : c.ticks) {
            in = {};
            in.enter = in.up[1] = true;
            tick(presses, in, c.local);
        }
        EXPECT_EQ(controls.howToOpen, c.open);
        EXPECT_EQ(controls.screenOpen, c.settingsOpen);
        EXPECT_EQ(!in.enter && !in.up[1], c.keysHidden);
        EXPECT_EQ(controls.muted, c.muted);
        EXPECT_EQ(controls.menu() != nullptr, c.settingsOpen);
    }
    // Nor over a replay's title, which is the recording's.
    controls = cControls();
    controls.settings = &settings;
    controls.replaying = true;
    state->title.playing = false;
    cInput in = {};
    tick({KEY_I}, in);
    EXPECT_FALSE(controls.howToOpen) << "over a replay";
    // Its pictures run on its own ticks, from the start each time it opens.
    controls = cControls();
    controls.settings = &settings;
    for (int t = 0; t < 5; t++) tick(t == 0 ? std::vector<int>{KEY_I} : std::vector<int>{}, in);
    EXPECT_EQ(controls.howTo.tick, 5);
    tick({KEY_BACKSPACE}, in);
    tick({KEY_I}, in);
    EXPECT_EQ(controls.howTo.tick, 1);
}

TEST_F(ControlsTest, PauseOnlyInALocalRaceAndAltEnterIsNoEnter) {
    cInput in = {};
    EXPECT_TRUE(tick({KEY_P}, in));
    EXPECT_FALSE(controls.paused);  // no race yet
    state->title.playing = true;
    EXPECT_FALSE(tick({KEY_P}, in));
    EXPECT_TRUE(controls.paused);
    EXPECT_FALSE(tick({}, in));
    EXPECT_TRUE(tick({KEY_P}, in));
    EXPECT_TRUE(tick({KEY_P}, in, false));
    EXPECT_FALSE(controls.paused);

    bool full = true;
    static bool *asked;
    asked = &full;
    controls.set_full_screen = [](bool on) { *asked = on; };
    held[KEY_ALT] = 1;
    in.enter = true;
    tick({KEY_ENTER}, in);
    EXPECT_FALSE(in.enter);
    EXPECT_FALSE(full);
    EXPECT_FALSE(settings.fullScreen);
    held[KEY_ALT] = 0;
    in.enter = true;
    tick({KEY_F11}, in);
    EXPECT_TRUE(in.enter);
    EXPECT_TRUE(full);
}

// F11 and Alt+ENTER on the settings screen switch the screen and leave the
// cursor where it was, the SCREEN row showing the new mode.
TEST_F(ControlsTest, FullScreenSwitchedOnTheSettingsScreenKeepsTheCursor) {
    cInput in = {};
    tick({KEY_O}, in);
    tick({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, in);  // effects
    ASSERT_EQ(controls.menu()->selected, 6);
    tick({KEY_F11}, in);
    EXPECT_FALSE(settings.fullScreen);
    EXPECT_EQ(controls.menu()->selected, 6);
    EXPECT_EQ(controls.menu()->rows[7].value, "WINDOW");
    held[KEY_ALT] = 1;
    tick({KEY_ENTER}, in);
    held[KEY_ALT] = 0;
    EXPECT_TRUE(settings.fullScreen);
    EXPECT_EQ(controls.menu()->selected, 6);
    EXPECT_EQ(controls.menu()->rows[7].value, "FULL SCREEN");
    EXPECT_TRUE(controls.screenOpen);
}

// The join screen as the loop runs it: a screen of the controls that takes
// every letter (M, P, O, H, 1 are letters there), hides the keys from the
// rules, lets F11 switch the screen, and ends in a place to join, or back.
TEST_F(ControlsTest, TheJoinScreenTakesTheKeysUntilAPlaceToJoinOrBack) {
    bool full = true;
    static bool *asked;
    asked = &full;
    controls.set_full_screen = [](bool on) { *asked = on; };
    controls.open_join();
    ASSERT_NE(controls.menu(), nullptr);
    EXPECT_EQ(controls.menu()->heading, "JOIN A GAME");
    EXPECT_NE(controls.menu()->hint.find("ON AN EMPTY LINE GOES BACK"), std::string::npos) << controls.menu()->hint;
    struct Step {
        std::vector<int> presses;
        std::string typed;  // the characters, one for each press
        const char *line;   // the row's value afterwards
        bool open, chosen;
    };
    const Step steps[] = {
        {{KEY_M, KEY_P, KEY_O, KEY_H, KEY_1}, "mpoh1", "MPOH1_", true, false},
        {{KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE}, "\b\b\b\b\b", "_", true, false},
        {{KEY_F11}, std::string(1, '\0'), "_", true, false},
        {{KEY_Z, KEY_ENTER}, "z\r", "Z_", true, false},  // no code nor address: said, still open
        {{KEY_BACKSPACE, KEY_1, KEY_2, KEY_7, KEY_STOP, KEY_0, KEY_STOP, KEY_0, KEY_STOP, KEY_1, KEY_COLON, KEY_5},
         "\b127.0.0.1:5", "127.0.0.1:5_", true, false},
        {{KEY_ENTER}, "\r", "127.0.0.1:5_", false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        ASSERT_EQ(step.presses.size(), step.typed.size());
        std::vector<int> characters(step.typed.begin(), step.typed.end());
        cInput in = {};
        in.enter = in.onePlayer = in.up[1] = true;
        EXPECT_TRUE(controls.tick(*state, in, true, step.presses, held, &characters));
        EXPECT_FALSE(in.enter || in.onePlayer || in.up[1]) << "the rules saw the join screen's keys";
        EXPECT_EQ(controls.join.menu.rows[0].value, step.line);
        EXPECT_EQ(controls.joinOpen, step.open);
        EXPECT_EQ(controls.joinChosen, step.chosen);
        EXPECT_FALSE(controls.muted || controls.paused || controls.screenOpen);
        if (step.line == std::string("Z_")) {
            EXPECT_NE(controls.join.menu.note, "ENTER JOINS   CTRL+V PASTES") << "no word on what was wrong";
        }
    }
    EXPECT_FALSE(full) << "F11 did not switch the screen";
    EXPECT_EQ(controls.menu(), nullptr);
    EXPECT_EQ(controls.joinOptions.mode, cNetOptions::Join);
    EXPECT_EQ(controls.joinOptions.address, "127.0.0.1");
    EXPECT_EQ(controls.joinOptions.port, 5);

    // BACKSPACE on the empty line goes back to the title, nothing chosen.
    controls.open_join();
    std::vector<int> characters = {'\b'};
    cInput in = {};
    controls.tick(*state, in, true, {KEY_BACKSPACE}, held, &characters);
    EXPECT_FALSE(controls.joinOpen);
    EXPECT_FALSE(controls.joinChosen);
    EXPECT_EQ(controls.menu(), nullptr);
}

// Over the network M mutes, unless the host's waiting screen has its line
// for the joiner's code, where M is a letter.
TEST_F(ControlsTest, MIsALetterWhileALineElsewhereTakesThem) {
    for (const bool taken : {true, false}) {
        controls.muted = false;
        controls.lineTaken = taken;
        cInput in = {};
        controls.tick(*state, in, false, {KEY_M}, held);
        EXPECT_EQ(controls.muted, !taken) << taken;
    }
}

// A code with one letter wrong gets its words on the join screen, which
// stays open for the slip to be mended.
TEST_F(ControlsTest, TheJoinScreenSaysACodeHasAMistake) {
    std::string code = join_code_make({{0xcb007109u, 26940}, 26940, 0xc0a80114u});
    code[5] = code[5] == 'X' ? 'Y' : 'X';
    controls.open_join();
    std::vector<int> presses(code.size(), 0), characters(code.begin(), code.end());
    presses.push_back(KEY_ENTER);
    characters.push_back('\r');
    cInput in = {};
    controls.tick(*state, in, true, presses, held, &characters);
    EXPECT_TRUE(controls.joinOpen);
    EXPECT_FALSE(controls.joinChosen);
    EXPECT_EQ(controls.join.menu.note, "THAT CODE HAS A MISTAKE IN IT");
}

// EFFECTS changed on the settings screen plays the kiwi's chirp, its data
// already at the new level; MUSIC changed plays nothing; muted, the chirp
// plays silent.
TEST_F(ControlsTest, ChangingTheEffectsPlaysTheChirpAtTheNewLevel) {
    cAssets samples = {};
    SAMPLE **all[] = {&samples.intro, &samples.titleMusic, &samples.kiwiSound, &samples.winSound};
    for (SAMPLE **one : all) {
        *one = create_sample(16, 0, 44100, 1);
        static_cast<uint16_t *>((*one)->data)[0] = 65535;
    }
    const cSettings fromFile;
    controls.create(settings, fromFile, "", samples);
    auto kiwi = [&] { return int(static_cast<uint16_t *>(samples.kiwiSound->data)[0]) - 32768; };
    struct Step {
        std::vector<int> presses;
        int effects;       // the setting afterwards
        bool chirps;       // the kiwi's sample started, once
        double gain;       // its data's level
    };
    const Step steps[] = {
        {{KEY_O, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, 10, false, 1.0},
        {{KEY_LEFT}, 10, false, 1.0},  // the music's row
        {{KEY_DOWN, KEY_LEFT}, 9, true, volume_gain(9)},
        {{KEY_LEFT}, 8, true, volume_gain(8)},
        {{KEY_LEFT}, 7, true, volume_gain(7)},
        {{KEY_RIGHT}, 8, true, volume_gain(8)},
        {{KEY_UP}, 8, false, volume_gain(8)},
    };
    cInput in = {};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.effects);
        played_samples().clear();
        tick(step.presses, in);
        EXPECT_EQ(settings.effectsVolume, step.effects);
        size_t chirps = 0;
        for (const PlayedSample &p : played_samples()) chirps += p.sample == samples.kiwiSound;
        EXPECT_EQ(played_samples().size(), chirps) << "something else played";
        EXPECT_EQ(chirps, step.chirps ? 1u : 0u);
        EXPECT_NEAR(kiwi(), 32767 * step.gain, 2);
    }
    tick({KEY_M}, in);  // M mutes over the settings screen too
    ASSERT_TRUE(controls.muted);
    played_samples().clear();
    tick({KEY_DOWN, KEY_RIGHT}, in);
    ASSERT_EQ(played_samples().size(), 1u);
    EXPECT_EQ(kiwi(), 0);
    for (SAMPLE **one : all) destroy_sample(*one);
}

}  // namespace

namespace {

// Every line the screen can show fits on the playfield in the game's font:
// the longest key names in the notes, the hint, the legend either way.
TEST(SettingsScreen, EveryLineFitsOnThePlayfield) {
    FONT *font = load_font(KIWI_SOURCE_DIR "/assets/sFont.pcx", NULL, NULL);
    ASSERT_NE(font, nullptr);
    cSettings s;
    s.keys[0][1] = KEY_BACKSLASH;
    cSettingsScreen screen;
    screen.open(s);
    // Presses the keys in turn (a count before a key repeats it) and gives the note left.
    auto note_after = [&](std::vector<int> keys) {
        for (size_t i = 0; i < keys.size(); i++) {
            const int times = keys[i] < 0 ? -keys[i++] : 1;
            for (int t = 0; t < times; t++) screen.press(keys[i], s);
        }
        return screen.menu.note;
    };
    std::vector<std::string> lines = {
        screen.menu.hint,
        note_after({KEY_ENTER}),
        note_after({KEY_BACKSLASH}),  // taken by blue's down
        note_after({KEY_ESC}),
        note_after({KEY_BACKSPACE, -4, KEY_DOWN, KEY_ENTER}),              // the test row
        note_after({KEY_ENTER, -7, KEY_DOWN, KEY_ENTER}),                  // the port, typed
        note_after({KEY_0, -5, KEY_BACKSPACE, KEY_ENTER}),                 // an empty port
        note_after({KEY_BACKSPACE, KEY_DOWN, KEY_ENTER, KEY_COLON, KEY_COLON, KEY_ENTER}),  // a bad server
    };
    cJoinScreen join;  // and the join screen's words
    join.open();
    lines.push_back(join.menu.note);
    lines.push_back(join.menu.hint);
    for (int i = 0; i < 40; i++) screen.press(KEY_W, s);  // the longest name typed
    lines.push_back(screen.menu.rows[12].value);
    for (const std::string &line : lines) {
        const int x = line == screen.menu.hint ? kMenuHeadingX : line == lines.back() ? kMenuValueX : kMenuRowX;
        EXPECT_LE(x + text_length(font, line.c_str()), kPlayfieldWidth) << line;
        EXPECT_FALSE(line.empty());
    }
    volatile char held[KEY_MAX] = {};
    for (int k = 1; k < KEY_MAX; k++) held[k] = 1;  // every key at once
    EXPECT_LE(kMenuValueX + text_length(font, held_key_names(held).c_str()), kPlayfieldWidth);
    s.keys[1][0] = KEY_BACKSLASH;  // the longest name on a line with "(YOU)"
    s.keys[0][1] = KEY_RCONTROL;
    for (bool full : {true, false})
        for (int computer : {-1, 0, 1}) {
            s.fullScreen = full;
            char legend[kLegendLines][96];
            for (int i = 0, n = legend_lines(s, font, legend, computer, kLevelHardest); i < n; i++)
                EXPECT_LE(text_length(font, legend[i]), kPlayfieldWidth) << legend[i];
        }
    destroy_font(font);
}

}  // namespace
