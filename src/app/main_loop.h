#pragma once
#include <allegro.h>

#include "app/controls.h"
#include "app/level_choice.h"
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/shape.h"
#include "game/game_state.h"
#include "game/match.h"
#include "frame/frame_assets.h"
#include "platform/pads.h"
#include "platform/settings.h"
#include "replay/recorder.h"
#include "replay/sync_test.h"

// Everything one pass of the loop touches; main owns every piece of it.
struct cGame {
    cGameState *state;
    BITMAP *buffer;
    const cFrameAssets *assets;
    int screenWidth, screenHeight;
    cMatch *match = nullptr;  // who plays and the score; none: two players, no score
    cPads *pads = nullptr;    // the gamepads beside the keys; none: keys only
    cSettings *settings = nullptr;  // as in force for this launch; none: the defaults
    cReplayRecorder *recorder = nullptr;  // keeps the race; none: not kept
    cControls *controls = nullptr;  // the game's own keys and screens; none: the rules' keys only
    cPictureArea picture = {};      // where on the screen the frame goes
    cSyncTest *syncTest = nullptr;        // runs every tick again after a rollback; none: not
    cLevelChoice *levels = nullptr;  // the title's level line for the computer; none: key 1 starts at once
    const std::vector<int> *presses = nullptr;  // the key presses of the tick under way, as the loop read them
    const std::vector<int> *typed = nullptr;    // ...and the characters they typed, one for each
};

// What the loop's ticks run through: the game on this machine, or the
// network session. The loop waits for the tick, reads the devices, checks
// for quitting and draws; the source runs the tick.
class cTickSource {
public:
    virtual ~cTickSource() = default;
    // The state shown and the one the devices are read for.
    virtual const cGameState &state() const = 0;
    // Races won by the blue and the red horse, or none: no score on screen.
    virtual const int *wins() const = 0;
    // Whether a race waits, still, while another window has the keyboard.
    virtual bool waits_without_focus() const = 0;
    // Serves what comes between ticks; false ends the loop.
    virtual bool between_ticks() { return true; }
    // The source has no more ticks to run.
    virtual bool ended() const { return false; }
    // One tick with this machine's controls; true when its frame is due.
    virtual bool tick(const cInput &input) = 0;
    // What the source shows over the race (the network link's figures, a replay held still).
    virtual void over_the_race(cScreenOverlay &) const {}
};

// The tick's input record from the keyboard and the pads.
cInput read_devices(cGame &game, const cGameState &state);

// The pads' controls added to the keys in the record: the first pad's to the
// blue horse's, the second's to the red one's, ENTER from either.
void add_pads(const cPadControls (&pads)[2], cInput &input);

// Where a pad may be looked for anew: the title (the intro too) and the
// winner screen. Never during a race, where it would drop a pad being steered.
bool pads_may_rescan(const cGameState &state);

// One logic tick of the local game with the input record of the keyboard and the pads.
void run_tick(cGame &game);

// The one loop: each pass waits for a tick, runs it through the source and
// draws its frame at once. Gives true when ESC (or the window's close
// button) ended it, false when the source did.
bool run_loop(cGame &game, cTickSource &source, cShown &shown);

// A message alone on the screen, in the game's font: the first two lines
// across the middle, any more below them (closer together where they would
// not fit, and the whole higher up only where a line apart does not do).
// The next frame goes out whole.
void show_lines(const cGame &game, cShown &shown, const std::vector<std::string> &lines);

// What the player asked for at the title beyond the race at this machine.
enum class cTitleAsk { Quit, Host, Join, Replay };

// The local game until ESC (or the window's close button), until H (host)
// or J (join) on the title asks for a network game, or a kept race is chosen
// on the title's list (cControls::replayChosen).
cTitleAsk main_loop(cGame &game);
