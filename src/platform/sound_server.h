#pragma once
// The sound goes to the desktop's sound server (PipeWire, PulseAudio) through
// ALSA, and a server can go away in a game: stopped, restarted, crashed. The
// library's ALSA driver then either stops without a word or mixes on,
// failing every write and printing a line for each, hundreds a second; and
// it never finds the server again. So the game stands between the driver and
// ALSA's writes: a write that fails for good (not an underrun, which the
// driver mends), or three seconds without one that the server takes, means the
// server has gone. The game says so once, holds the mixer, and plays on
// without sound. At the start of the next race it installs the sound afresh;
// where the server is back, so is the sound, with a line to say so. Until
// then it tries again at each race, without a word.

// After the sound is installed: the watch starts (where the sound is ALSA's).
void watch_sound();

// Once a tick; raceBegins: the tick started a race (from the title, or the
// next one after a win).
void sound_tick(bool raceBegins);

// Whether ALSA's default device is PulseAudio's plugin.
bool alsa_goes_to_pulseaudio();
