#pragma once
// A join code: every way to reach a game in a short line a player can read
// aloud. Letters and digits that look or sound alike are read as one (O as 0,
// I and L as 1), case does not matter, dashes and spaces are ignored, and a
// checksum catches a mistyped or swapped letter.
#include <cstdint>
#include <string>

#include "net/address.h"

struct cJoinCode {
    cNetEndpoint outside;    // the address the internet sees (ip 0: not known)
    uint16_t localPort = 0;  // the game's own UDP port on its machine
    uint32_t lanIp = 0;      // its address at home (0: none)
    bool operator==(const cJoinCode &o) const {
        return outside == o.outside && localPort == o.localPort && lanIp == o.lanIp;
    }
};

// Groups of four, dash between: "7K2M-Q9XD-...".
std::string join_code_make(const cJoinCode &code);
// False when the text is not a code (or a code with a mistake in it).
bool join_code_read(const std::string &text, cJoinCode &code);
// Text shaped like a code (groups of the code's letters and digits with
// dashes or spaces between), which is read as a code only, never looked up
// as a host name: where join_code_read refuses it, it has a mistake in it.
bool join_code_shaped(const std::string &text);
