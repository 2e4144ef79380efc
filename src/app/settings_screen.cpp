#include "app/settings_screen.h"

#include <allegro.h>

namespace {

const char *const kKeyRowLabels[4] = {"BLUE UP", "BLUE DOWN", "RED UP", "RED DOWN"};

}  // namespace

std::string held_key_names(const volatile char *held) {
    std::string names;
    for (int code = 1; code < KEY_MAX; code++) {
        const char *name = key_name(code);
        if (!held[code] || !name) continue;
        if (names.size() > 24) return names + " ...";
        names += (names.empty() ? "" : " ") + std::string(name);
    }
    return names.empty() ? "NONE HELD" : names;
}

void cSettingsScreen::open(const cSettings &settings) {
    menu = cMenu();
    menu.heading = "SETTINGS";
    menu.hint = "W/S CHOOSE  ENTER/LEFT/RIGHT CHANGE  BACKSPACE BACK";
    menu.rows.resize(kRowCount);
    catchRow_ = -1;
    testing_ = false;
    show(settings);
}

void cSettingsScreen::show(const cSettings &s) {
    for (int r = kBlueUp; r <= kRedDown; r++) {
        menu.rows[r].label = kKeyRowLabels[r];
        menu.rows[r].value = r == catchRow_ ? "PRESS A KEY" : key_name(s.keys[r / 2][r % 2]);
    }
    menu.rows[kKeysAtOnce].label = "KEYS AT ONCE";
    if (!testing_) menu.rows[kKeysAtOnce].value = "ENTER TO TRY";
    menu.rows[kMusic] = {"MUSIC", std::to_string(s.musicVolume) + " / 10"};
    menu.rows[kEffects] = {"EFFECTS", std::to_string(s.effectsVolume) + " / 10"};
    menu.rows[kScreen] = {"SCREEN", s.fullScreen ? "FULL SCREEN" : "WINDOW"};
    menu.rows[kShape] = {"SHAPE", s.keepShape ? "KEEP SHAPE" : "STRETCH"};
}

bool cSettingsScreen::press(int scancode, cSettings &settings) {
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
    auto volume = [step](int &v) { v = v + step < 0 ? 0 : v + step > kVolumeMax ? kVolumeMax : v + step; };
    switch (row) {
        case kBlueUp:
        case kBlueDown:
        case kRedUp:
        case kRedDown:
            if (!enter) break;
            catchRow_ = row;
            menu.note = "PRESS THE NEW KEY   BACKSPACE: KEEP THE OLD ONE";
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
        default: break;
    }
}

void cSettingsScreen::take_key(int scancode, cSettings &settings) {
    const int row = catchRow_;
    if (scancode == KEY_BACKSPACE) {
        catchRow_ = -1;
        menu.note.clear();
        return;
    }
    const char *name = key_name(scancode);
    if (!name) {
        menu.note = "THAT KEY IS THE GAME'S OWN";
        return;
    }
    int usedHorse, usedWhich;
    if (key_used_elsewhere(settings, scancode, row / 2, row % 2, usedHorse, usedWhich)) {
        menu.note = std::string(name) + " IS TAKEN BY " + kKeyRowLabels[usedHorse * 2 + usedWhich];
        return;
    }
    settings.keys[row / 2][row % 2] = scancode;
    catchRow_ = -1;
    menu.note.clear();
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
        if (!held[code]) {
            heldBefore_[code] = false;
            continue;
        }
        if (heldBefore_[code] || !key_name(code)) continue;
        heldBefore_[code] = true;
        if (code == KEY_LSHIFT || code == KEY_RSHIFT || code == KEY_LCONTROL || code == KEY_RCONTROL) {
            take_key(code, settings);
            show(settings);
            return;
        }
    }
}
