#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_file_check.h"

namespace {

// ------------------------------------------------------------ steering keys

struct cKeyName {
    int scancode;
    const char *name;
};

// Every key a horse may be steered with. Left out: ESC, ENTER (both), BACKSPACE,
// P (pause), M (mute), O (settings), I (how to play), H and J (host, join),
// 1 (one player, both), F11 and Alt (full screen), which the game answers itself.
const cKeyName kKeyNames[] = {
    {KEY_A, "A"}, {KEY_B, "B"}, {KEY_C, "C"}, {KEY_D, "D"}, {KEY_E, "E"}, {KEY_F, "F"},
    {KEY_G, "G"}, {KEY_K, "K"}, {KEY_L, "L"},
    {KEY_N, "N"}, {KEY_Q, "Q"}, {KEY_R, "R"}, {KEY_S, "S"}, {KEY_T, "T"}, {KEY_U, "U"},
    {KEY_V, "V"}, {KEY_W, "W"}, {KEY_X, "X"}, {KEY_Y, "Y"}, {KEY_Z, "Z"},
    {KEY_0, "0"}, {KEY_2, "2"}, {KEY_3, "3"}, {KEY_4, "4"}, {KEY_5, "5"}, {KEY_6, "6"},
    {KEY_7, "7"}, {KEY_8, "8"}, {KEY_9, "9"},
    {KEY_0_PAD, "PAD0"}, {KEY_2_PAD, "PAD2"}, {KEY_3_PAD, "PAD3"}, {KEY_4_PAD, "PAD4"},
    {KEY_5_PAD, "PAD5"}, {KEY_6_PAD, "PAD6"}, {KEY_7_PAD, "PAD7"}, {KEY_8_PAD, "PAD8"},
    {KEY_9_PAD, "PAD9"}, {KEY_SLASH_PAD, "PADSLASH"}, {KEY_ASTERISK, "PADSTAR"},
    {KEY_MINUS_PAD, "PADMINUS"}, {KEY_PLUS_PAD, "PADPLUS"}, {KEY_DEL_PAD, "PADDEL"},
    {KEY_TILDE, "TILDE"}, {KEY_MINUS, "MINUS"}, {KEY_EQUALS, "EQUALS"}, {KEY_TAB, "TAB"},
    {KEY_OPENBRACE, "LBRACKET"}, {KEY_CLOSEBRACE, "RBRACKET"}, {KEY_COLON, "SEMICOLON"},
    {KEY_QUOTE, "QUOTE"}, {KEY_BACKSLASH, "BACKSLASH"}, {KEY_COMMA, "COMMA"},
    {KEY_STOP, "PERIOD"}, {KEY_SLASH, "SLASH"}, {KEY_SPACE, "SPACE"},
    {KEY_INSERT, "INSERT"}, {KEY_DEL, "DELETE"}, {KEY_HOME, "HOME"}, {KEY_END, "END"},
    {KEY_PGUP, "PGUP"}, {KEY_PGDN, "PGDN"},
    {KEY_LEFT, "LEFT"}, {KEY_RIGHT, "RIGHT"}, {KEY_UP, "UP"}, {KEY_DOWN, "DOWN"},
    {KEY_LSHIFT, "LSHIFT"}, {KEY_RSHIFT, "RSHIFT"}, {KEY_LCONTROL, "LCTRL"},
    {KEY_RCONTROL, "RCTRL"},
};

// The game's own keys, by what the player sees them do.
struct cOwnKey {
    int scancode;
    const char *name;
    const char *use;
};

const cOwnKey kOwnKeys[] = {
    {KEY_ESC, "ESC", "QUIT"},
    {KEY_ENTER, "ENTER", "START"},
    {KEY_BACKSPACE, "BACKSPACE", "BACK"},
    {KEY_1, "1", "ONE PLAYER"},
    {KEY_1_PAD, "PAD1", "ONE PLAYER"},
    {KEY_O, "O", "SETTINGS"},
    {KEY_I, "I", "HOW TO PLAY"},
    {KEY_H, "H", "HOST"},
    {KEY_J, "J", "JOIN"},
    {KEY_P, "P", "PAUSE"},
    {KEY_M, "M", "MUTE"},
    {KEY_F11, "F11", "FULL SCREEN"},
    {KEY_ALT, "ALT", "FULL SCREEN WITH ENTER"},
    {KEY_ALTGR, "ALTGR", "FULL SCREEN WITH ENTER"},
    {KEY_F3, "F3", "THE LINK'S FIGURES"},
};

// ------------------------------------------------------------ the file's rows

// One setting in the file: its section and name, its value as the file has
// it, and the value read back (false when the file's text is not one).
struct cSettingRow {
    const char *section;
    const char *name;
    std::string (*write)(const cSettings &);
    bool (*read)(cSettings &, const std::string &);
};

// A whole number from lo to hi, in plain digits.
template <int cSettings::*Field, int Lo, int Hi>
struct IntRow {
    static std::string write(const cSettings &s) { return std::to_string(s.*Field); }
    static bool read(cSettings &s, const std::string &text) {
        if (text.empty() || text.size() > 6) return false;
        for (char c : text)
            if (c < '0' || c > '9') return false;
        const int v = std::atoi(text.c_str());
        if (v < Lo || v > Hi) return false;
        s.*Field = v;
        return true;
    }
};

constexpr const char *kScreenWords[] = {"window", "full"};
constexpr const char *kShapeWords[] = {"stretch", "keep"};

// A yes-or-no setting as one of two words: false's word, then true's.
template <bool cSettings::*Field, const char *const *Words>
struct BoolRow {
    static std::string write(const cSettings &s) { return Words[s.*Field ? 1 : 0]; }
    static bool read(cSettings &s, const std::string &text) {
        for (int i = 0; i < 2; i++)
            if (text == Words[i]) {
                s.*Field = i == 1;
                return true;
            }
        return false;
    }
};

constexpr const char *kLevelWords[] = {"easy", "normal", "hard", "hardest"};
constexpr const char *kMatchWords[] = {"endless", "first_to_3", "first_to_5"};

// One of a list of words, kept as its place in the list.
template <int cSettings::*Field, const char *const *Words, int Count>
struct WordRow {
    static std::string write(const cSettings &s) { return Words[s.*Field]; }
    static bool read(cSettings &s, const std::string &text) {
        for (int i = 0; i < Count; i++)
            if (text == Words[i]) {
                s.*Field = i;
                return true;
            }
        return false;
    }
};

template <int Horse, int Which>
struct KeyRow {
    static std::string write(const cSettings &s) { return key_name(s.keys[Horse][Which]); }
    static bool read(cSettings &s, const std::string &text) {
        const int code = key_from_name(text.c_str());
        if (!code) return false;
        s.keys[Horse][Which] = code;
        return true;
    }
};

// A STUN server's HOST[:PORT]: a name's letters, digits, dots, dashes and
// one colon; or nothing.
struct StunRow {
    static std::string write(const cSettings &s) { return s.stunServer; }
    static bool read(cSettings &s, const std::string &text) {
        if (text.size() > 255) return false;
        int colons = 0;
        for (char c : text) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '-' || c == ':';
            if (!ok || (c == ':' && ++colons > 1)) return false;
        }
        s.stunServer = text;
        return true;
    }
};

// The relay: "turn:" and a STUN server's HOST[:PORT], or nothing.
struct RelayRow {
    static std::string write(const cSettings &s) { return s.relay; }
    static bool read(cSettings &s, const std::string &text) {
        cSettings host;
        if (!text.empty() && (text.compare(0, 5, "turn:") != 0 || text.size() == 5 || !StunRow::read(host, text.substr(5))))
            return false;
        s.relay = text;
        return true;
    }
};

// The relay's user and password: printable, no spaces (the file's own
// syntax keeps none at either end), at most 128 bytes.
template <std::string cSettings::*Field>
struct WordTextRow {
    static std::string write(const cSettings &s) { return s.*Field; }
    static bool read(cSettings &s, const std::string &text) {
        if (text.size() > 128) return false;
        for (char c : text)
            if (c <= ' ' || c == 127) return false;
        s.*Field = text;
        return true;
    }
};

template <class Row>
cSettingRow row(const char *section, const char *name) {
    return {section, name, Row::write, Row::read};
}

const cSettingRow kRows[] = {
    row<KeyRow<0, 0>>("keys", "blue_up"),
    row<KeyRow<0, 1>>("keys", "blue_down"),
    row<KeyRow<1, 0>>("keys", "red_up"),
    row<KeyRow<1, 1>>("keys", "red_down"),
    row<IntRow<&cSettings::musicVolume, 0, kVolumeMax>>("sound", "music_volume"),
    row<IntRow<&cSettings::effectsVolume, 0, kVolumeMax>>("sound", "effects_volume"),
    row<BoolRow<&cSettings::fullScreen, kScreenWords>>("screen", "mode"),
    row<BoolRow<&cSettings::keepShape, kShapeWords>>("screen", "shape"),
    row<IntRow<&cSettings::linkTimeout, kLinkTimeoutMin, kLinkTimeoutMax>>("network", "link_timeout"),
    row<WordRow<&cSettings::computerLevel, kLevelWords, 4>>("computer", "level"),
    row<WordRow<&cSettings::matchLength, kMatchWords, kMatchLengthCount>>("race", "match"),
    row<IntRow<&cSettings::netPort, 1, 65535>>("network", "port"),
    row<StunRow>("network", "stun_server"),
    row<IntRow<&cSettings::portLease, kPortLeaseMin, kPortLeaseMax>>("network", "port_lease"),
    row<RelayRow>("network", "relay"),
    row<WordTextRow<&cSettings::relayUser>>("network", "relay_user"),
    row<WordTextRow<&cSettings::relayPassword>>("network", "relay_password"),
};

// The file's place inside its folder, and the folder's.
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Makes the folder and any missing above it, as the desktop's own folders are
// made: for the user alone.
bool make_folders(const std::string &folder, std::string &problem) {
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = folder + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

const char *const kMatchLengthNames[kMatchLengthCount] = {"ENDLESS", "FIRST TO 3", "FIRST TO 5"};

bool operator==(const cSettings &a, const cSettings &b) {
    for (const cSettingRow &r : kRows)
        if (r.write(a) != r.write(b)) return false;
    return true;
}

void keep_changes(cSettings &kept, const cSettings &before, const cSettings &after) {
    for (const cSettingRow &r : kRows) {
        const std::string now = r.write(after);
        if (now != r.write(before)) r.read(kept, now);
    }
}

bool set_setting(cSettings &settings, const char *section, const char *name, const std::string &text) {
    for (const cSettingRow &r : kRows)
        if (std::strcmp(r.section, section) == 0 && std::strcmp(r.name, name) == 0) {
            cSettings changed = settings;
            if (!r.read(changed, text)) return false;
            settings = changed;
            return true;
        }
    return false;
}

const char *key_name(int scancode) {
    for (const cKeyName &k : kKeyNames)
        if (k.scancode == scancode) return k.name;
    return NULL;
}

bool own_key(int scancode, const char *&name, const char *&use) {
    for (const cOwnKey &k : kOwnKeys)
        if (k.scancode == scancode) {
            name = k.name;
            use = k.use;
            return true;
        }
    return false;
}

int key_from_name(const char *name) {
    for (const cKeyName &k : kKeyNames)
        if (std::strcmp(k.name, name) == 0) return k.scancode;
    return 0;
}

bool key_used_elsewhere(const cSettings &settings, int scancode, int horse, int which, int &usedHorse,
                        int &usedWhich) {
    for (int h = 0; h < 2; h++)
        for (int w = 0; w < 2; w++)
            if ((h != horse || w != which) && settings.keys[h][w] == scancode) {
                usedHorse = h;
                usedWhich = w;
                return true;
            }
    return false;
}

std::string settings_path() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative paths there are to be ignored, as the desktop's own programs do.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kiwi-derby/settings.cfg";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/kiwi-derby/settings.cfg";
    return std::string();
}

cSettings load_settings(const std::string &path, std::FILE *err) {
    cSettings settings;
    if (path.empty()) return settings;
    std::string text, problem;
    switch (read_text_file(path, cTextLimits(), text, problem)) {
        case cTextFile::missing: return settings;
        case cTextFile::refused:
            std::fprintf(err, "kiwi-derby: settings file %s %s; using the defaults\n", path.c_str(), problem.c_str());
            return settings;
        case cTextFile::ok: break;
    }
    push_config_state();
    set_config_data(text.data(), static_cast<int>(text.size()));
    for (const cSettingRow &r : kRows) {
        const char *value = get_config_string(r.section, r.name, NULL);
        if (!value) continue;
        const std::string v = value;
        const bool secret = std::strcmp(r.name, "relay_password") == 0;  // never written out
        if (!r.read(settings, v) && problem.empty())
            problem = std::string("has a bad ") + r.name + (secret ? "" : " '" + v.substr(0, 40) + "'");
    }
    pop_config_state();
    // One key for two things cannot be played: all four as they were.
    for (int h = 0; h < 2; h++)
        for (int w = 0; w < 2; w++) {
            int uh, uw;
            if (key_used_elsewhere(settings, settings.keys[h][w], h, w, uh, uw)) {
                if (problem.empty())
                    problem = std::string("gives ") + key_name(settings.keys[h][w]) + " to two keys";
                const cSettings defaults;
                std::memcpy(settings.keys, defaults.keys, sizeof settings.keys);
            }
        }
    if (!problem.empty())
        std::fprintf(err, "kiwi-derby: settings file %s %s; using the default there\n", path.c_str(),
                     problem.c_str());
    // A password in a file others may read (or write) is no secret: not used.
    struct stat st;
    if (!settings.relayPassword.empty() && (stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0 ||
                                            st.st_uid != geteuid())) {
        std::fprintf(err,
                     "kiwi-derby: settings file %s holds the relay's password but is not the user's alone "
                     "(chmod 600 it); the password there is not used\n",
                     path.c_str());
        settings.relayPassword.clear();
    }
    return settings;
}

bool save_settings(const cSettings &settings, const std::string &path, std::FILE *err) {
    if (path.empty()) return false;
    const std::string folder = folder_of(path), fresh = path + ".new";
    std::string problem;
    if (make_folders(folder, problem)) {
        // A new file of our own for the library to read (empty) and write: a
        // link or anything else left at that name is removed first.
        unlink(fresh.c_str());
        const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            problem = "cannot write " + fresh + ": " + std::strerror(errno);
        } else {
            close(fd);
            // The library writes into its override settings whenever there
            // are any, not into the file: the only ones the game sets (the
            // sound buffer's) have served once the sound is installed.
            override_config_file(NULL);
            push_config_state();
            set_config_file(fresh.c_str());
            for (const cSettingRow &r : kRows) set_config_string(r.section, r.name, r.write(settings).c_str());
            flush_config_file();
            pop_config_state();
            // The library says nothing when it could not write: the file is read back.
            std::string text, why;
            if (read_text_file(fresh, cTextLimits(), text, why) != cTextFile::ok || text.empty())
                problem = "cannot write " + fresh;
            else if (rename(fresh.c_str(), path.c_str()) != 0)
                problem = "cannot replace " + path + ": " + std::strerror(errno);
            if (!problem.empty()) unlink(fresh.c_str());
        }
    }
    if (problem.empty()) return true;
    if (err) std::fprintf(err, "kiwi-derby: settings not kept: %s\n", problem.c_str());
    return false;
}
