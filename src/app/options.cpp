/*
 * Reads the command line through one table, kRows, which also produces the usage text.
 * parse_options finds the row for each argument, works out its value by the row's cValue and calls
 * the row's function, which stores into cOptions and answers with a cOutcome. Options that clash
 * are looked for only after the last argument, so their order does not matter. The result is 0 to
 * leave, 2 for a bad command line, or kPlay to go on.
 */
#include "app/options.h"

#include <cstring>
#include <string>

#include "game/computer.h"

#ifndef KIWI_VERSION
// Used when the build defines no version of its own.
#define KIWI_VERSION "unknown"
#endif

namespace {

// What an option did: the game goes on reading, or it leaves with a status:
// bad shows the usage under the problem; told is a value whose problem its
// one line says whole (an IPv6 address, a code with a mistake in it).
enum class cOutcome { next, leave_ok, bad, told };

// Whether an option takes a value: none, one always, or one when the next
// argument is not an option itself.
enum class cValue { none, needed, optional };

// One line of the table. The value's name is an empty string, not NULL, for options that take
// none, since print_usage looks at its first character.
struct cOptionRow {
    const char *name;   // with its dashes
    cValue takes;
    const char *value;  // the value's name in the usage
    const char *help;
    // Sets the option; value is NULL when none was given. On a bad value,
    // says what is wrong in problem and gives bad.
    cOutcome (*apply)(cOptions &options, const char *value, std::FILE *out, std::string &problem);
};

// Leaving ends the reading at once: arguments after --help are not looked at, not even wrong ones.
cOutcome show_help(cOptions &, const char *, std::FILE *out, std::string &) {
    print_usage(out);
    return cOutcome::leave_ok;
}

cOutcome show_version(cOptions &, const char *, std::FILE *out, std::string &) {
    std::fprintf(out, "kiwi-derby %s\n", KIWI_VERSION);
    return cOutcome::leave_ok;
}

cOutcome set_window(cOptions &options, const char *, std::FILE *, std::string &) {
    options.window = true;
    return cOutcome::next;
}

// The horse's number is 0 or 1; parse_options takes any number from 0 up as a sign that the option
// was given.
cOutcome set_computer(cOptions &options, const char *value, std::FILE *, std::string &problem) {
    if (std::strcmp(value, "blue") == 0) {
        options.computerHorse = 0;
    } else if (std::strcmp(value, "red") == 0) {
        options.computerHorse = 1;
    } else {
        problem = std::string("--computer '") + value + "': must be blue or red";
        return cOutcome::bad;
    }
    return cOutcome::next;
}

cOutcome set_level(cOptions &options, const char *value, std::FILE *, std::string &problem) {
    // Stored before it is tested: a negative level stands for an unknown name, and the parse ends
    // there.
    options.computerLevel = level_from_name(value);
    if (options.computerLevel >= 0) return cOutcome::next;
    problem = std::string("--level '") + value + "': must be easy, normal, hard or hardest";
    return cOutcome::bad;
}

// The usage does not help with an address or a code the option could take.
cOutcome bad_value(const char *where) {
    // Called once the setter has refused the value, to choose how the problem is shown: an IPv6
    // address or text shaped like a code gets its one line, anything else gets the usage as well.
    return net_is_ipv6_text(where) || join_code_shaped(where) ? cOutcome::told : cOutcome::bad;
}

// The port is NULL when --host stands alone, and set_host then keeps the usual one.
cOutcome host(cOptions &options, const char *port, std::FILE *, std::string &problem) {
    return set_host(options.net, port, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome join(cOptions &options, const char *where, std::FILE *, std::string &problem) {
    return set_join(options.net, where, problem) ? cOutcome::next : bad_value(where);
}

cOutcome local_port(cOptions &options, const char *port, std::FILE *, std::string &problem) {
    return set_local_port(options.net, port, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome stun(cOptions &options, const char *where, std::FILE *, std::string &problem) {
    return set_stun(options.net, where, problem) ? cOutcome::next : bad_value(where);
}

cOutcome peer(cOptions &options, const char *where, std::FILE *, std::string &problem) {
    return set_peer(options.net, where, problem) ? cOutcome::next : bad_value(where);
}

// Any refusal shows the usage too, unlike --stun and --peer, which go through bad_value.
cOutcome relay(cOptions &options, const char *where, std::FILE *, std::string &problem) {
    return set_relay(options.net, where, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome relay_user(cOptions &options, const char *user, std::FILE *, std::string &problem) {
    return set_relay_user(options.net, user, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome stay(cOptions &options, const char *, std::FILE *, std::string &problem) {
    return set_stay(options.net, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome once(cOptions &options, const char *, std::FILE *, std::string &problem) {
    return set_once(options.net, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome no_port_mapping(cOptions &options, const char *, std::FILE *, std::string &problem) {
    return set_no_port_mapping(options.net, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome delay(cOptions &options, const char *ticks, std::FILE *, std::string &problem) {
    return set_delay(options.net, ticks, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome link_timeout(cOptions &options, const char *seconds, std::FILE *, std::string &problem) {
    return set_link_timeout(options.net, seconds, problem) ? cOutcome::next : cOutcome::bad;
}

cOutcome public_address(cOptions &options, const char *, std::FILE *, std::string &problem) {
    return set_public_address(options.net, problem) ? cOutcome::next : cOutcome::bad;
}

// The file is not opened here, so a name that does not exist passes the command line.
cOutcome set_replay(cOptions &options, const char *file, std::FILE *, std::string &) {
    options.replay = file;
    return cOutcome::next;
}

cOutcome set_watch(cOptions &options, const char *where, std::FILE *, std::string &) {
    options.watch = where;
    return cOutcome::next;
}

cOutcome set_sync_test(cOptions &options, const char *, std::FILE *, std::string &) {
    options.syncTest = true;
    return cOutcome::next;
}

// The usage lists the options in this order. The numbers in the help, such as 26940, 3478, 0-10
// and 20, are plain text and do not follow the constants the code uses, so a changed constant
// needs its help changed with it.
const cOptionRow kRows[] = {
    {"--help", cValue::none, "", "print this help and leave", show_help},
    {"--version", cValue::none, "", "print the version and leave", show_version},
    {"--window", cValue::none, "", "play in the largest 16:9 window that fits instead of full screen", set_window},
    {"--computer", cValue::needed, "blue|red", "the computer steers this horse in the races ENTER starts", set_computer},
    {"--level", cValue::needed, "LEVEL", "the computer's level, easy, normal, hard or hardest, for this launch (else the last chosen)", set_level},
    {"--host", cValue::optional, "[PORT]", "wait for the other player on this UDP port (26940) and ride blue", host},
    {"--join", cValue::needed, "CODE|HOST[:PORT]", "race the player hosting there (join code or address), riding red", join},
    {"--stun", cValue::needed, "HOST[:PORT]", "learn the public address from this STUN server (port 3478)", stun},
    {"--port", cValue::needed, "P", "the joiner's own UDP port (for a router's hole), or the one to ask about", local_port},
    {"--peer", cValue::needed, "CODE|IP:PORT", "with --host: send first to the joiner there, through both routers", peer},
    {"--relay", cValue::needed, "turn:HOST[:PORT]", "when no way through the routers is left, race through this TURN relay (port 3478); its password from KIWI_RELAY_PASSWORD or the settings file", relay},
    {"--relay-user", cValue::needed, "USER", "the relay's user (else relay_user in the settings)", relay_user},
    {"--stay", cValue::none, "", "with --host (the default): after a match that ends by a farewell or a lost link, wait for the next", stay},
    {"--once", cValue::none, "", "with --host: end after the first match, as the joiner does", once},
    {"--no-port-mapping", cValue::none, "", "with --host: do not ask the home router to open the port", no_port_mapping},
    {"--delay", cValue::needed, "N", "a network race's input delay fixed at N ticks (0-10), not following the round trip", delay},
    {"--link-timeout", cValue::needed, "SECONDS", "give an online race up after this long with nothing from the other player (20)", link_timeout},
    {"--public-address", cValue::none, "", "with --port P: print this machine's public address for port P and leave", public_address},
    {"--replay", cValue::needed, "FILE", "play a kept race back (SPACE pauses, Right arrow 4x)", set_replay},
    {"--watch", cValue::needed, "CODE|HOST[:PORT]", "watch the match hosted there live, a second behind", set_watch},
    {"--sync-test", cValue::none, "", "the game with every tick run again after a rollback, the two compared", set_sync_test},
};

// The name comes with a length because in "--port=5000" it ends at the equals sign, not at a
// terminator. Equal lengths are needed as well as equal characters: "--relay" is also the start of
// "--relay-user", and a shortened name such as "--rel" must not match. Gives NULL for an unknown
// option.
const cOptionRow *find_row(const char *name, size_t length) {
    for (const cOptionRow &row : kRows)
        if (std::strlen(row.name) == length && std::strncmp(row.name, name, length) == 0) return &row;
    return NULL;
}

// The problem on one line, then the usage; the status of a bad command line.
int usage_error(std::FILE *err, const std::string &problem) {
    std::fprintf(err, "kiwi-derby: %s\n", problem.c_str());
    print_usage(err);
    return 2;
}

}  // namespace

void print_usage(std::FILE *to) {
    std::fputs("usage: kiwi-derby [option...]\n"
               "A horse race for two players at one keyboard, or one against the computer (key 1 on the title).\n",
               to);
    for (const cOptionRow &row : kRows) {
        // The longest rows, such as "--watch CODE|HOST[:PORT]", take 24 characters, just the width
        // of the column below. A longer one would push its help to the right, and snprintf would
        // cut it after 63.
        char left[64];
        std::snprintf(left, sizeof left, "%s%s%s", row.name, row.value[0] ? " " : "", row.value);
        std::fprintf(to, "  %-24s %s\n", left, row.help);
    }
}

// Starts from fresh defaults, so nothing the caller had in options survives. After a result other
// than kPlay, options may be filled only in part.
int parse_options(int argc, char **argv, cOptions &options, std::FILE *out, std::FILE *err) {
    options = cOptions();
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // "--name=value" or "--name value".
        const char *equals = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : NULL;
        // For "--host=5000" the length is 6 and the value starts behind the equals sign. Only
        // arguments with two dashes are split this way.
        const size_t length = equals ? size_t(equals - arg) : std::strlen(arg);
        const cOptionRow *row = find_row(arg, length);
        if (!row) return usage_error(err, std::string("unknown option '") + arg + "'");
        const char *value = NULL;
        if (equals) {
            if (row->takes == cValue::none) return usage_error(err, std::string(row->name) + " takes no value");
            // Nothing behind the equals sign gives an empty string, not NULL, so "--level="
            // reaches set_level and is refused there.
            value = equals + 1;
        } else if (row->takes == cValue::needed) {
            if (i + 1 >= argc) return usage_error(err, std::string(row->name) + " needs a value: " + row->value);
            // Takes the next argument whatever it looks like, even one that starts with a dash;
            // stepping i keeps it from being read as an option.
            value = argv[++i];
        } else if (row->takes == cValue::optional && i + 1 < argc && argv[i + 1][0] != '-') {
            // In "--host 5000 --once" the port is taken; in "--host --once" the dash shows that
            // the next argument is an option, and value stays NULL.
            value = argv[++i];
        }
        std::string problem;
        switch (row->apply(options, value, out, problem)) {
            case cOutcome::next: break;
            case cOutcome::leave_ok: return 0;
            case cOutcome::bad: return usage_error(err, problem);
            case cOutcome::told:
                std::fprintf(err, "kiwi-derby: %s\n", problem.c_str());
                return 2;
        }
    }
    // A computerHorse of 0 is the blue horse, so the test is for 0 or more.
    if (options.watch && (options.replay || options.syncTest || options.computerHorse >= 0 ||
                          options.net.mode != cNetOptions::Local))
        return usage_error(err, "--watch only watches: not with the options that play");
    // A race played back or checked is played at this machine alone.
    if ((options.replay || options.syncTest) && options.net.mode != cNetOptions::Local)
        return usage_error(err, std::string(options.replay ? "--replay" : "--sync-test") +
                                    " is for one machine, not with --host or --join");
    // The network modes were ruled out for a replay just above, which leaves only the options for
    // one machine to compare.
    if (options.replay && (options.syncTest || options.computerHorse >= 0))
        return usage_error(err, "--replay plays the race as it was, so not with --sync-test or --computer");
    // Over the network each player is at their own machine.
    if (options.net.mode != cNetOptions::Local && options.computerLevel >= 0)
        return usage_error(err, "--level is for a game against the computer, not with --host or --join");
    if (options.net.mode != cNetOptions::Local && options.computerHorse >= 0)
        return usage_error(err, "--computer is for a game at one machine, not with --host or --join");
    std::string problem;
    // Comes last, when the clashes between network play and the other options have been told; this
    // one looks at the network options alone.
    if (!check_net_options(options.net, problem)) return usage_error(err, problem);
    return kPlay;
}
