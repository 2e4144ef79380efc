/*
 * Wraps each game tick with what the rules do not hold: who steers, the score, the streak and the
 * race's clock. A step first turns the one-player key into ENTER where that applies, lets the
 * computer set its horse's keys, and reads the coming winner from the state. Only then do the
 * rules run, and the score and counters are settled from the state before and after.
 */
#include "game/match.h"

#include <cstdio>

#include "game/playfield.h"

void cMatch::create(int enterHorse, int computerLevel, int matchFirstTo) {
    enterComputerHorse = enterHorse;
    level = computerLevel;
    firstTo = matchFirstTo;
    computerHorse = -1;
    wins[0] = wins[1] = 0;
    streak = 0;
    raceTicks = -1;
    computer.create(0, level);
    fed = cInput();
}

int winner_of_step(const cGameState &state) {
    const cHorseKiwiCol &race = state.race;
    if (!state.title.playing || race.blueWins || race.redWins) return -1;
    // The race tests blue first, and a blue win parks the red horse before its test.
    if (race.players[0].x > kPlayfieldWidth) return 0;
    if (race.players[1].x > kPlayfieldWidth) return 1;
    return -1;
}

cTickSounds cMatch::step(cGameState &state, cInput input) {
    const bool titleWaits = !state.title.playing && state.title.introTicks > 199;
    if (titleWaits && (input.onePlayer || input.enter)) {
        if (input.onePlayer) {
            computerHorse = enterComputerHorse >= 0 ? enterComputerHorse : 1;
            input.enter = true;
        } else {
            computerHorse = enterComputerHorse;
        }
        if (computerHorse >= 0) computer.create(computerHorse, level);
    }
    const bool winnerShown = state.title.playing && (state.race.blueWins || state.race.redWins);
    if (winnerShown && input.onePlayer && offers_next_level()) {
        level++;
        // The new level needs two fresh wins before the next offer.
        streak = 0;
        computer.create(computerHorse, level);
        input.enter = true;
    }
    if (computerHorse >= 0) computer.steer(state, input);
    const int winner = winner_of_step(state);
    // Saved because the step itself can return to the title.
    const bool wasPlaying = state.title.playing;
    fed = input;
    const cTickSounds sounds = state.step(input);
    count_score(wins, firstTo, winner, wasPlaying, state);
    if (winner >= 0) {
        raceTicks = -1;  // the next race, should ENTER start it on this very tick, counts from its start
        // Two player wins in a row bring the streak to 2 and the offer; one win by the computer
        // puts it back to 0.
        if (computerHorse >= 0) streak = winner == computerHorse ? 0 : streak + 1;
    }
    if (wasPlaying && !state.title.playing) {
        computerHorse = -1;
        streak = 0;
    }
    const bool racing = state.title.playing && !state.race.blueWins && !state.race.redWins;
    // The step that starts a race lifts -1 to 0, and each further racing step adds one.
    raceTicks = !racing ? -1 : raceTicks + 1;
    return sounds;
}

bool cMatch::offers_next_level() const {
    return computerHorse >= 0 && streak >= 2 && level < kLevelHardest;
}

bool match_won(const int wins[2], int firstTo) { return firstTo > 0 && (wins[0] >= firstTo || wins[1] >= firstTo); }

void count_score(int wins[2], int firstTo, int winner, bool wasPlaying, const cGameState &after) {
    if (winner >= 0) wins[winner]++;
    // Runs after the win is added: in a first to 3, a win at 2-1 gives 3-1, which stays while the
    // winner's screen is up and clears once a race runs again.
    const bool backAtTitle = wasPlaying && !after.title.playing;
    // ENTER on the screen of a match taken starts the next match's first race.
    if (backAtTitle || (match_won(wins, firstTo) && !between_races(after))) wins[0] = wins[1] = 0;
}

void match_words(const int wins[2], int firstTo, int computerHorse, char (&out)[48]) {
    out[0] = 0;
    if (!match_won(wins, firstTo)) return;
    // At most one horse has reached firstTo here, since count_score clears a taken match when
    // racing resumes.
    const int winner = wins[0] >= firstTo ? 0 : 1;
    const int won = wins[winner], lost = wins[1 - winner];
    if (computerHorse < 0)
        std::snprintf(out, sizeof out, "%s TAKES THE MATCH %d-%d", winner == 0 ? "BLUE" : "RED", won, lost);
    else if (winner == computerHorse)
        std::snprintf(out, sizeof out, "THE COMPUTER TAKES THE MATCH");
    else
        std::snprintf(out, sizeof out, "YOU TAKE THE MATCH %d-%d", won, lost);
}
