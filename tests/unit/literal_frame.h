#pragma once
// The frame of a state drawn literally into a clean buffer, as the loop of the
// rules has it (the stars, the race or the logo and the prompt, each with its
// own draw method), with the title's legend of the default keys under the logo.
#include <allegro.h>

#include "frame/scene.h"
#include "game/game_state.h"
#include "game/playfield.h"
#include "frame/frame_assets.h"
#include "platform/settings.h"

inline void draw_literal_frame(const cGameState &state, const cFrameAssets &a, BITMAP *into) {
    clear_bitmap(into);
    for (const cStar &star : state.stars) star.draw(into, a.star);
    if (state.title.playing) state.race.draw(into, a.kiwi, a.horse, a.horse2, a.font);
    // The frame's own burst of a touch, over all the race draws itself.
    for (int h = 0; state.title.playing && h < 2; h++)
        if (state.touchAge[h] < kTouchShowTicks)
            draw_sprite(into, a.bursts.frames[state.touchAge[h]], burst_x(state.race.players[h]),
                        burst_y(state.race.players[h]));
    state.title.draw(into, a.logo, a.font);
    if (state.title.playing) return;
    char lines[kLegendLines][96];
    for (int i = 0, n = legend_lines(cSettings(), a.font, lines); i < n; i++)
        textprintf_ex(into, a.font, (kPlayfieldWidth - text_length(a.font, lines[i])) / 2, legend_y(i, n),
                      legend_colour(i), -1, "%s", lines[i]);
}
