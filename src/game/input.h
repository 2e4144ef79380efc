#pragma once
// What the controls say on one tick, whatever the device: the keyboard, a pad,
// the computer player or a peer on the network fill one of these, and the
// title step and the race read nothing else.
#include <allegro.h>

struct cInput {
    bool up[2];    // by horse: 0 the blue one, 1 the red one
    bool down[2];
    bool enter;
    bool onePlayer;  // the title's start against the computer
    bool back;       // back to the title: BACKSPACE on the winner's screen or over a paused race
};

// The horses' keys as the rules have them: W/S the blue horse, Up/Down the
// red one, by horse, up then down, as library scancodes.
constexpr int kDefaultSteering[2][2] = {{KEY_W, KEY_S}, {KEY_UP, KEY_DOWN}};

// The record as the library's key[] has it now, each horse steered with the
// keys given; ENTER, and 1 for one player against the computer. The way
// back to the title is a key press the app's controls give, never a held key.
cInput keyboard_input(const int (&steering)[2][2] = kDefaultSteering);
