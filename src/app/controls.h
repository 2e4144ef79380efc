#pragma once
// The keys the game answers itself, beside the rules' own: O opens the
// settings screen on the title, I its how-to-play screen (BACKSPACE back), P pauses a local race, M mutes, F11 and
// Alt+ENTER switch between full screen and a window. It also applies what
// the player changes (keys, volumes, screen, shape) and keeps it in the
// settings file.
#include <string>
#include <vector>

#include "app/join_screen.h"
#include "app/net_options.h"
#include "app/replay_list.h"
#include "app/settings_screen.h"
#include "frame/how_to_play.h"
#include "game/game_state.h"
#include "game/input.h"
#include "platform/assets.h"
#include "platform/settings.h"

struct cControls {
    cSettings *settings = nullptr;  // in force for this launch
    cSettings kept;                 // as the file has them: the command line does not change these
    std::string path;               // the settings file; empty: none
    const cAssets *assets = nullptr;
    // Full screen or a window, asked of the display, and whether it is full
    // screen now (the window manager's own key can change it); NULL: no
    // switching here, and the setting is what counts.
    void (*set_full_screen)(bool on) = nullptr;
    bool (*is_full_screen)() = nullptr;
    int *matchLevel = nullptr;  // the computer's level in the races to come, which the settings set too
    int *matchFirstTo = nullptr;  // the wins that take the match to come (0 endless), likewise

    // A replay plays here: it holds itself (SPACE, P), and its title opens no settings screen.
    bool replaying = false;

    bool paused = false;
    bool muted = false;
    bool screenOpen = false;
    cSettingsScreen screen;
    // R on the title: the kept races, from this folder, those made by this
    // version with these data files playable; the one ENTER chose waits here
    // for the loop to play it.
    cReplayList list;
    std::string replayFolder, version;
    uint64_t assetHash = 0;
    const cKeptRace *replayChosen = nullptr;

    bool howToOpen = false;
    cHowToPlay howTo;  // what the how-to-play screen shows, while it is open
    // The join screen (J on the title), and where it chose to join: the
    // title's loop ends on joinChosen and the network game takes joinOptions.
    bool joinOpen = false;
    cJoinScreen join;
    bool joinChosen = false;
    cNetOptions joinOptions;
    // A line outside the controls (the host's waiting screen) takes the
    // letters: M is a letter there, not the mute.
    bool lineTaken = false;

    // Opens the join screen with an empty line.
    void open_join();
    // A screen of the title's own is open: the rules see none of the keys.
    bool screen_shown() const { return screenOpen || howToOpen || joinOpen || list.open; }

    // Starts with the settings as read (kept) and as in force: applies the
    // volumes (the keys are read from the settings in force, app/main_loop.cpp).
    // The display is the caller's to set up.
    void create(cSettings &inForce, const cSettings &fromFile, const std::string &file, const cAssets &a);

    // Once a tick, before the rules: the key presses since the last tick (by
    // scancode, and the characters they typed, one for each, for the join
    // line) and the held keys. Takes from input what the rules are not to see (the
    // keys of an open screen, ENTER with Alt). False when the rules' tick is
    // not to run: a paused race. BACKSPACE on the winner's screen or over a
    // paused race asks the rules for the title (input.back). The pause, the
    // way back and the settings screen are for a game at this machine only
    // (local), not for a network race.
    bool tick(const cGameState &state, cInput &input, bool local, const std::vector<int> &presses,
              const volatile char *held, const std::vector<int> *characters = nullptr);

    // The menu to draw over the stars, or none.
    const cMenu *menu() const {
        return screenOpen ? &screen.menu : joinOpen ? &join.menu : list.open ? &list.menu : nullptr;
    }

    // Puts the settings in force after a change from before, and keeps the
    // change in the file.
    void changed(const cSettings &before);

private:
    bool warnedSave_ = false;
    void apply_volumes();
    void toggle_full_screen();
};
