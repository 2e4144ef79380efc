#include "game/random.h"

#include <cstdlib>

void cRandomTable::seed(unsigned seed) {
    // initstate makes the table the one in use; setstate hands back the one
    // before and writes the table's position into its first word.
    char *before = initstate(seed, reinterpret_cast<char *>(words), sizeof words);
    setstate(before);
}

cRandomUse::cRandomUse(cRandomTable &table)
    : table_(table), before_(setstate(reinterpret_cast<char *>(table.words))) {}

cRandomUse::~cRandomUse() {
    setstate(before_);
}
