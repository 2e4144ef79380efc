#pragma once
// The library's own settings file, allegro.cfg, checked before the library
// reads it, and the files and settings the start-up hands on unchecked
// otherwise. The library's config parser spins forever on some invalid byte
// sequences and blocks on a FIFO; Xlib spins on an endless X authority file;
// a sound buffer of -1 frames takes gigabytes. Each of these is found here
// first and told on stderr.
#include <string>
#include <vector>

// The program's folder as the library works it out, with its slash: the
// folder of the file the process runs (links followed); where that cannot be
// read, argv[0]'s folder when it has a slash, else the first PATH entry with a
// file of that name; "" for the working folder.
std::string program_folder(const char *argv0, const char *path, const char *running = "/proc/self/exe");

// Where the library looks for allegro.cfg, in its order: beside the program,
// in $ALLEGRO, then HOME's allegro.cfg and .allegrorc, then /etc's. The first
// that exists and is not a directory is the one it reads.
std::vector<std::string> library_config_places(const std::string &programFolder, const char *allegroDir,
                                               const char *home);

// Finds the file the library would read and checks it (plain text, a regular
// file, small). A file that passes is what the library is pointed at, as read
// here; one that fails is ignored, with one line on stderr, and the library
// reads no settings file at all. Before allegro_init.
void prepare_library_config(const char *argv0);

// The X authority file Xlib reads before it connects (XAUTHORITY, or
// ~/.Xauthority): when there is one, it must be a regular file of a sane
// size. Gives the problem for the player, or "" when all is well.
std::string check_x_authority(const char *xauthority, const char *home);

// The sound buffer the player's allegro.cfg asks for ([sound] alsa_fragsize,
// alsa_numfrags; NULL where not set): "" when it may be used (or nothing is
// asked), otherwise what is wrong.
constexpr int kMinFragFrames = 64, kMaxFragFrames = 8192, kMinFrags = 2, kMaxFrags = 8;
std::string check_sound_buffer(const char *fragsize, const char *numfrags);

// After allegro_init: the sound buffer the game asks for, unless the player's
// own settings ask for a sane one; settings out of range are told on stderr.
void choose_sound_buffer();
// Once the sound is installed, the buffer chosen above is let go: while the
// library holds an override, every config write goes to it, and the player's
// settings file would be written empty.
void end_sound_buffer_choice();
