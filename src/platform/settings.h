#pragma once
// What the player sets once and finds again next time: the steering keys, the
// volumes, full screen or window, the playfield's shape. Kept in
// $XDG_CONFIG_HOME/kiwi-derby/settings.cfg (~/.config/... without it), read
// and written through the library's own config routines, on a config state
// pushed for the purpose so the library's own allegro.cfg stays as it was.
//
// A new setting is a field here and one row of the table in settings.cpp
// (IntRow for a number in a range, BoolRow for one of two words, or a read
// and a write function of its own), with its default here: nothing else
// reads or writes the file.
#include <allegro.h>

#include <cstdio>
#include <string>

struct cSettings {
    int keys[2][2] = {{KEY_W, KEY_S}, {KEY_UP, KEY_DOWN}};  // by horse (0 blue, 1 red): up, down
    int musicVolume = 10;    // 0 silent .. 10 the files as made
    int effectsVolume = 10;  // the kiwi's chirp and the fanfare, likewise
    bool fullScreen = true;  // else a window
    bool keepShape = false;  // the 16:9 playfield scaled to fit with black bars; else stretched
    int linkTimeout = 20;    // seconds of silence from the other player before an online race is given up
    int computerLevel = 1;   // the level last chosen for the computer: 0 easy, 1 normal, 2 hard, 3 hardest
    int matchLength = 0;     // 0 endless, 1 first to 3 wins, 2 first to 5
    int netPort = 26940;     // the UDP port a network game is hosted on
    std::string stunServer;  // HOST[:PORT] asked for the public address; empty: none
    int portLease = 3600;    // seconds the home router is asked to keep the hosted port open, renewed at every half
    // The relay the race goes through when no way through the routers is
    // left: "turn:HOST[:PORT]" (empty: none), its user and password. The
    // password is taken only from a file no one else may read.
    std::string relay, relayUser, relayPassword;
};

bool operator==(const cSettings &a, const cSettings &b);
inline bool operator!=(const cSettings &a, const cSettings &b) { return !(a == b); }

constexpr int kVolumeMax = 10;
constexpr int kMatchLengthCount = 3;
// The match lengths as the settings screen shows them, ENDLESS first.
extern const char *const kMatchLengthNames[kMatchLengthCount];
constexpr int kLinkTimeoutMin = 2, kLinkTimeoutMax = 300;
constexpr int kPortLeaseMin = 4, kPortLeaseMax = 86400;

// The file's place: $XDG_CONFIG_HOME/kiwi-derby/settings.cfg when that is an
// absolute path, else $HOME/.config/kiwi-derby/settings.cfg; empty when there
// is neither (the settings then live for this launch only).
std::string settings_path();

// The defaults, with every good value of the file at path over them. A file
// that is missing gives the defaults without a word; one that is damaged or
// hostile (not a regular file, too large, not text, a value out of range,
// one key for two things) gives the defaults for what it got wrong and one
// line on err naming the file and the first problem.
cSettings load_settings(const std::string &path, std::FILE *err);

// Writes every setting to the file at path (its folder made when missing),
// through a new file in the same folder renamed over the old one, so a
// crash leaves the old file or the new, and a link there is replaced, not
// followed. False, after one line on err (unless NULL), when it cannot be
// written. Drops the library's override settings (override_config_data),
// which the library would write into instead: call it after the sound is in.
bool save_settings(const cSettings &settings, const std::string &path, std::FILE *err);

// The settings that changed from before to after, put into kept: the file's
// copy takes what the player changed and keeps what the command line set for
// this launch only.
void keep_changes(cSettings &kept, const cSettings &before, const cSettings &after);

// Sets one setting from its text as the file has it (section and name as in
// the file), by the file's own rules: false, with settings untouched, when the
// text is not a value it takes.
bool set_setting(cSettings &settings, const char *section, const char *name, const std::string &text);

// The keys a horse may be steered with, by the names shown and kept in the
// file ("W", "UP", "PAD8", "RSHIFT"). ESC, ENTER, BACKSPACE, the letters and
// function keys the game itself answers (P, M, O, 1, F11) and Alt are not
// among them. NULL for a key that cannot steer.
const char *key_name(int scancode);
int key_from_name(const char *name);  // 0 when no steering key has the name

// A key the game answers itself, never a horse's: its name and what it does
// ("P", "PAUSE"); false for any other key.
bool own_key(int scancode, const char *&name, const char *&use);

// Where in the bindings a key is already used, other than at [horse][which]:
// true with the place in usedHorse / usedWhich.
bool key_used_elsewhere(const cSettings &settings, int scancode, int horse, int which, int &usedHorse,
                        int &usedWhich);
