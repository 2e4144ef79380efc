#pragma once
// A kept race played back full screen with the game's own frame and sounds:
// SPACE holds it still and lets it go, the Right arrow held runs it at four
// times the speed, ESC leaves as ever. The end shows the final score.
#include <string>

#include "app/main_loop.h"
#include "replay/replay_file.h"

// Reads the file and checks it was made by this game with these data files
// (in the working directory). False after saying on stderr what is wrong:
// the game then leaves with status 1, before it takes the screen.
bool load_replay_to_play(const std::string &path, cReplay &replay);

// Plays it from its start to its end, or until ESC.
void replay_loop(cGame &game, const cReplay &replay);
