#include "app/main_loop.h"

#include <algorithm>
#include <cstdio>

#include "app/close_request.h"
#include "app/keep_race.h"
#include "app/play_sounds.h"
#include "frame/menu.h"
#include "frame/present.h"
#include "platform/desktop.h"
#include "platform/pads.h"
#include "platform/sound_server.h"
#include "platform/speed_counter.h"

bool pads_may_rescan(const cGameState &state) {
    return !state.title.playing || state.race.blueWins || state.race.redWins;
}

void add_pads(const cPadControls (&pads)[2], cInput &input) {
    for (int horse = 0; horse < 2; horse++) {
        input.up[horse] |= pads[horse].up;
        input.down[horse] |= pads[horse].down;
        input.enter |= pads[horse].enter;
    }
}

cInput read_devices(cGame &game, const cGameState &state) {
    cInput input = keyboard_input(game.settings ? game.settings->keys : kDefaultSteering);
    if (game.pads) {
        if (pads_may_rescan(state)) game.pads->rescan_now_and_then();
        cPadControls pads[2];
        game.pads->read(pads);
        add_pads(pads, input);
    }
    return input;
}

namespace {

// The game on this machine: the keys and pads, the computer if it rides.
class cLocalTicks : public cTickSource {
public:
    explicit cLocalTicks(cGame &game) : game_(game) {}
    cTitleAsk asked = cTitleAsk::Quit;
    const cGameState &state() const override { return *game_.state; }
    const int *wins() const override { return game_.match ? game_.match->wins : nullptr; }
    bool waits_without_focus() const override { return true; }
    bool tick(const cInput &devices) override {
        // A kept race chosen on the title's list: played by the caller.
        if (game_.controls && game_.controls->replayChosen) {
            asked = cTitleAsk::Replay;
            return false;
        }
        // H and J on the title (not over a screen of its own): a network
        // game, hosted here or joined.
        // The join screen chose where to join: the title's loop ends for the network game.
        if (game_.controls && game_.controls->joinChosen) {
            asked = cTitleAsk::Join;
            return false;
        }
        if (!game_.state->title.playing && !(game_.controls && game_.controls->screen_shown()) &&
            !(game_.levels && game_.levels->open)) {
            const bool h = key[KEY_H], j = key[KEY_J];
            if (h && !hHeld_) asked = cTitleAsk::Host;
            // J opens the join screen, a screen of the loop's like the settings.
            if (j && !jHeld_ && game_.controls) {
                game_.controls->open_join();
                clear_keybuf();  // the J itself, come after the tick's presses were read
            }
            hHeld_ = h;
            jHeld_ = j;
            if (asked != cTitleAsk::Quit) return false;
        }
        const cFrameAssets &a = *game_.assets;
        cInput input = devices;
        choose_level(input);
        cInput fed = input;
        const int levelBefore = game_.match ? game_.match->level : 0;
        const cTickSounds sounds = game_.match ? game_.match->step(*game_.state, input) : game_.state->step(input);
        if (game_.match && game_.match->level != levelBefore) keep_level();
        if (game_.match) fed = game_.match->fed;
        if (game_.recorder) {
            if (game_.match) {
                const cSeats seats = match_seats(*game_.match);
                game_.recorder->seats(seats.seats, seats.level);
                game_.recorder->match_length(uint8_t(game_.match->firstTo));
            }
            game_.recorder->tick(fed, *game_.state);
        }
        if (game_.syncTest) check_again(fed);
        play_tick_sounds(sounds, {a.titleMusic, a.kiwiSound, a.winSound});
        return true;
    }
    bool ended() const override {
        return asked != cTitleAsk::Quit || (game_.syncTest && game_.syncTest->failed());
    }

    void over_the_race(cScreenOverlay &overlay) const override {
        const cMatch *m = game_.match;
        if (!m) return;
        if (game_.levels && game_.levels->open) overlay.menu = &game_.levels->menu;
        overlay.computerHorse = m->computerHorse >= 0 ? m->computerHorse : m->enterComputerHorse;
        overlay.computerLevel = m->level;
        overlay.raceStart = m->raceTicks >= 0 && m->raceTicks < kLabelTicks;
        overlay.raceScore = m->computerHorse >= 0 || m->firstTo > 0;
        overlay.offerNextLevel = m->offers_next_level();
        overlay.firstTo = m->firstTo;
        overlay.wayBack = game_.controls != nullptr;  // BACKSPACE is the controls' key
    }

private:
    void check_again(const cInput &fed) {
        if (!game_.syncTest->check(fed, *game_.state))
            std::fprintf(stderr, "kiwi-derby: sync test: %s\n", game_.syncTest->report().c_str());
    }

    cGame &game_;

    // The title's level line takes the one-player key and the key presses;
    // a screen of the title's own (settings, how to play) closes it.
    void choose_level(cInput &input) {
        if (!game_.levels || !game_.match) return;
        if (game_.controls && game_.controls->screen_shown()) {
            game_.levels->open = false;
            return;
        }
        const cSettings defaults;
        const cSettings &keys = game_.settings ? *game_.settings : defaults;
        const std::vector<int> none;
        if (game_.levels->take(input, game_.presses ? *game_.presses : none, *game_.state, *game_.match, keys))
            keep_level();
    }

    // A level the player chose is the one the line shows next time.
    void keep_level() {
        if (!game_.settings || !game_.controls || !game_.match) return;
        const cSettings before = *game_.settings;
        game_.settings->computerLevel = game_.match->level;
        if (*game_.settings != before) game_.controls->changed(before);
    }
    bool hHeld_ = true, jHeld_ = true;  // a key held as the title comes counts once let go
};

}  // namespace


// A message alone on the screen, in the game's font: the first two lines
// across the middle, any more below them.
void show_lines(const cGame &game, cShown &shown, const std::vector<std::string> &lines) {
    BITMAP *b = game.buffer;
    clear_bitmap(b);
    const int white = makecol(255, 255, 255), h = text_height(game.assets->font);
    int y = kPlayfieldHeight / 2 - h * 3 / 2, step = h * 2;
    const int n = int(lines.size());
    if (n > 2) {
        // Many lines: closer together down to the bottom, and all of them
        // higher up only where even a line apart does not fit.
        const int room = kPlayfieldHeight - h - (y + h * 3 / 2);
        if ((n - 2) * step > room) step = std::max(h + h / 8, room / (n - 2));
        y = std::max(0, y - std::max(0, (n - 2) * step - room));
    }
    for (size_t i = 0; i < lines.size(); i++) {
        if (!lines[i].empty())
            textout_centre_ex(b, game.assets->font, lines[i].c_str(), kPlayfieldWidth / 2, y, white, -1);
        y += i == 0 ? h * 3 / 2 : step;
    }
    present_frame(screen, b, game.screenWidth, game.screenHeight);
    clear_bitmap(b);
    shown = cShown();  // the next frame goes out whole
}

void run_tick(cGame &game) { cLocalTicks(game).tick(read_devices(game, *game.state)); }

bool run_loop(cGame &game, cTickSource &source, cShown &shown) {
    // Each pass waits for its tick, runs it and shows its frame at once: the
    // frame on screen is never more than the drawing behind its tick.
    while (!source.ended()) {
        wait_for_tick();
        if (key[KEY_ESC] || close_requested()) return true;
        if (!source.between_ticks()) return false;
        const cGameState &state = source.state();
        // The screen saver waits while a race runs; on the title and the
        // winner's screen, which wait for ENTER for as long as it takes, not.
        desktop_hold_screen_saver(state.title.playing && !state.race.blueWins && !state.race.redWins);
        if (source.waits_without_focus() && desktop_holds_ticks(state.title.playing)) speed_counter = 0;
        if (speed_counter <= 0) continue;
        speed_counter--;
        cInput input = read_devices(game, source.state());
        // The game's own keys first: a paused race runs no tick, but its
        // frame (with the pause's word) is drawn.
        std::vector<int> typed;
        const std::vector<int> presses = menu_keys(&typed);
        game.presses = &presses;
        game.typed = &typed;
        cControls *controls = game.controls;
        const bool run = !controls || controls->tick(source.state(), input, source.waits_without_focus(), presses, key, &typed);
        const bool waited = between_races(source.state());
        const bool due = !run || source.tick(input);
        sound_tick(waited && !between_races(source.state()));
        // The picture follows the window: after a change of its size the
        // frame is drawn at the new size and goes out whole.
        if (desktop_picture_size(game.screenWidth, game.screenHeight)) shown.hasFrame = false;
        if (due) {
            // Stretched over the screen, or in shape between bars.
            const bool keepShape = game.settings && game.settings->keepShape;
            if (place_picture(game.picture, screen, game.screenWidth, game.screenHeight, keepShape))
                shown.hasFrame = false;
            cFrameSource frame = {&source.state(), game.buffer,     game.assets,
                                  game.picture.box.w, game.picture.box.h, source.wins()};
            frame.overlay.keys = game.settings;
            source.over_the_race(frame.overlay);
            if (controls) {
                if (controls->menu()) frame.overlay.menu = controls->menu();
                if (controls->howToOpen) frame.overlay.howTo = &controls->howTo;
                frame.overlay.paused = controls->paused;
                frame.overlay.muted = controls->muted;
            }
            make_frame(frame, shown, game.picture.dest);
        }
        game.presses = nullptr;
        game.typed = nullptr;
    }
    return false;
}


cTitleAsk main_loop(cGame &game) {
    // The intro's jingle once, at the game's start, not on each return to the title.
    if (game.state->title.introTicks == 0) play_sample(game.assets->intro, 1024, 128, 1000, 0);
    watch_close_requests();
    cLocalTicks local(game);
    cShown shown;
    run_loop(game, local, shown);
    return local.asked;
}
