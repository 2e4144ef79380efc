#pragma once
// The settings screen of the title: each horse's keys (remapped by pressing
// the new key), a row that shows which keys the keyboard reports held at
// once, the two volumes, full screen or window, the playfield's shape, the
// computer's level, the match's length, and the network game's port and STUN server (typed in).
// It changes a cSettings of the caller's; the caller applies and keeps what
// changed.
#include <string>

#include "frame/menu.h"
#include "platform/settings.h"

class cSettingsScreen {
public:
    cMenu menu;

    // Opens on the first row with the values of these settings.
    void open(const cSettings &settings);

    // The rows' values anew from the settings (changed from outside the
    // screen: F11), the selection and any row being caught or typed kept.
    void refresh(const cSettings &settings) { show(settings); }

    // One key press (a scancode). Gives false when the player went back to
    // the title. A row changed is changed in settings.
    bool press(int scancode, cSettings &settings);

    // Once a tick, with the keyboard's held keys (the library's key array):
    // a key being remapped is caught from them too (Shift and Ctrl come
    // through no key buffer), and the test row shows them.
    void tick(const volatile char *held, cSettings &settings);

    // A row takes every key press for itself: a key being remapped, or a value typed.
    bool catching() const { return catchRow_ >= 0 || editRow_ >= 0; }

private:
    enum Row {
        kBlueUp, kBlueDown, kRedUp, kRedDown, kKeysAtOnce, kMusic, kEffects, kScreen, kShape,
        kComputer, kMatch, kPort, kStun, kRowCount
    };
    int catchRow_ = -1;     // the key row waiting for its new key, or -1
    bool testing_ = false;  // the test row shows the held keys
    bool heldBefore_[KEY_MAX] = {};  // what was held when the catching began
    bool snapshot_ = false;          // heldBefore_ is to be taken on the next tick
    int swapRow_ = -1;               // the key row that ENTER swaps keys with, or -1
    int swapKey_ = 0;                // ...the key it would give the row being caught
    int editRow_ = -1;               // the row whose value is being typed, or -1
    std::string editText_;

    void show(const cSettings &settings);
    void change(int row, int step, bool enter, cSettings &settings);
    // Gives the key to the row being caught, or says why not.
    void take_key(int scancode, cSettings &settings);
    // One key press into the value being typed.
    void type(int scancode, cSettings &settings);
};

// The names of the keys held now, as the test row shows them.
std::string held_key_names(const volatile char *held);
