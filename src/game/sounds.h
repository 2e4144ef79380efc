#pragma once
// The rules do not play sounds: a tick says which ones it asks for, and
// whoever runs the tick plays them (or, running a tick again, does not).

// A sound the rules ask for.
enum class cSound : unsigned char {
    TitleMusic,  // loops until the game ends
    Kiwi,        // a horse took a kiwi
    Win,         // a horse crossed the line
};

// The sounds one tick asks for, in the order it asked for them.
struct cTickSounds {
    // The most one tick can ask for: the title music, each of the eight
    // kiwis taken by both horses, and both horses' wins.
    static constexpr int kMost = 1 + 8 * 2 + 2;
    int count = 0;
    cSound sounds[kMost];

    void add(cSound sound) {
        if (count < kMost) sounds[count++] = sound;
    }
    void add(const cTickSounds &more) {
        for (int i = 0; i < more.count; i++) add(more.sounds[i]);
    }
};
