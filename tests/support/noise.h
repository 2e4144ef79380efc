#pragma once
// Deterministic noise for test pictures: a small xorshift, so every run sees
// the same picture.
#include <cstdint>

struct Noise {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};
