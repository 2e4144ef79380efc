// The settings file read from good, damaged and hostile files, written back,
// and the checks every such text file passes before the library's parser sees it.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/library_config.h"
#include "platform/settings.h"
#include "platform/text_file_check.h"

namespace {

// A scratch folder of the test's own, removed afterwards.
struct Scratch {
    std::string dir;
    Scratch() {
        char name[] = "/tmp/kiwi-settings-XXXXXX";
        dir = mkdtemp(name);
    }
    ~Scratch() { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string path(const char *name) const { return dir + "/" + name; }
};

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What was written to a stream, and how many lines.
struct Captured {
    std::FILE *f = std::tmpfile();
    ~Captured() { std::fclose(f); }
    std::string text() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
        return s;
    }
    int lines() {
        int n = 0;
        for (char c : text()) n += c == '\n';
        return n;
    }
};

cSettings played_with() {
    cSettings s;
    s.keys[0][0] = KEY_Q;
    s.keys[0][1] = KEY_A;
    s.keys[1][0] = KEY_8_PAD;
    s.keys[1][1] = KEY_RSHIFT;
    s.musicVolume = 3;
    s.effectsVolume = 0;
    s.fullScreen = false;
    s.keepShape = true;
    s.computerLevel = 3;
    return s;
}

const char kGood[] =
    "# kept by the game\n"
    "[keys]\nblue_up = Q\nblue_down = A\nred_up = PAD8\nred_down = RSHIFT\n"
    "[sound]\nmusic_volume = 3\neffects_volume = 0\n"
    "[screen]\nmode = window\nshape = keep\n"
    "[computer]\nlevel = hardest\n";

struct FileCase {
    const char *what;
    std::string bytes;
    bool expectMessage;
    cSettings expected;
};

cSettings with_music(int v) {
    cSettings s;
    s.musicVolume = v;
    return s;
}

cSettings with_link_timeout(int seconds) {
    cSettings s;
    s.linkTimeout = seconds;
    return s;
}

cSettings with_port_lease(int seconds) {
    cSettings s;
    s.portLease = seconds;
    return s;
}

cSettings with_relay(const char *relay, const char *user) {
    cSettings s;
    s.relay = relay;
    s.relayUser = user;
    return s;
}

// The file's bytes, whether a line goes to stderr, and what is read.
std::vector<FileCase> file_cases() {
    cSettings good = played_with();
    cSettings goodButMusic = good;
    goodButMusic.musicVolume = 10;
    cSettings goodButKeys = good;
    for (int h = 0; h < 2; h++)
        for (int w = 0; w < 2; w++) goodButKeys.keys[h][w] = cSettings().keys[h][w];
    std::string crlf;
    for (char c : std::string(kGood)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The good file with one line changed.
    auto goodWith = [](const char *from, const char *to) {
        std::string t = kGood;
        return t.replace(t.find(from), std::strlen(from), to);
    };
    return {
        {"every setting", kGood, false, good},
        {"CRLF line ends", crlf, false, good},
        {"an empty file", "", false, cSettings()},
        {"names it does not know", "[other]\nthing = 1\n[sound]\nmusic_volume = 4\nbass = 3\n", false, with_music(4)},
        {"a volume over the top", goodWith("music_volume = 3", "music_volume = 11"), true, goodButMusic},
        {"a negative volume", "[sound]\nmusic_volume = -1\n", true, cSettings()},
        {"a volume past any integer", "[sound]\nmusic_volume = 99999999999999999999\n", true, cSettings()},
        {"a word for a volume", "[sound]\nmusic_volume = loud\n", true, cSettings()},
        {"ESC to steer", "[keys]\nblue_up = ESC\n", true, cSettings()},
        {"the pause key to steer", "[keys]\nred_down = P\n", true, cSettings()},
        {"one key for two things", goodWith("red_up = PAD8", "red_up = Q"), true, goodButKeys},
        {"a screen mode it does not know", "[screen]\nmode = huge\n", true, cSettings()},
        {"a level the computer does not have", "[computer]\nlevel = impossible\n", true, cSettings()},
        {"bytes the parser spins on", "[sound]\nmusic_volume = 3\n\xfd\xa2\x99\x80\x84\xb5\n", true, cSettings()},
        {"a NUL byte", std::string("[sound]\nmusic_volume = 3\n\0\n", 26), true, cSettings()},
        {"a line of 5000 bytes", "[sound]\nmusic_volume = 3\n# " + std::string(5000, 'x') + "\n", true, cSettings()},
        {"a file of 2 MB", "[sound]\nmusic_volume = 3\n" + std::string(2 << 20, '\n'), true, cSettings()},
        {"UTF-8 text in a comment", "# Einstellungen für Kiwi\n[sound]\nmusic_volume = 4\n", false, with_music(4)},
        {"an overlong UTF-8 form", "# \xc0\xaf\n[sound]\nmusic_volume = 4\n", true, cSettings()},
        {"the online link's limit", "[network]\nlink_timeout = 45\n", false, with_link_timeout(45)},
        {"a link limit too short", "[network]\nlink_timeout = 1\n", true, cSettings()},
        {"a link limit past five minutes", "[network]\nlink_timeout = 301\n", true, cSettings()},
        {"a router's lease of a minute", "[network]\nport_lease = 60\n", false, with_port_lease(60)},
        {"a router's lease too short to renew", "[network]\nport_lease = 3\n", true, cSettings()},
        {"a relay and its user", "[network]\nrelay = turn:relay.example:3479\nrelay_user = kiwi\n", false,
         with_relay("turn:relay.example:3479", "kiwi")},
        {"a relay that is no TURN one", "[network]\nrelay = stun:relay.example\n", true, cSettings()},
        {"a relay's user with a space", "[network]\nrelay_user = ki wi\n", true, cSettings()},
    };
}

TEST(Settings, ReadFromGoodDamagedAndHostileFiles) {
    Scratch s;
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.what);
        const std::string path = s.path("settings.cfg");
        write_file(path, c.bytes);
        Captured err;
        const cSettings got = load_settings(path, err.f);
        EXPECT_TRUE(got == c.expected);
        EXPECT_EQ(err.lines(), c.expectMessage ? 1 : 0) << err.text();
        if (c.expectMessage) {
            EXPECT_NE(err.text().find(path), std::string::npos) << err.text();
        }
    }
}

// The relay's password is taken only from a file no one else may read or
// write, and never said on stderr, whatever is wrong with it.
TEST(Settings, TheRelaysPasswordOnlyFromTheUsersOwnFile) {
    Scratch s;
    const std::string path = s.path("settings.cfg");
    const struct {
        const char *line;
        mode_t mode;
        const char *taken;  // NULL: refused with a line
    } table[] = {
        {"relay_password = s3cret!", 0600, "s3cret!"},
        {"relay_password = s3cret!", 0640, nullptr},
        {"relay_password = s3cret!", 0602, nullptr},
        {"relay_password = s3 cret!", 0600, nullptr},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line);
        write_file(path, std::string("[network]\nrelay_user = kiwi\n") + row.line + "\n");
        ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
        Captured err;
        const cSettings got = load_settings(path, err.f);
        EXPECT_EQ(got.relayUser, "kiwi");
        EXPECT_EQ(got.relayPassword, row.taken ? row.taken : "");
        EXPECT_EQ(err.lines(), row.taken ? 0 : 1) << err.text();
        EXPECT_EQ(err.text().find("s3"), std::string::npos) << err.text();
        if (!row.taken) {
            EXPECT_NE(err.text().find(path), std::string::npos);
        }
    }
    // Written back, the file is the user's alone.
    cSettings kept;
    kept.relayPassword = "s3cret!";
    ASSERT_TRUE(save_settings(kept, path, nullptr));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Captured err;
    EXPECT_EQ(load_settings(path, err.f).relayPassword, "s3cret!");
}

// Things at the file's place that are no file to read: each gives the
// defaults and one line, at once (a FIFO with no writer would block a plain open).
TEST(Settings, ReadFromWhatIsNoFile) {
    Scratch s;
    struct Case {
        const char *what;
        std::string path;
        int lines;
    };
    ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(s.path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", s.path("zero").c_str()), 0);
    write_file(s.path("plain"), kGood);
    const Case cases[] = {
        {"a FIFO", s.path("fifo"), 1},
        {"a folder", s.path("folder"), 1},
        {"a link to /dev/zero", s.path("zero"), 1},
        {"a path through a file", s.path("plain") + "/settings.cfg", 0},  // no such file: said when kept
        {"no file", s.path("none"), 0},
        {"no place at all", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Captured err;
        EXPECT_TRUE(load_settings(c.path, err.f) == cSettings());
        EXPECT_EQ(err.lines(), c.lines) << err.text();
    }
}

TEST(Settings, WrittenAndReadBackWithoutTouchingTheLibrarysOwnConfig) {
    Scratch s;
    // The library's own settings, as allegro.cfg would give them.
    static const char own[] = "[sound]\nalsa_fragsize = 544\n";
    set_config_data(own, sizeof own - 1);
    // And the sound buffer's override, which the library would write into.
    static const char override[] = "[sound]\nalsa_numfrags = 2\n";
    override_config_data(override, sizeof override - 1);
    const std::string path = s.path("deep/down/kiwi-derby/settings.cfg");
    Captured err;
    ASSERT_TRUE(save_settings(played_with(), path, err.f));
    EXPECT_TRUE(load_settings(path, err.f) == played_with());
    EXPECT_EQ(err.lines(), 0) << err.text();
    EXPECT_EQ(get_config_int("sound", "alsa_fragsize", 0), 544);
    EXPECT_EQ(get_config_string("sound", "music_volume", NULL), nullptr);
    // Written again: the values change, nothing is left beside the file.
    cSettings again = played_with();
    again.musicVolume = 7;
    ASSERT_TRUE(save_settings(again, path, err.f));
    EXPECT_TRUE(load_settings(path, err.f) == again);
    EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// The start-up's choice of sound buffer is an override of the library's
// settings; once the sound is in, it is let go, so that the settings file the
// game writes later holds the settings (an override takes every write).
TEST(Settings, WrittenAfterTheSoundBufferWasChosen) {
    Scratch s;
    const std::string path = s.path("settings.cfg");
    static const char none[] = "";
    set_config_data(none, 0);  // no allegro.cfg: the game's own buffer is asked for
    choose_sound_buffer();
    EXPECT_EQ(get_config_int("sound", "alsa_fragsize", 0), 544);
    end_sound_buffer_choice();
    EXPECT_EQ(get_config_int("sound", "alsa_fragsize", 0), 0) << "the override stayed";
    Captured err;
    ASSERT_TRUE(save_settings(played_with(), path, err.f)) << err.text();
    EXPECT_TRUE(load_settings(path, err.f) == played_with());
}

TEST(Settings, WritesOnlyItsOwnFile) {
    Scratch s;
    // A link at the file's place is replaced, its target left alone.
    write_file(s.path("elsewhere"), "not the game's\n");
    ASSERT_EQ(symlink(s.path("elsewhere").c_str(), s.path("settings.cfg").c_str()), 0);
    Captured err;
    ASSERT_TRUE(save_settings(played_with(), s.path("settings.cfg"), err.f));
    std::ifstream kept(s.path("elsewhere"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not the game's\n");
    struct stat st;
    ASSERT_EQ(lstat(s.path("settings.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A folder that cannot be made: one line, no file.
    write_file(s.path("a-file"), "x");
    EXPECT_FALSE(save_settings(played_with(), s.path("a-file/kiwi-derby/settings.cfg"), err.f));
    EXPECT_EQ(err.lines(), 1) << err.text();
}

// What a crash leaves at the new file's name never blocks a later save: a
// file, a link (its target left alone), even one the player may not write.
TEST(Settings, AFileLeftByACrashBlocksNoSave) {
    struct Left {
        const char *what;
        void (*leave)(const Scratch &);
    };
    const Left cases[] = {
        {"a half-written file", [](const Scratch &s) { write_file(s.path("settings.cfg.new"), "[keys]\nblue_u"); }},
        {"a read-only file",
         [](const Scratch &s) {
             write_file(s.path("settings.cfg.new"), "x");
             chmod(s.path("settings.cfg.new").c_str(), 0400);
         }},
        {"a link", [](const Scratch &s) {
             write_file(s.path("elsewhere"), "not the game's\n");
             ASSERT_EQ(symlink(s.path("elsewhere").c_str(), s.path("settings.cfg.new").c_str()), 0);
         }}};
    for (const Left &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        c.leave(s);
        Captured err;
        EXPECT_TRUE(save_settings(played_with(), s.path("settings.cfg"), err.f)) << err.text();
        EXPECT_TRUE(load_settings(s.path("settings.cfg"), err.f) == played_with());
        EXPECT_NE(access(s.path("settings.cfg.new").c_str(), F_OK), 0);
        if (access(s.path("elsewhere").c_str(), F_OK) == 0) {
            std::ifstream kept(s.path("elsewhere"));
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not the game's\n");
        }
    }
}

// The command line sets a launch's screen and level; the player's change of
// something else keeps the file's own.
TEST(Settings, TheCommandLinesChoicesAreForThisLaunchOnly) {
    const cSettings file = played_with();
    cSettings launch = file;
    launch.fullScreen = !file.fullScreen;  // --window
    launch.computerLevel = (file.computerLevel + 2) % 4;  // --level
    cSettings kept = file;
    cSettings after = launch;
    after.musicVolume = 9;
    keep_changes(kept, launch, after);
    cSettings want = file;
    want.musicVolume = 9;
    EXPECT_TRUE(kept == want);
    // The player's own switch of the screen is kept.
    cSettings switched = after;
    switched.fullScreen = !after.fullScreen;
    keep_changes(kept, after, switched);
    want.fullScreen = switched.fullScreen;
    EXPECT_TRUE(kept == want);
}

TEST(Settings, PlaceFollowsTheDesktopsFolders) {
    const char *oldXdg = std::getenv("XDG_CONFIG_HOME"), *oldHome = std::getenv("HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";
    setenv("HOME", "/home/rider", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(settings_path(), "/cfg/kiwi-derby/settings.cfg");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    EXPECT_EQ(settings_path(), "/home/rider/.config/kiwi-derby/settings.cfg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings_path(), "/home/rider/.config/kiwi-derby/settings.cfg");
    unsetenv("HOME");
    EXPECT_EQ(settings_path(), "");
    if (oldXdg) setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    if (oldHome) setenv("HOME", keepHome.c_str(), 1);
}

TEST(Settings, KeysNamedBothWaysAndTheGamesOwnRefused) {
    for (int code = 1; code < KEY_MAX; code++) {
        const char *name = key_name(code);
        if (name) {
            EXPECT_EQ(key_from_name(name), code) << name;
        }
    }
    for (int code : {KEY_ESC, KEY_ENTER, KEY_ENTER_PAD, KEY_BACKSPACE, KEY_P, KEY_M, KEY_O, KEY_I, KEY_1, KEY_1_PAD,
                     KEY_F11, KEY_ALT, KEY_ALTGR})
        EXPECT_EQ(key_name(code), nullptr) << code;
    EXPECT_EQ(key_from_name("NOSUCHKEY"), 0);
}

TEST(Settings, KeyUsedElsewhere) {
    const cSettings s;
    int h = -1, w = -1;
    EXPECT_TRUE(key_used_elsewhere(s, KEY_UP, 0, 0, h, w));
    EXPECT_EQ(h, 1);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(key_used_elsewhere(s, KEY_W, 0, 0, h, w));  // its own place
    EXPECT_FALSE(key_used_elsewhere(s, KEY_Q, 1, 1, h, w));
}

TEST(TextFileCheck, LimitsAndLines) {
    cTextLimits small;
    small.maxBytes = 32;
    small.maxLine = 8;
    std::string problem;
    EXPECT_TRUE(text_is_plain("12345678\n12345678\n", 18, small, problem));
    EXPECT_FALSE(text_is_plain("12345678\n123456789\n", 19, small, problem));
    EXPECT_NE(problem.find("line 2"), std::string::npos) << problem;
    EXPECT_FALSE(text_is_plain(std::string(33, '\n').data(), 33, small, problem));
    EXPECT_FALSE(text_is_plain("a\x1b[0m", 5, small, problem));  // an escape sequence for the terminal
    EXPECT_FALSE(text_is_plain("\xed\xa0\x80", 3, small, problem));  // a surrogate
    EXPECT_FALSE(text_is_plain("\xe2\x82", 2, small, problem));  // cut short
    EXPECT_TRUE(text_is_plain("\xe2\x82\xac\t\r\n", 6, small, problem));
}

}  // namespace
