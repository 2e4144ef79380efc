#include "game/random.h"

namespace {

cRandomTable make_default() {
    cRandomTable t;
    t.seed(1);
    return t;
}

cRandomTable &default_table() {
    static cRandomTable table = make_default();
    return table;
}

// The rules run on one thread; each thread draws from its own table in use.
thread_local cRandomTable *inUse = nullptr;

}  // namespace

void cRandomTable::seed(unsigned seed) {
    if (seed == 0) seed = 1;
    // 16807 * n mod 2^31 - 1, in pieces that do not overflow 32 bits.
    int32_t word = int32_t(seed);
    numbers[0] = word;
    for (int i = 1; i < 31; i++) {
        const int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        numbers[i] = word;
    }
    front = 3;
    rear = 0;
    for (int i = 0; i < 310; i++) next();  // the first ten rounds are let go
}

int cRandomTable::next() {
    const uint32_t sum = uint32_t(numbers[front]) + uint32_t(numbers[rear]);
    numbers[front] = int32_t(sum);
    front = front == 30 ? 0 : front + 1;
    rear = rear == 30 ? 0 : rear + 1;
    return int(sum >> 1);  // the lowest bit is the least random
}

cRandomUse::cRandomUse(cRandomTable &table) : before_(inUse) { inUse = &table; }

cRandomUse::~cRandomUse() { inUse = before_; }

int game_rand() { return (inUse ? *inUse : default_table()).next(); }

void game_srand(unsigned seed) { default_table().seed(seed); }
