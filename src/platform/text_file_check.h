#pragma once
// A small text file that the library's config parser is to read (the game's
// settings, the player's allegro.cfg), checked first: the parser spins forever
// on some invalid byte sequences, a FIFO blocks it and a device never ends. So
// the file is read here once, without following it into anything but a
// regular file, and only plain text of a bounded size and line length passes.
// The bytes read are what the library is then given (set_config_data), so
// the file cannot change between the check and the parse.
#include <cstddef>
#include <string>

enum class cTextFile { ok, missing, refused };

struct cTextLimits {
    size_t maxBytes = 64 * 1024;
    size_t maxLine = 1024;  // bytes in one line, its end left out
};

// True when the bytes are text the parser takes: valid UTF-8 with no control
// characters but tab, CR and LF, no line longer than the limit. Otherwise
// false, with what is wrong and where in problem ("a byte 0xfd on line 3").
bool text_is_plain(const char *data, size_t size, const cTextLimits &limits, std::string &problem);

// Reads the file at path: ok with its bytes in text; missing when there is no
// such file, nor a folder to hold it (problem left empty); refused with the
// reason in problem when it is not a regular file, cannot be read, is too
// large or not plain text. Never blocks on a FIFO or a device.
cTextFile read_text_file(const std::string &path, const cTextLimits &limits, std::string &text,
                         std::string &problem);
