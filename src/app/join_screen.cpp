/*
 * Gets a network game going from the title, as host or as joiner, and comes back when it ends. For
 * a joiner, key presses go from the library's buffer to cAddressEntry, which edits the line and
 * answers with an act; join_screen() carries the act out and leaves once the options resolve. The
 * result then goes to net_loop() with a state of its own.
 */
#include "app/join_screen.h"

#include <allegro.h>

#include <cctype>
#include <cstdio>

#include "app/net_loop.h"
#include "platform/settings.h"

#include "app/close_request.h"
#include "frame/frame.h"
#include "platform/clipboard.h"
#include "platform/speed_counter.h"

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

bool join_screen(cGame &game, cShown &shown, const std::string &stun, cNetOptions &options, bool &quit) {
    quit = false;
    cAddressEntry entry;
    cMenu menu;
    menu.heading = "JOIN A GAME";
    menu.rows = {{"CODE OR ADDRESS", ""}};
    menu.note = "ENTER JOINS, BACKSPACE ERASES, CTRL+V PASTES";
    // Presses left over from the title would otherwise be typed into the line.
    clear_keybuf();
    bool dirty = true;
    for (;;) {
        wait_for_tick();
        if (key[KEY_ESC] || close_requested()) {
            quit = true;
            return false;
        }
        while (keypressed()) {
            // readkey packs the scancode above the low eight bits and the character into them,
            // hence the shift and the mask below.
            const int k = readkey();
            const bool ctrl = key_shifts & KB_CTRL_FLAG, shift = key_shifts & KB_SHIFT_FLAG;
            dirty = true;
            switch (entry.press(k >> 8, k & 0xff, ctrl, shift)) {
            case cAddressEntry::Back:
                return false;
            case cAddressEntry::Paste: {
                std::string pasted;
                if (read_clipboard(pasted)) entry.paste(pasted);
                else menu.note = "NOTHING TO PASTE";
                break;
            }
            case cAddressEntry::Go: {
                // Each try starts from fresh options and is copied out only on success, so a
                // failed one leaves the caller's untouched. The typed line stays for correcting,
                // with the error as the note.
                cNetOptions tried;
                std::string error;
                tried.stun = stun;
                if (set_join(tried, entry.text.c_str(), error) && resolve_net_options(tried, error) == 0) {
                    options = tried;
                    return true;
                }
                menu.note = upper(error.substr(0, 60));
                break;
            }
            default:
                break;
            }
        }
        // No rules run here, so ticks that piled up while resolving or drawing are dropped instead
        // of caught up.
        speed_counter = 0;
        if (!dirty) continue;
        dirty = false;
        // Capitals are for display only: entry.text keeps the case as typed, and that is what
        // set_join gets.
        menu.rows[0].value = upper(entry.text) + "_";
        cFrameSource frame = {game.state, game.buffer, game.assets, game.screenWidth, game.screenHeight, nullptr};
        frame.overlay.menu = &menu;
        make_frame(frame, shown, screen);
    }
}

bool network_from_title(cGame &game, cTitleAsk ask, const cSettings &settings, unsigned seed) {
    cNetOptions net;
    bool quit = false;
    cShown shown;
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
    } else if (!join_screen(game, shown, settings.stunServer, net, quit)) {
        return quit;
    }
    // Both sides start from the same state; the title's own goes on after.
    static cGameState fresh;
    fresh.create(seed);
    cGame netGame = game;
    netGame.state = &fresh;
    // Cleared in the copy only: the caller's recorder stays in place for the title's session and
    // is not handed this match.
    netGame.recorder = nullptr;
    net_loop(netGame, net, &quit);
    clear_keybuf();
    return quit;
}
