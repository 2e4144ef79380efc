#include "game/cHorseKiwiCol.h"

#include "game/playfield.h"

namespace {

// Strict on every side. Across, the two left edges must be less than 162 apart;
// down, the horse's top edge must lie strictly inside the kiwi's 159 rows.
bool touches(const cPlayer &horse, const cKiwi &kiwi) {
    return kiwi.x < horse.x + 162 && horse.x < kiwi.x + 162 && kiwi.y < horse.y &&
           horse.y < kiwi.y + 159;
}

// A horse past the right edge wins; while its win stands, ENTER asks for the
// restart and both horses are held: the winner in the middle, the other one
// off the playfield.
void finish(cPlayer &winner, cPlayer &other, bool &wins, bool &restart, bool enter, cTickSounds &sounds) {
    if (winner.x > 1920) {
        sounds.add(cSound::Win);
        wins = true;
    }
    if (wins) {
        if (enter) restart = true;
        winner.x = 960;
        other.y = 1900;
        other.x = -960;
    }
}

}  // namespace

void cHorseKiwiCol::create() {
    restart = false;
    blueWins = false;
    redWins = false;
    players[0].create();
    players[0].y = -160;  // just above the top edge; the first run bounces it in
    players[1].create();
    players[1].y = 1080;  // on the bottom edge
    for (cKiwi &kiwi : kiwis) kiwi.create();
}

void cHorseKiwiCol::run(SAMPLE *kiwiSound, SAMPLE *winSound) {
    // Every race sound is played once, at full volume, centred, at its own pitch.
    const cTickSounds sounds = step(keyboard_input());
    for (int i = 0; i < sounds.count; i++)
        play_sample(sounds.sounds[i] == cSound::Win ? winSound : kiwiSound, 1024, 128, 1000, 0);
}

cTickSounds cHorseKiwiCol::step(const cInput &input) {
    cTickSounds sounds;
    cPlayer &blue = players[0];
    cPlayer &red = players[1];

    // A touched kiwi stays where it is until the kiwis run below, so both
    // horses can take the same kiwi in one tick.
    for (cKiwi &kiwi : kiwis) {
        for (cPlayer &horse : players) {
            if (touches(horse, kiwi)) {
                horse.xSpeed += 5;
                horse.maxYSpeed -= 1;
                kiwi.hit = true;
                sounds.add(cSound::Kiwi);
            }
        }
    }

    // Blue is tested first and parks red at once, so blue wins a dead heat.
    finish(blue, red, blueWins, restart, input.enter, sounds);
    finish(red, blue, redWins, restart, input.enter, sounds);

    if (input.up[0]) blue.ySpeed -= 2;
    if (input.down[0]) blue.ySpeed += 2;
    if (input.up[1]) red.ySpeed -= 2;
    if (input.down[1]) red.ySpeed += 2;

    blue.run();
    red.run();
    for (cKiwi &kiwi : kiwis) kiwi.run();

    // Only the start places and the steering bound are reset: the horses keep
    // their speeds and the kiwis fly on.
    if (restart) {
        blue.maxYSpeed = 110;
        blue.x = 100;
        red.x = 100;
        blue.y = -160;
        red.maxYSpeed = 110;
        red.y = 1080;
        blueWins = false;
        redWins = false;
        restart = false;
    }
    return sounds;
}

void cHorseKiwiCol::draw(BITMAP *dest, BITMAP *kiwiPicture, BITMAP *bluePicture,
                         BITMAP *redPicture, FONT *font) const {
    players[0].draw(dest, bluePicture);
    players[1].draw(dest, redPicture);
    for (const cKiwi &kiwi : kiwis) kiwi.draw(dest, kiwiPicture);  // over the horses

    cTextLine lines[4];
    for (int i = 0, n = winner_lines(*this, lines); i < n; i++)
        textprintf_ex(dest, font, lines[i].x, lines[i].y, lines[i].colour, -1, "%s", lines[i].text);
}

bool takes_kiwi(const cHorseKiwiCol &race, int horse) {
    for (const cKiwi &kiwi : race.kiwis)
        if (touches(race.players[horse], kiwi)) return true;
    return false;
}

int winner_lines(const cHorseKiwiCol &race, cTextLine lines[4]) {
    int n = 0;
    if (race.blueWins) {
        const int blue = makecol(0, 0, 255);
        lines[n++] = {kWinnerX, kWinnerY, blue, "BLA HEST WINS"};
        lines[n++] = {kContinueX, kContinueY, blue, "PRESS ENTER TO CONTINUE"};
    }
    if (race.redWins) {
        const int red = makecol(255, 0, 0);
        lines[n++] = {kWinnerX, kWinnerY, red, "ROD HEST WINS"};
        lines[n++] = {kContinueX, kContinueY, red, "PRESS ENTER TO CONTINUE"};
    }
    return n;
}
