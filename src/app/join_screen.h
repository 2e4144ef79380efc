#pragma once
// The title's join screen (J): one line to type a join code or an address
// on, in the game's font. BACKSPACE erases (and goes back to the title when
// the line is empty), Ctrl+V or Shift+Insert pastes from the desktop's
// clipboard, ENTER goes.
#include <string>

#include "app/main_loop.h"
#include "app/net_options.h"
#include "frame/menu.h"

// The line as typed: what may be typed is what a code or an address holds.
struct cAddressEntry {
    std::string text;
    enum Act { None, Back, Go, Paste };
    static constexpr size_t kLongest = 64;
    // One key press: the library's scancode and the character it typed.
    Act press(int scancode, int character, bool ctrl, bool shift);
    // Pasted text: the characters that may be typed, spaces and new lines left out.
    void paste(const std::string &pasted);
};

// Reads the line until ENTER gives a code or an address that can be used
// (true, with options set to join it), or BACKSPACE goes back (false), or ESC
// quits (false, quit set).
bool join_screen(cGame &game, cShown &shown, const std::string &stun, cNetOptions &options, bool &quit);

struct cSettings;
// H or J on the title: the network game hosted with the settings' port and
// STUN server, or joined from the join screen, from a fresh state of the
// seed as the other side's; back to the title after. True when ESC quit.
bool network_from_title(cGame &game, cTitleAsk ask, const cSettings &settings, unsigned seed);
