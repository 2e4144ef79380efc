#pragma once
#include <cstdint>

// The state of the random sequence that rand() draws from, held by the game
// as a plain value so that it can be copied, compared and hashed with the rest
// of the game's state. glibc keeps rand()'s state in random()'s table; this is
// such a table of the default size, which gives the very sequence rand() gives
// unseeded (or after srand with the same seed).
struct cRandomTable {
    int32_t words[32];  // the table's position, then its 31 numbers

    // As srand(seed) would leave the default table; 1 is the unseeded sequence.
    void seed(unsigned seed);
};

// While one of these lives, rand() draws from the table; when it goes, the
// table holds where the sequence stands and the sequence in use before is back.
class cRandomUse {
public:
    explicit cRandomUse(cRandomTable &table);
    ~cRandomUse();
    cRandomUse(const cRandomUse &) = delete;
    cRandomUse &operator=(const cRandomUse &) = delete;

private:
    cRandomTable &table_;
    char *before_;
};
