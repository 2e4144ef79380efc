#pragma once
// The sound card's small buffer (two periods of 12.3 ms) runs dry unless the
// mixer wakes on time, also beside busy programs. The library's sound driver
// mixes and writes a period from a function it hands the library's
// background thread, which calls it every 10 ms; but each of that thread's
// rounds first reads X events under the library's X lock, which the loop
// holds across a round trip to the X server: with the X server starved by
// busy programs the mixer waited behind it (measured: up to 390 ms).
//
// So the driver's function is taken while the sound is installed and called
// from a thread of the game's own instead, every 3 ms, which then finds room
// for a period sooner; that thread gets real-time scheduling as sound
// servers and their clients give their own: itself where the system lets the
// process (root, CAP_SYS_NICE, RLIMIT_RTPRIO), else through RealtimeKit on the
// system bus. Where neither can be had it mixes at normal priority, without a
// word.
//
// A real-time thread that never sleeps would take a core from everything
// else: the process's real-time CPU limit (RLIMIT_RTTIME) is set first, and
// when the mixer runs past it without a pause it goes back to normal
// scheduling for the rest of the game, with one line on stderr.

// install_sound(digi, midi, NULL), with the mixing moved as above. Returns
// what install_sound returned.
int install_sound_with_mixer_thread(int digi, int midi);

// Held, the mixer's thread calls the driver no more until let go (the sound
// server has gone: nothing to mix for).
void hold_mixer(bool held);
