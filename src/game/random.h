#pragma once
#include <cstdint>

// The game's own random sequence: an additive feedback generator over 31
// numbers, seeded and stepped exactly as glibc's rand() is with its default
// table, so the races are the ones the game has always played, on any C
// library. It is a plain value, copied, compared and hashed with the rest of
// the game's state.
struct cRandomTable {
    int32_t numbers[31];
    int32_t front, rear;  // where the next draw adds, and what it adds

    // As srand(seed) starts rand(); 1 is the unseeded sequence, as is 0.
    void seed(unsigned seed);
    // The next number, 0 to 2^31 - 1.
    int next();
};

// While one of these lives, game_rand() draws from the table; when it goes,
// the table it replaced is back.
class cRandomUse {
public:
    explicit cRandomUse(cRandomTable &table);
    ~cRandomUse();
    cRandomUse(const cRandomUse &) = delete;
    cRandomUse &operator=(const cRandomUse &) = delete;

private:
    cRandomTable *before_;
};

// What the rules draw: the next number of the table in use, or of the
// game's default table when none is (seeded 1 at start, as rand() is).
int game_rand();
// Seeds the default table.
void game_srand(unsigned seed);
