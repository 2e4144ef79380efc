#pragma once
// The title's join screen (J): one line to type a join code or an address
// on, in the game's font. BACKSPACE erases (and goes back to the title when
// the line is empty), Ctrl+V or Shift+Insert pastes from the desktop's
// clipboard, ENTER goes; ESC quits, as everywhere.
#include <string>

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

// The title's join screen, a screen of the controls (app/controls.h) that
// the one loop draws over the stars: the line, what went wrong with the last
// try in its note, and the keys in its hint.
class cJoinScreen {
public:
    cMenu menu;
    enum Act { Typing, Back, Joined };

    // An empty line.
    void open();

    // One key press (the library's scancode and the character it typed, Ctrl
    // and Shift as held): Back after BACKSPACE on the empty line; Joined
    // after ENTER on a code or an address that can be used, options then set
    // to join it (through the STUN server given).
    Act press(int scancode, int character, bool ctrl, bool shift, const std::string &stun, cNetOptions &options);

private:
    cAddressEntry entry_;
    void show();
};

struct cGame;
struct cSettings;
enum class cTitleAsk;
// H or J on the title: the network game hosted with the settings' port and
// STUN server, or joined as the join screen chose, from a fresh state of the
// seed as the other side's; back to the title after. True when ESC quit.
bool network_from_title(cGame &game, cTitleAsk ask, const cSettings &settings, unsigned seed);
