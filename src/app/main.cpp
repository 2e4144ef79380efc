// Kiwi Derby: a two-player horse race at one keyboard.
#include <allegro.h>

#include <signal.h>

#include <cstdio>
#include <new>
#include <string>

#include "app/keep_race.h"
#include "app/join_screen.h"
#include "app/main_loop.h"
#include "app/net_loop.h"
#include "app/options.h"
#include "app/public_address.h"
#include "game/playfield.h"
#include "platform/asset_checks.h"
#include "app/replay_view.h"
#include "app/watch_view.h"
#include "platform/asset_hash.h"
#include "frame/frame_assets.h"
#include "platform/desktop.h"
#include "platform/settings.h"
#include "platform/startup.h"

// The platform holds the pictures to the playfield's size without knowing the rules.
static_assert(kMaxLogoWidth == kPlayfieldWidth && kMaxLogoHeight == kPlayfieldHeight,
              "the pictures' cap is the playfield");

namespace {

// The libraries' own start-up code runs before main, and with the network
// libraries that is tens of milliseconds: a stop signal then would end the
// game with no word. Held back from the very first moment, it waits for the
// start-up's watch, which takes it as it takes any later one.
void hold_stop_signals_from_the_start() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}
__attribute__((section(".preinit_array"), used)) void (*const hold_stop_signals)() = hold_stop_signals_from_the_start;

// The library, the player's settings (as the file has them, and in force:
// the command line over them, for this launch), the display, the ticks, the
// buffer and the ten files; false after the player has been told what went wrong.
bool start(const cOptions &options, cSettings &fromFile, cSettings &settings, int &screenWidth, int &screenHeight,
           BITMAP *&buffer, cFrameAssets &assets) {
    try {
        if (!start_library()) return false;
        fromFile = load_settings(settings_path(), stderr);
        settings = fromFile;
        if (options.window) settings.fullScreen = false;
        if (!start_display(screenWidth, screenHeight, !settings.fullScreen) || !start_ticks()) return false;
        buffer = make_buffer(kPlayfieldWidth, kPlayfieldHeight);
        return buffer && load_frame_assets(assets);
    } catch (const std::bad_alloc &) {
        report_fault("not enough memory to start");
        return false;
    }
}

}  // namespace

int main(int argc, char **argv) {
    begin_startup();
    cOptions options;
    const int status = parse_options(argc, argv, options, stdout, stderr);
    if (status != kPlay) return status;
    // The names the network options give are looked up before the screen
    // opens: one that cannot be used ends here, with its status.
    if (options.net.mode != cNetOptions::Local) {
        std::string problem;
        if (const int bad = resolve_net_options(options.net, problem)) {
            std::fprintf(stderr, "kiwi-derby: %s\n", problem.c_str());
            return bad;
        }
    }
    if (options.net.mode == cNetOptions::PublicAddress) return print_public_address(options.net);

    std::vector<cWatchLink::cPlace> watchPlaces;
    if (options.watch) {
        std::string problem;
        if (!parse_watch_address(options.watch, watchPlaces, problem)) {
            std::fprintf(stderr, "kiwi-derby: %s\n", problem.c_str());
            return 2;
        }
    }
    // A replay is checked before the screen is taken: a bad one is told on the terminal.
    static cReplay replay;
    if (options.replay && !load_replay_to_play(options.replay, replay)) return 1;

    int screenWidth, screenHeight;
    BITMAP *buffer = NULL;
    cFrameAssets assets;
    static cSettings fromFile, settings;
    const bool started = start(options, fromFile, settings, screenWidth, screenHeight, buffer, assets);
    end_startup();
    if (!started) return 1;
    if (stop_requested_during_startup()) return 0;

    // Every session starts from the same state; the players' keys make the race.
    const unsigned seed = 1;
    static cGameState state;
    state.create(seed);

    static cMatch match;
    match.create(options.computerHorse, options.computerLevel >= 0 ? options.computerLevel : settings.computerLevel,
                 kMatchLengths[settings.matchLength]);
    static cLevelChoice levels;

    static cPads pads;

    cGame game = {&state, buffer, &assets, screenWidth, screenHeight, &match, &pads, &settings};
    static cControls controls;
    controls.create(settings, fromFile, settings_path(), assets);
    controls.set_full_screen = desktop_set_full_screen;
    controls.is_full_screen = desktop_full_screen;
    if (options.replay) {
        // At the player's volumes, M and F11 as ever.
        controls.replaying = true;
        game.controls = &controls;
        replay_loop(game, replay);
        return 0;
    }
    if (options.watch) return watch_loop(game, watchPlaces);

    static cReplayRecorder recorder;
    uint64_t assetHash = 0;
    std::string error;
    if (hash_asset_files(assetHash, error)) {
        start_keeping(recorder, options.net, seed, assetHash, match.firstTo);
        controls.assetHash = assetHash;
    }
    else
        std::fprintf(stderr, "kiwi-derby: this session's race is not kept: %s\n", error.c_str());

    controls.matchLevel = &match.level;
    controls.replayFolder = replay_folder();
    controls.matchFirstTo = &match.firstTo;

    game.controls = &controls;
    game.levels = &levels;
    game.recorder = &recorder;
    static cSyncTest syncTest;
    if (options.syncTest) {
        syncTest.start(state);
        game.syncTest = &syncTest;
        std::fprintf(stderr, "kiwi-derby: sync test: every tick is run again after a rollback of %d ticks\n",
                     kSyncRollback);
    }
    int left = 0;
    if (options.net.mode != cNetOptions::Local) {
        std::string problem;
        if ((left = apply_net_settings(options.net, settings.netPort, settings.stunServer, problem)) != 0 ||
            (left = apply_relay_settings(options.net, settings.relay, settings.relayUser, settings.relayPassword,
                                         problem)) != 0)
            report_fault("%s", problem.c_str());
        else
            left = net_loop(game, options.net);
    } else {
        // The title, and from it the network games H and J ask for.
        for (cTitleAsk ask; (ask = main_loop(game)) != cTitleAsk::Quit;) {
            if (ask == cTitleAsk::Replay) {
                static cReplay chosen;
                chosen = controls.replayChosen->replay;
                controls.replayChosen = nullptr;
                if (replay_from_title(game, chosen)) break;
                continue;
            }
            if (network_from_title(game, ask, settings, seed)) break;
        }
    }
    stop_keeping(recorder);
    if (options.syncTest) {
        if (syncTest.failed()) return 1;
        std::fprintf(stderr, "kiwi-derby: sync test: %u ticks, each the same when run again\n",
                     unsigned(syncTest.ticks()));
    }
    return left;
}
END_OF_MAIN()
