#include "app/join_screen.h"

#include <allegro.h>

#include <cctype>
#include <cstdio>

#include "app/keep_race.h"
#include "app/net_loop.h"
#include "platform/asset_hash.h"
#include "platform/settings.h"

#include "app/main_loop.h"
#include "platform/clipboard.h"

namespace {

// c must lie in 0 to 255, the range isalnum accepts: press() tests for 1 to 127 first, and paste()
// casts to unsigned char.
bool may_type(int c) {
    return std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

cAddressEntry::Act cAddressEntry::press(int scancode, int character, bool ctrl, bool shift) {
    // Ctrl+V types character 22 into the key buffer: by the time it is read
    // the Ctrl key may be up again.
    if (character == 22 || (ctrl && scancode == KEY_V) || (shift && scancode == KEY_INSERT)) return Paste;
    // ENTER on an empty line does nothing, so Go always comes with some text to try.
    if (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD) return text.empty() ? None : Go;
    if (scancode == KEY_BACKSPACE) {
        if (text.empty()) return Back;
        text.pop_back();
        return None;
    }
    if (!ctrl && character > 0 && character < 128 && may_type(character) && text.size() < kLongest)
        text += char(character);
    return None;
}

// Adds to the end of the line and drops what goes past the limit: with 60 characters there, only
// the first 4 permitted ones of a longer paste are taken.
void cAddressEntry::paste(const std::string &pasted) {
    for (char c : pasted)
        if (may_type(static_cast<unsigned char>(c)) && text.size() < kLongest) text += c;
}

void cJoinScreen::open() {
    entry_ = cAddressEntry();
    menu = cMenu();
    menu.heading = "JOIN A GAME";
    menu.rows = {{"CODE OR ADDRESS", ""}};
    menu.note = "ENTER JOINS   CTRL+V PASTES";
    menu.hint = "BACKSPACE ERASES, ON AN EMPTY LINE GOES BACK";
    show();
}

void cJoinScreen::show() { menu.rows[0].value = upper(entry_.text) + "_"; }

cJoinScreen::Act cJoinScreen::press(int scancode, int character, bool ctrl, bool shift, const std::string &stun,
                                    cNetOptions &options) {
    Act act = Typing;
    switch (entry_.press(scancode, character, ctrl, shift)) {
    case cAddressEntry::Back:
        act = Back;
        break;
    case cAddressEntry::Paste: {
        std::string pasted;
        if (read_clipboard(pasted)) entry_.paste(pasted);
        else menu.note = "NOTHING TO PASTE";
        break;
    }
    case cAddressEntry::Go: {
        cNetOptions tried;
        std::string error;
        tried.stun = stun;
        if (join_code_shaped(entry_.text) && !join_code_read(entry_.text, tried.code)) {
            menu.note = upper(kCodeMistake);  // at once: such text is never looked up as a name
        } else if (set_join(tried, entry_.text.c_str(), error) && resolve_net_options(tried, error) == 0) {
            options = tried;
            act = Joined;
        } else {
            if (error.rfind("--join: ", 0) == 0) error.erase(0, 8);  // the line is the option's value
            menu.note = upper(error.substr(0, 60));
        }
        break;
    }
    default:
        break;
    }
    show();
    return act;
}

bool network_from_title(cGame &game, cTitleAsk ask, const cSettings &settings, unsigned seed) {
    cNetOptions net;
    bool quit = false;
    if (ask == cTitleAsk::Host) {
        std::string error;
        net.mode = cNetOptions::Host;
        net.port = uint16_t(settings.netPort);
        net.stun = settings.stunServer;
        if (resolve_net_options(net, error) != 0) {
            std::fprintf(stderr, "kiwi-derby: %s\n", error.c_str());
            net.stun.clear();  // hosted all the same, without the public address
            net.stunServer = cNetEndpoint{};
        }
    } else {
        // The join screen chose where to.
        if (!game.controls || !game.controls->joinChosen) return false;
        net = game.controls->joinOptions;
        game.controls->joinChosen = false;
    }
    std::string relayError;
    if (apply_relay_settings(net, settings.relay, settings.relayUser, settings.relayPassword, relayError) != 0) {
        std::fprintf(stderr, "kiwi-derby: %s; racing without the relay\n", relayError.c_str());
        net.relayServer = cNetEndpoint{};
    }
    // Both sides start from the same state; the title's own goes on after.
    static cGameState fresh;
    fresh.create(seed);
    cGame netGame = game;
    netGame.state = &fresh;
    // The match is kept in a file of its own, as --host's and --join's are,
    // and a host's is watchable; the title's own file goes on after.
    static cReplayRecorder kept;
    uint64_t assetHash = 0;
    std::string error;
    if (hash_asset_files(assetHash, error))
        start_keeping(kept, net, seed, assetHash, game.match ? game.match->firstTo : 0);
    else
        std::fprintf(stderr, "kiwi-derby: this match is not kept: %s\n", error.c_str());
    netGame.recorder = &kept;
    net_loop(netGame, net, &quit);
    stop_keeping(kept);
    clear_keybuf();
    return quit;
}
