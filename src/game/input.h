#pragma once
// What the controls say on one tick, whatever the device: the keyboard, a pad,
// the computer player or a peer on the network fill one of these, and the
// title step and the race read nothing else.
struct cInput {
    bool up[2];    // by horse: 0 the blue one, 1 the red one
    bool down[2];
    bool enter;
    bool onePlayer;  // the title's start against the computer
};
