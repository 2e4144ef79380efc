#pragma once
// The playfield every part of the game computes on, whatever the screen: the
// back buffer is exactly this size, and the frame stretches it onto the screen.
constexpr int kPlayfieldWidth = 1920;
constexpr int kPlayfieldHeight = 1080;

// The stars that scroll behind everything.
constexpr int kStarCount = 1000;

// Where the texts and the logo stand on the playfield.
constexpr int kLogoX = 100, kLogoY = 80;
constexpr int kPromptX = 80, kPromptY = 600;
constexpr int kWinnerX = 10, kWinnerY = 60;
constexpr int kContinueX = 100, kContinueY = 500;
constexpr int kScoreX = 100, kScoreY = 280;  // the session's score, between the winner's two lines
constexpr int kMatchX = 100, kMatchY = 380;  // under it, the match taken
