/*
 * Runs the settings menu and writes each accepted change straight into the caller's cSettings.
 * Besides choosing a row it has three modes: typing a text (editRow_ >= 0), catching a key
 * (catchRow_ >= 0) and trying keys out (testing_). change() starts them, and press() hands every
 * key to the one under way before the menu sees it. tick() works beside press() from the array of
 * held keys: it shows the keys being tried and catches Shift and Ctrl. show() then builds the rows
 * again from the settings and the mode.
 */
#include "app/settings_screen.h"

#include <allegro.h>

#include <cctype>

#include "game/computer.h"

namespace {

// The order is fixed: a row is horse * 2 + which, with up as 0 and down as 1, so row 2 is RED UP
// and its key is keys[1][0]. show() and take_key() both count on it.
const char *const kKeyRowLabels[4] = {"BLUE UP", "BLUE DOWN", "RED UP", "RED DOWN"};

// The character a key types into a port or a server's name, or 0.
char typed(int scancode) {
    // Works because the key codes of letters and of digits run in order: KEY_C is two past KEY_A
    // and gives 'c'. Letters come out small; only the row shows them in capitals.
    if (scancode >= KEY_A && scancode <= KEY_Z) return char('a' + scancode - KEY_A);
    if (scancode >= KEY_0 && scancode <= KEY_9) return char('0' + scancode - KEY_0);
    if (scancode >= KEY_0_PAD && scancode <= KEY_9_PAD) return char('0' + scancode - KEY_0_PAD);
    if (scancode == KEY_STOP || scancode == KEY_DEL_PAD) return '.';
    if (scancode == KEY_MINUS || scancode == KEY_MINUS_PAD) return '-';
    if (scancode == KEY_COLON) return ':';  // the key that gives ':' with Shift
    return 0;
}

// A value as the row shows it: in capitals, a long one by its end, so it
// fits beside the label.
std::string shown(std::string text) {
    // The cast matters for bytes above 127: as a negative char they are outside what toupper()
    // accepts.
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    constexpr size_t kMost = 28;
    // A text of 40 characters becomes "..." and its last 25, 28 in all. The end is kept because
    // that is where typing goes on.
    return text.size() > kMost ? "..." + text.substr(text.size() - (kMost - 3)) : text;
}

}  // namespace

std::string held_key_names(const volatile char *held) {
    std::string names;
    for (int code = 1; code < KEY_MAX; code++) {
        const char *name = key_name(code);
        if (!held[code] || !name) continue;
        // The length is looked at before a name is added, so the dots appear only when at least
        // one more key is held.
        if (names.size() > 24) return names + " ...";
        names += (names.empty() ? "" : " ") + std::string(name);
    }
    return names.empty() ? "NONE HELD" : names;
}

// Every mode is switched off here, so one left under way when the screen was last closed does not
// swallow the first key. The rows must be there before show(), which writes to them by number.
void cSettingsScreen::open(const cSettings &settings) {
    menu = cMenu();
    menu.heading = "SETTINGS";
    menu.hint = "W/S CHOOSE  ENTER/LEFT/RIGHT CHANGE  BACKSPACE BACK";
    menu.rows.resize(kRowCount);
    menu.rowsY = 220;  // thirteen rows, the note and the hint below them
    menu.rowStep = 52;
    catchRow_ = -1;
    swapRow_ = -1;
    editRow_ = -1;
    testing_ = false;
    show(settings);
}

void cSettingsScreen::show(const cSettings &s) {
    for (int r = kBlueUp; r <= kRedDown; r++) {
        menu.rows[r].label = kKeyRowLabels[r];
        menu.rows[r].value = r == catchRow_ ? "PRESS A KEY" : key_name(s.keys[r / 2][r % 2]);
    }
    menu.rows[kKeysAtOnce].label = "KEYS AT ONCE";
    // While keys are being tried this value belongs to tick(), and writing it here would wipe the
    // names.
    if (!testing_) menu.rows[kKeysAtOnce].value = "ENTER TO TRY";
    menu.rows[kMusic] = {"MUSIC", std::to_string(s.musicVolume) + " / 10"};
    menu.rows[kEffects] = {"EFFECTS", std::to_string(s.effectsVolume) + " / 10"};
    menu.rows[kScreen] = {"SCREEN", s.fullScreen ? "FULL SCREEN" : "WINDOW"};
    menu.rows[kShape] = {"SHAPE", s.keepShape ? "KEEP SHAPE" : "STRETCH"};
    menu.rows[kComputer] = {"COMPUTER", level_name(s.computerLevel)};
    menu.rows[kMatch] = {"MATCH", kMatchLengthNames[s.matchLength]};
    menu.rows[kPort] = {"NETWORK PORT", std::to_string(s.netPort)};
    menu.rows[kStun] = {"STUN SERVER", s.stunServer.empty() ? "NONE" : shown(s.stunServer)};
    // Must come after the rows are filled, to cover the stored value with the text being typed;
    // "_" stands as the cursor.
    if (editRow_ >= 0) menu.rows[editRow_].value = shown(editText_ + "_");
}

bool cSettingsScreen::press(int scancode, cSettings &settings) {
    // The modes come before the menu because they use its keys: BACKSPACE rubs out a letter or
    // ends a mode here, and only on the plain menu does it give false, to leave the screen.
    if (editRow_ >= 0) {
        type(scancode, settings);
        show(settings);
        return true;
    }
    if (catchRow_ >= 0) {
        take_key(scancode, settings);
        show(settings);
        return true;
    }
    if (testing_) {
        // Every key counts as a key to try, but these two end the trying.
        if (scancode == KEY_BACKSPACE || scancode == KEY_ENTER) {
            testing_ = false;
            menu.note.clear();
            show(settings);
        }
        return true;
    }
    const cMenuEvent e = menu.press(scancode);
    if (e.act == cMenuAct::back) return false;
    if (e.act == cMenuAct::change) change(e.row, e.step, e.enter, settings);
    show(settings);
    return true;
}

void cSettingsScreen::change(int row, int step, bool enter, cSettings &s) {
    // Volumes stop at their ends, while the level and match rows below go round.
    auto volume = [step](int &v) { v = v + step < 0 ? 0 : v + step > kVolumeMax ? kVolumeMax : v + step; };
    switch (row) {
        case kBlueUp:
        case kBlueDown:
        case kRedUp:
        case kRedDown:
            if (!enter) break;
            catchRow_ = row;
            swapRow_ = -1;
            menu.note = "PRESS THE NEW KEY   BACKSPACE: KEEP THE OLD ONE";
            // The held keys are not known here, so the next tick() notes which are down.
            snapshot_ = true;
            break;
        case kKeysAtOnce:
            if (!enter) break;
            testing_ = true;
            menu.note = "HOLD KEYS TO SEE WHICH COME THROUGH   ENTER: DONE";
            break;
        case kMusic: volume(s.musicVolume); break;
        case kEffects: volume(s.effectsVolume); break;
        case kScreen: s.fullScreen = !s.fullScreen; break;
        case kShape: s.keepShape = !s.keepShape; break;
        // Adding the count keeps the remainder from going negative: level 0 with step -1 gives
        // kLevelCount - 1, the last level. The match length works the same way.
        case kComputer: s.computerLevel = (s.computerLevel + step + kLevelCount) % kLevelCount; break;
        case kMatch: s.matchLength = (s.matchLength + step + kMatchLengthCount) % kMatchLengthCount; break;
        case kPort:
        case kStun:
            if (!enter) break;
            editRow_ = row;
            editText_ = row == kPort ? std::to_string(s.netPort) : s.stunServer;
            menu.note = "TYPE IT, ENTER: KEEP   BACKSPACE ON EMPTY: AS IT WAS";
            break;
        default: break;
    }
}

void cSettingsScreen::take_key(int scancode, cSettings &settings) {
    const int row = catchRow_;
    // The offer to swap is taken out and cleared at once, so it stands for the very next key only;
    // any key but ENTER lets it lapse.
    const int swapRow = swapRow_, swapKey = swapKey_;
    swapRow_ = -1;
    if (scancode == KEY_BACKSPACE) {
        catchRow_ = -1;
        menu.note.clear();
        return;
    }
    // ENTER after a key another row holds: the two rows trade keys.
    if (scancode == KEY_ENTER && swapRow >= 0) {
        // The other row must get this row's old key before that is overwritten. If BLUE UP has W
        // and RED UP has the Up arrow, pressing Up and then ENTER leaves RED UP with W and BLUE UP
        // with Up.
        int &other = settings.keys[swapRow / 2][swapRow % 2];
        other = settings.keys[row / 2][row % 2];
        settings.keys[row / 2][row % 2] = swapKey;
        catchRow_ = -1;
        menu.note.clear();
        return;
    }
    const char *name = key_name(scancode);
    // A key without a name cannot be chosen. The note says why, and catchRow_ stays set so another
    // key can be tried.
    if (!name) {
        const char *own, *use;
        if (own_key(scancode, own, use)) {
            menu.note = std::string(own) + " IS THE GAME'S OWN: " + use;
        } else {
            // The function keys by name; the rest (Caps Lock, the Windows keys) as they are seen.
            const bool function = scancode >= KEY_F1 && scancode <= KEY_F12;
            menu.note = (function ? "F" + std::to_string(scancode - KEY_F1 + 1) : std::string("THAT KEY")) +
                        " CANNOT STEER A HORSE";
        }
        return;
    }
    int usedHorse, usedWhich;
    if (key_used_elsewhere(settings, scancode, row / 2, row % 2, usedHorse, usedWhich)) {
        menu.note = std::string(name) + " IS TAKEN BY " + kKeyRowLabels[usedHorse * 2 + usedWhich] + ": ENTER SWAPS";
        // Nothing is changed yet: the row and key are only remembered, and catching goes on so
        // that ENTER can confirm.
        swapRow_ = usedHorse * 2 + usedWhich;
        swapKey_ = scancode;
        return;
    }
    settings.keys[row / 2][row % 2] = scancode;
    catchRow_ = -1;
    menu.note.clear();
}

void cSettingsScreen::type(int scancode, cSettings &settings) {
    if (scancode == KEY_BACKSPACE) {
        // BACKSPACE on an empty text gives up the edit. The old value is still there, as the
        // settings are not touched before ENTER.
        if (editText_.empty()) {
            editRow_ = -1;
            menu.note.clear();
        } else {
            editText_.pop_back();
        }
        return;
    }
    if (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD) {
        const bool port = editRow_ == kPort;
        // A refused text stays on the row to be mended, with the note saying what is wanted.
        if (!set_setting(settings, "network", port ? "port" : "stun_server", editText_)) {
            menu.note = port ? "A PORT IS 1 TO 65535" : "A SERVER IS NAME OR ADDRESS[:PORT]";
            return;
        }
        editRow_ = -1;
        menu.note.clear();
        return;
    }
    const char c = typed(scancode);
    // Five digits are enough for 65535. A number such as 99999 can still be typed; whether it will
    // do is settled on ENTER by set_setting().
    const size_t most = editRow_ == kPort ? 5 : 255;
    if (c && editText_.size() < most && (editRow_ != kPort || (c >= '0' && c <= '9'))) editText_ += c;
}

void cSettingsScreen::tick(const volatile char *held, cSettings &settings) {
    if (testing_) menu.rows[kKeysAtOnce].value = held_key_names(held);
    if (catchRow_ < 0) return;
    if (snapshot_) {
        for (int code = 0; code < KEY_MAX; code++) heldBefore_[code] = held[code] != 0;
        snapshot_ = false;
    }
    // Keys that come through no key buffer (Shift, Ctrl) are caught as they
    // go down; the ones held when the catching began do not count.
    for (int code = 1; code < KEY_MAX; code++) {
        // Letting a key go clears its mark, so a key that was down when the catching began counts
        // once it is pressed afresh.
        if (!held[code]) {
            heldBefore_[code] = false;
            continue;
        }
        if (heldBefore_[code] || !key_name(code)) continue;
        // Marked before it is used, or a Shift kept down would be handed to take_key() again on
        // every tick.
        heldBefore_[code] = true;
        // Only these four are taken here. Other keys reach take_key() through press(), and taking
        // them here too would count one press twice.
        if (code == KEY_LSHIFT || code == KEY_RSHIFT || code == KEY_LCONTROL || code == KEY_RCONTROL) {
            take_key(code, settings);
            show(settings);
            return;
        }
    }
}
