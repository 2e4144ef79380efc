/*
 * Reads key scripts from text, plays them into a game state and boils that state down to one
 * comparable line a tick. parse_replay_script expands the text into one cInput per tick, and
 * play_replay_script feeds these to the state, calling back after each step. replay_fields
 * flattens the state into an array, from which replay_record_line makes its bytes and
 * replay_compare_line its messages. An index into that array stands for the same field in the
 * names, the values and the bytes, so FieldNames and replay_fields must keep one order, and
 * changing it makes stored records useless.
 */
#include "replay/replay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Returns false in every case, so a parser can report and leave in one statement.
bool fail(std::string &error, const std::string &name, int line, const std::string &what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
}

// Takes digits alone, so signs and spaces are refused. Nine digits at most keeps the value at
// 999999999 or below, which fits a 32-bit long. Zero passes here, and the caller refuses it where
// it makes no sense.
bool parse_count(const std::string &word, long &count) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    count = std::strtol(word.c_str(), nullptr, 10);
    return true;
}

// A digest of a run of values, for the groups a record line names as one.
int32_t digest(const int32_t *values, int n) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; i++) {
        // Unsigned, so that a negative value shifts in a defined way; taking the bytes low end
        // first gives the same digest whatever the machine's byte order.
        uint32_t v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; b++) {
            h ^= (v >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    // Folds the upper half into the lower, so that all 64 bits have a say in the 32 that are kept.
    return static_cast<int32_t>(h ^ (h >> 32));
}

// A byte per field that changes with the value; mixed so that a value that only
// ever moves in steps of 65536 (the angles) still changes it.
unsigned field_byte(int field, int64_t value) {
    // The field's number goes into the mix, so equal values in two fields need not give equal
    // bytes. The low 32 bits of the value are what counts.
    uint32_t h = static_cast<uint32_t>(value) ^ (static_cast<uint32_t>(field) * 0x9e3779b9u);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    // The steps above can be undone, so different 32-bit inputs are still different here;
    // collisions come from keeping one byte of four. Two values may thus share a byte, and the
    // state's hash on the record line has to catch that.
    return h >> 24;
}

// Fills the names in step with replay_fields: 32 for the kiwis, 10 for the players, 3 for the rest
// of the race, 4 for the title, 10 for the stars and 1 for the random table, 60 in all. A field
// added here needs its value there and a larger replay_field_count.
struct FieldNames {
    std::string names[replay_field_count];
    FieldNames() {
        int f = 0;
        for (int i = 0; i < 8; i++)
            for (const char *n : {"x", "y", "angle", "hit"})
                names[f++] = "kiwis[" + std::to_string(i) + "]." + n;
        for (int i = 0; i < 2; i++)
            for (const char *n : {"x", "y", "ySpeed", "xSpeed", "maxYSpeed"})
                names[f++] = "players[" + std::to_string(i) + "]." + n;
        names[f++] = "blueWins";
        names[f++] = "redWins";
        names[f++] = "restart";
        for (const char *n : {"introTicks", "playing", "showPrompt", "titleMusicStarted"})
            names[f++] = std::string("title.") + n;
        for (int i = 0; i < 10; i++)
            names[f++] = "stars[" + std::to_string(i * 100) + ".." + std::to_string(i * 100 + 99) + "]";
        names[f++] = "random";
    }
};

// Built once at first use and kept until the program ends, so the pointers replay_field_name hands
// out stay valid.
const FieldNames &field_names() {
    static const FieldNames names;
    return names;
}

}  // namespace

bool parse_replay_script(std::istream &in, const std::string &name, ReplayScript &script,
                         std::string &error) {
    script.ticks.clear();
    bool haveSeed = false;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        lineNo++;
        std::istringstream line(text);
        std::string first, second, extra;
        // Blank lines are skipped along with comment lines, but still counted in lineNo for the
        // messages.
        if (!(line >> first) || first[0] == '#') continue;
        line >> second >> extra;
        // A third word is allowed when it opens a comment, as in "40 W--D- # text".
        if (!extra.empty() && extra[0] != '#')
            return fail(error, name, lineNo, "unexpected '" + extra + "' after the line's two words");
        if (!haveSeed) {
            long seed;
            if (first != "seed" || !parse_count(second, seed))
                return fail(error, name, lineNo, "expected \"seed N\" first, got '" + text + "'");
            script.seed = static_cast<unsigned>(seed);
            haveSeed = true;
            continue;
        }
        long count;
        if (!parse_count(first, count) || count == 0)
            return fail(error, name, lineNo,
                        "expected a tick count of 1 or more, got '" + first + "'");
        const char *letters = "WSUDE";
        if (second.size() != 5)
            return fail(error, name, lineNo,
                        "expected five key marks (W S U D E or '-'), got '" + second + "'");
        bool held[5];
        for (int i = 0; i < 5; i++) {
            // Each mark is tied to its place: a W in the second place is an error, not another way
            // to hold W.
            if (second[i] != letters[i] && second[i] != '-')
                return fail(error, name, lineNo,
                            std::string("key mark ") + std::to_string(i + 1) + " must be '" +
                                letters[i] + "' or '-', got '" + second[i] + "'");
            held[i] = second[i] != '-';
        }
        // Tested before the records are inserted, so a huge count is refused without taking the
        // memory for it.
        if (script.ticks.size() + count > 1000000)
            return fail(error, name, lineNo, "script longer than 1000000 ticks");
        // Zeroed first, so fields the five marks do not cover, such as onePlayer, stay off.
        cInput record = {};
        record.up[0] = held[0];
        record.down[0] = held[1];
        record.up[1] = held[2];
        record.down[1] = held[3];
        record.enter = held[4];
        // A line "40 W--D-" adds 40 equal records with up[0] and down[1] set.
        script.ticks.insert(script.ticks.end(), count, record);
    }
    if (!haveSeed) {
        error = name + ": no \"seed N\" line";
        return false;
    }
    if (script.ticks.empty()) return fail(error, name, lineNo, "no ticks after the seed");
    return true;
}

bool load_replay_script(const std::string &path, ReplayScript &script, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the key script";
        return false;
    }
    return parse_replay_script(in, path, script, error);
}

void play_replay_script(const ReplayScript &script, cGameState &state,
                        const std::function<void(int, const cGameState &)> &on_tick) {
    state.create(script.seed);
    on_tick(0, state);
    int tick = 0;
    for (const cInput &record : script.ticks) {
        (void)state.step(record);
        // Counted up before the call, so the number passed is how many steps the state has taken.
        on_tick(++tick, state);
    }
}

// The index is not checked: it must lie from 0 to replay_field_count - 1.
const char *replay_field_name(int field) {
    return field_names().names[field].c_str();
}

void replay_fields(const cGameState &state, int64_t values[replay_field_count]) {
    int f = 0;
    const cHorseKiwiCol &race = state.race;
    for (const cKiwi &k : race.kiwis) {
        values[f++] = k.x;
        values[f++] = k.y;
        values[f++] = k.angle;
        values[f++] = k.hit;
    }
    for (const cPlayer &p : race.players) {
        values[f++] = p.x;
        values[f++] = p.y;
        values[f++] = p.ySpeed;
        values[f++] = p.xSpeed;
        values[f++] = p.maxYSpeed;
    }
    values[f++] = race.blueWins;
    values[f++] = race.redWins;
    values[f++] = race.restart;
    values[f++] = state.title.introTicks;
    values[f++] = state.title.playing;
    values[f++] = state.title.showPrompt;
    values[f++] = state.title.titleMusicStarted;
    // Three values for each of 100 stars fill the 300 slots: in block 3, star 307 has i = 7 and
    // takes slots 21 to 23.
    for (int block = 0; block < 10; block++) {
        int32_t stars[300];
        for (int i = 0; i < 100; i++) {
            const cStar &star = state.stars[block * 100 + i];
            stars[3 * i] = star.x;
            stars[3 * i + 1] = star.y;
            stars[3 * i + 2] = star.speed;
        }
        values[f++] = digest(stars, 300);
    }
    // The 31 numbers and the two positions in them go in together, since the same table read from
    // other positions continues differently.
    int32_t random[33];
    for (int i = 0; i < 31; i++) random[i] = state.random.numbers[i];
    random[31] = state.random.front;
    random[32] = state.random.rear;
    values[f++] = digest(random, 33);
}

std::string replay_record_header() {
    std::string h =
        "# One line per tick, tick 0 straight after create: the tick, a hash of the whole state,\n"
        "# then one byte (two hex digits) per field or group in this order:\n#";
    for (int f = 0; f < replay_field_count; f++) h += std::string(" ") + replay_field_name(f);
    return h + "\n";
}

std::string replay_record_line(int tick, const cGameState &state) {
    int64_t v[replay_field_count];
    replay_fields(state, v);
    // Room for the longest prefix: 11 characters of tick, a space, 16 of hash, a space and the
    // final zero make 30.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d %016llx ", tick,
                  static_cast<unsigned long long>(state.hash()));
    std::string line = buf;
    for (int f = 0; f < replay_field_count; f++) {
        std::snprintf(buf, sizeof buf, "%02x", field_byte(f, v[f]));
        line += buf;
    }
    return line;
}

std::string replay_compare_line(const std::string &expected, int tick, const cGameState &state) {
    const std::string actual = replay_record_line(tick, state);
    if (expected == actual) return "";
    const std::string where = "tick " + std::to_string(tick) + ": ";
    std::istringstream e(expected), a(actual);
    std::string eTick, eHash, eBytes, aTick, aHash, aBytes;
    e >> eTick >> eHash >> eBytes;
    a >> aTick >> aHash >> aBytes;
    // Equal lengths are required before the bytes are compared pair by pair, so the offsets below
    // stay inside both strings.
    if (eTick != aTick || eBytes.size() != aBytes.size())
        return where + "the record line is malformed: '" + expected + "'";
    int64_t v[replay_field_count];
    replay_fields(state, v);
    std::string named;
    for (int f = 0; f < replay_field_count; f++) {
        // Field f owns the two digits at 2 * f. The expected line holds no values, just these
        // bytes, so a message can give the present value but not the one recorded.
        if (eBytes.compare(2 * f, 2, aBytes, 2 * f, 2) == 0) continue;
        if (!named.empty()) named += ", ";
        named += std::string(replay_field_name(f)) + " differs";
        // A group's digest says nothing to the reader; a field's value does.
        if (f < replay_race_field_count + 4) named += " (now " + std::to_string(v[f]) + ")";
    }
    if (named.empty())
        return where + "the state's hash differs, but no field's byte does (a byte collision)";
    return where + named;
}
