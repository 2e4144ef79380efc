#include "game/cHorseKiwiCol.h"

#include "game/playfield.h"
#include "platform/input.h"

namespace {

// Every race sound is played once, at full volume, centred, at its own pitch.
void play_once(SAMPLE *sample) {
    play_sample(sample, 1024, 128, 1000, 0);
}

// Strict on every side. Across, the two left edges must be less than 162 apart;
// down, the horse's top edge must lie strictly inside the kiwi's 159 rows.
bool touches(const cPlayer &horse, const cKiwi &kiwi) {
    return kiwi.x < horse.x + 162 && horse.x < kiwi.x + 162 && kiwi.y < horse.y &&
           horse.y < kiwi.y + 159;
}

void draw_text(BITMAP *dest, FONT *font, int x, int y, int colour, const char *text) {
    textprintf_ex(dest, font, x, y, colour, -1, "%s", text);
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
    step(read_keyboard(), kiwiSound, winSound);
}

void cHorseKiwiCol::step(const cInput &input, SAMPLE *kiwiSound, SAMPLE *winSound) {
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
                play_once(kiwiSound);
            }
        }
    }

    // Blue is tested first and parks red at once, so blue wins a dead heat.
    if (blue.x > 1920) {
        play_once(winSound);
        blueWins = true;
    }
    if (blueWins) {
        if (input.enter) restart = true;
        blue.x = 960;
        red.y = 1900;
        red.x = -960;
    }
    if (red.x > 1920) {
        play_once(winSound);
        redWins = true;
    }
    if (redWins) {
        if (input.enter) restart = true;
        red.x = 960;
        blue.y = 1900;
        blue.x = -960;
    }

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
}

void cHorseKiwiCol::draw(BITMAP *dest, BITMAP *kiwiPicture, BITMAP *bluePicture,
                         BITMAP *redPicture, FONT *font) const {
    players[0].draw(dest, bluePicture);
    players[1].draw(dest, redPicture);
    for (const cKiwi &kiwi : kiwis) kiwi.draw(dest, kiwiPicture);  // over the horses

    if (blueWins) {
        const int blue = makecol(0, 0, 255);
        draw_text(dest, font, kWinnerX, kWinnerY, blue, "BLA HEST WINS");
        draw_text(dest, font, kContinueX, kContinueY, blue, "PRESS ENTER TO CONTINUE");
    }
    if (redWins) {
        const int red = makecol(255, 0, 0);
        draw_text(dest, font, kWinnerX, kWinnerY, red, "ROD HEST WINS");
        draw_text(dest, font, kContinueX, kContinueY, red, "PRESS ENTER TO CONTINUE");
    }
}
