#include "app/controls.h"

#include <allegro.h>

#include <cstdio>

#include "game/match.h"
#include "platform/sound_volume.h"

#ifndef KIWI_VERSION
#define KIWI_VERSION "unknown"
#endif

void cControls::create(cSettings &inForce, const cSettings &fromFile, const std::string &file, const cAssets &a) {
    settings = &inForce;
    kept = fromFile;
    path = file;
    assets = &a;
    paused = muted = screenOpen = joinOpen = joinChosen = false;
    version = KIWI_VERSION;
    apply_volumes();
}

void cControls::apply_volumes() {
    if (!assets) return;
    const double music = muted ? 0.0 : volume_gain(settings->musicVolume);
    const double effects = muted ? 0.0 : volume_gain(settings->effectsVolume);
    // The intro's jingle counts as music: it is the title's sound, not the race's.
    set_sample_gain(assets->intro, music);
    set_sample_gain(assets->titleMusic, music);
    set_sample_gain(assets->kiwiSound, effects);
    set_sample_gain(assets->winSound, effects);
}

void cControls::toggle_full_screen() {
    cSettings before = *settings;
    // The display may have been switched from outside. If the setting says window but the screen
    // is full, before becomes full and the new setting window, so changed() sees a difference and
    // really switches.
    if (is_full_screen) before.fullScreen = is_full_screen();
    settings->fullScreen = !before.fullScreen;
    changed(before);
}

void cControls::changed(const cSettings &before) {
    const cSettings &now = *settings;
    if (now.musicVolume != before.musicVolume || now.effectsVolume != before.effectsVolume) apply_volumes();
    // The player hears what the new level of the effects sounds like at once.
    if (now.effectsVolume != before.effectsVolume && assets) play_sample(assets->kiwiSound, 1024, 128, 1000, 0);
    if (now.fullScreen != before.fullScreen && set_full_screen) set_full_screen(now.fullScreen);
    if (now.computerLevel != before.computerLevel && matchLevel) *matchLevel = now.computerLevel;
    if (now.matchLength != before.matchLength && matchFirstTo) *matchFirstTo = kMatchLengths[now.matchLength];
    keep_changes(kept, before, now);
    if (path.empty()) return;
    // Said once: a folder that cannot be written stays so.
    if (!save_settings(kept, path, warnedSave_ ? nullptr : stderr)) warnedSave_ = true;
}

void cControls::open_join() {
    joinOpen = true;
    joinChosen = false;
    join.open();
}

bool cControls::tick(const cGameState &state, cInput &input, bool local, const std::vector<int> &presses,
                     const volatile char *held, const std::vector<int> *characters) {
    const bool alt = held[KEY_ALT] || held[KEY_ALTGR];
    if (state.title.playing || !local) joinOpen = false;
    const bool joinBefore = joinOpen;  // the ENTER that joins is the join line's too
    for (size_t i = 0; i < presses.size(); i++) {
        const int code = presses[i];
        // The join line takes every key but the screen's switch: M and P are letters there.
        if (joinOpen && code != KEY_F11 && !(code == KEY_ENTER && alt)) {
            const int character = characters && i < characters->size() ? (*characters)[i] : 0;
            const bool ctrl = held[KEY_LCONTROL] || held[KEY_RCONTROL];
            const bool shift = held[KEY_LSHIFT] || held[KEY_RSHIFT];
            const std::string stun = settings ? settings->stunServer : std::string();
            const cJoinScreen::Act act = join.press(code, character, ctrl, shift, stun, joinOptions);
            if (act != cJoinScreen::Typing) joinOpen = false;
            if (act == cJoinScreen::Joined) joinChosen = true;
            continue;
        }
        // The how-to-play screen answers BACKSPACE alone, beside the keys of every screen.
        if (howToOpen && code == KEY_BACKSPACE) {
            howToOpen = false;
            continue;
        }
        if (howToOpen && code != KEY_F11 && code != KEY_ENTER && code != KEY_M) continue;
        if (list.open && code != KEY_M && code != KEY_F11) {
            if (const cKeptRace *race = list.press(code)) replayChosen = race;
            continue;
        }
        if (screenOpen && (screen.catching() || code != KEY_M)) {
            if (code == KEY_F11 || (code == KEY_ENTER && alt)) {
                toggle_full_screen();
                screen.refresh(*settings);  // its rows show the new screen, the cursor where it was
                continue;
            }
            const cSettings before = *settings;
            screenOpen = screen.press(code, *settings);
            if (*settings != before) changed(before);
            continue;
        }
        if (code == KEY_F11 || (code == KEY_ENTER && alt)) {
            toggle_full_screen();
        } else if (code == KEY_M && !lineTaken) {
            muted = !muted;
            apply_volumes();
        } else if (code == KEY_P && local && !replaying && state.title.playing) {
            paused = !paused;
        } else if (code == KEY_BACKSPACE && local && state.title.playing && (paused || between_races(state))) {
            paused = false;
            input.back = true;
        } else if (code == KEY_O && local && !replaying && !state.title.playing && !joinOpen) {
            screenOpen = true;
            screen.open(*settings);
        } else if (code == KEY_R && local && !replaying && !state.title.playing && state.title.titleMusicStarted &&
                   !joinOpen) {
            list.show(replayFolder, version, assetHash);
        } else if (code == KEY_I && local && !replaying && !state.title.playing) {
            howToOpen = true;
            howTo = cHowToPlay{};
        }
    }
    if (howToOpen) howTo.tick++;
    if (list.open) list.tick();
    if (screenOpen) {
        const cSettings before = *settings;
        screen.tick(held, *settings);
        if (*settings != before) changed(before);
    }
    // The rules see no ENTER that switched the screen, and nothing at all
    // while a screen of the title's own is open.
    if (alt) input.enter = false;
    if (joinBefore || screen_shown()) input = cInput{};
    if (!state.title.playing || !local) paused = false;
    if (state.title.playing || !local) howToOpen = list.open = false;
    return !paused;
}
