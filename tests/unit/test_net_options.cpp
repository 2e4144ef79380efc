// --host [PORT] and --join HOST[:PORT]: what each line gives, and the lines refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "app/options.h"
#include "net/join_code.h"

namespace {

// Through the command line's parser: true when the game is to start, false
// with its message when the line is refused.
bool parse(std::vector<std::string> args, cNetOptions &o, std::string &error) {
    // The program's name fills argv[0], as main would receive it. The vector is the function's own
    // copy, so the caller's table row stays as it was.
    args.insert(args.begin(), "kiwi-derby");
    std::vector<char *> argv;
    // The pointers lead into the strings' own buffers, so they are gathered only after the insert,
    // which may move the strings.
    for (std::string &a : args) argv.push_back(a.data());
    char *text = nullptr;
    size_t size = 0;
    std::FILE *err = open_memstream(&text, &size);
    cOptions options;
    const int status = parse_options(int(argv.size()), argv.data(), options, stdout, err);
    // A memory stream guarantees text and size only after a flush or close, so the close has to
    // come before the message is read. A run that printed nothing then gives an empty string.
    std::fclose(err);
    error = text;
    // Closing the stream leaves its buffer to the caller, and error already holds a copy.
    std::free(text);
    // The options are handed over whatever the status, so the fields mean something only when the
    // result is true.
    o = options.net;
    return status == kPlay;
}

// The port after --host is optional: 27000 is taken as its value, while --window is read as the
// next option and leaves the port at 26940. Both spellings, with a space and with =, have to give
// the same fields.
TEST(NetOptions, WhatEachLineGives) {
    const struct {
        std::vector<std::string> args;
        cNetOptions::Mode mode;
        const char *address;
        uint16_t port;
    } table[] = {
        {{}, cNetOptions::Local, "", 26940},
        {{"--window"}, cNetOptions::Local, "", 26940},
        {{"--host"}, cNetOptions::Host, "", 26940},
        {{"--host", "27000"}, cNetOptions::Host, "", 27000},
        {{"--host=27001"}, cNetOptions::Host, "", 27001},
        {{"--host", "--window"}, cNetOptions::Host, "", 26940},
        {{"--join=box:27002"}, cNetOptions::Join, "box", 27002},
        {{"--join", "192.0.2.7"}, cNetOptions::Join, "192.0.2.7", 26940},
        {{"--join", "gamebox:65535"}, cNetOptions::Join, "gamebox", 65535},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        // A refused line ends the whole test here with the parser's message, since the fields
        // compared below would say nothing about it.
        ASSERT_TRUE(parse(row.args, o, error)) << error;
        EXPECT_EQ(o.mode, row.mode);
        EXPECT_EQ(o.address, row.address);
        EXPECT_EQ(o.port, row.port);
    }
}

// Seconds on the line become milliseconds in linkLimitMs, so 20 gives 20000. The rows accept both
// ends of the range, 2 and 300; RefusedLinesSayWhy has the values just outside, 1 and 301. Without
// the option the field stays 0.
TEST(NetOptions, TheLinkTimeoutInSeconds) {
    const struct {
        std::vector<std::string> args;
        uint32_t ms;
    } table[] = {
        {{"--host"}, 0},  // the setting's
        {{"--host", "--link-timeout", "20"}, 20000},
        {{"--join", "box", "--link-timeout=2"}, 2000},
        {{"--link-timeout", "300", "--host"}, 300000},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        ASSERT_TRUE(parse(row.args, o, error)) << error;
        EXPECT_EQ(o.linkLimitMs, row.ms);
    }
}

// A host stays for the evening unless --once; --stay, the old way to ask for
// that, is still taken.
TEST(NetOptions, AHostStaysUnlessOnce) {
    // The rows put --once both before and after --host, so the answer may not hang on the order of
    // the options.
    const struct {
        std::vector<std::string> args;
        bool once;
    } table[] = {
        {{"--host"}, false},
        {{"--host", "--stay"}, false},
        {{"--host", "27000", "--once"}, true},
        {{"--once", "--host"}, true},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        ASSERT_TRUE(parse(row.args, o, error)) << error;
        EXPECT_EQ(o.once, row.once) << row.args.back();
    }
}

// Each row pairs a line with words its message must contain. The port rows stand at the edges: 0
// is refused, and 65536 is one more than 16 bits hold, while WhatEachLineGives accepts 65535.
TEST(NetOptions, RefusedLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } table[] = {
        {{"--host", "0"}, "not a port number"},
        {{"--host", "65536"}, "not a port number"},
        {{"--host", "80x"}, "not a port number"},
        {{"--join"}, "--join needs a value: CODE|HOST[:PORT]"},
        {{"--join", "::1"}, "IPv6"},
        {{"--join", "[::1]:27000"}, "IPv6"},
        {{"--join", "fe80::1"}, "IPv6"},
        {{"--join", "[::1"}, "no closing ]"},
        {{"--join", "[::1]x"}, "only :PORT"},
        {{"--peer", "box"}, "--peer goes with --host"},
        {{"--join", "box", "--stay"}, "--stay goes with --host"},
        {{"--join", "box", "--once"}, "--once goes with --host"},
        {{"--once"}, "--once goes with --host"},
        {{"--host", "--stay", "--once"}, "--stay and --once say the opposite"},
        {{"--host", "--delay", "11"}, "not a number of ticks from 0 to 10"},
        {{"--public-address"}, "needs --port P"},
        {{"--stun", "[::1]"}, "IPv6"},
        {{"--stun", "box"}, "go with --host, --join or --public-address"},
        {{"--join", "box:"}, "not a port number"},
        {{"--join", "box:99999"}, "not a port number"},
        {{"--join", ":27000"}, "no host name"},
        {{"--host", "--join", "box"}, "one at a time"},
        {{"--join", "box", "--host"}, "one at a time"},
        {{"--host", "-x"}, "unknown option '-x'"},
        {{"--host", "--computer", "red"}, "--computer is for a game at one machine"},
        {{"--host", "--link-timeout", "1"}, "--link-timeout: \"1\" is not a number of seconds from 2 to 300"},
        {{"--host", "--link-timeout", "301"}, "from 2 to 300"},
        {{"--host", "--link-timeout", "20s"}, "from 2 to 300"},
        {{"--host", "--link-timeout", "99999"}, "from 2 to 300"},
        {{"--host", "--link-timeout="}, "from 2 to 300"},
        {{"--host", "--relay", "stun:box"}, "not turn:HOST[:PORT]"},
        {{"--host", "--relay", "turn:"}, "not turn:HOST[:PORT]"},
        {{"--host", "--relay", "turn:[::1]"}, "IPv6"},
        {{"--relay", "turn:box"}, "--relay and --relay-user go with --host or --join"},
        {{"--public-address", "--port", "5", "--relay-user", "kiwi"}, "go with --host or --join"},
        {{"--host", "--relay-user", "ki wi"}, "no spaces"},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        EXPECT_FALSE(parse(row.args, o, error)) << row.args[0];
        // Only a part of the message is looked for, so the text around it can change without
        // touching the table.
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
}

// A value the option could take but whose address or code cannot be used
// is told on its one line, the usage left out; a line the usage helps with
// still gets it.
TEST(NetOptions, AnUnusableAddressOrCodeIsOneLineWithoutTheUsage) {
    // The code is made here, not written out, so it follows the format join_code_make uses. Only
    // the one character changed below makes it wrong.
    std::string slipped = join_code_make({{0xcb007109u, 26940}, 26940, 0xc0a80114u});
    // The replacement must differ from what stands there: any other character becomes X, and an X
    // becomes Y. Writing X without the check would leave the code valid whenever it already had
    // one there.
    slipped[1] = slipped[1] == 'X' ? 'Y' : 'X';
    const struct {
        std::vector<std::string> args;
        const char *says;
        bool usage;
    } table[] = {
        {{"--join", "::1"}, "IPv4 only", false},
        {{"--join", "[::1]:27000"}, "IPv4 only", false},
        {{"--host", "--peer", "[2001:db8::7]:4000"}, "IPv4 only", false},
        {{"--host", "--stun", "::1"}, "IPv4 only", false},
        {{"--join", slipped}, "that code has a mistake in it", false},
        {{"--host", "--peer", slipped}, "that code has a mistake in it", false},
        {{"--join", "[::1"}, "no closing ]", true},
        {{"--join", "box:99999"}, "not a port number", true},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        EXPECT_FALSE(parse(row.args, o, error)) << row.args[1];
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
        // Compared as a bool, so the row fails both when the usage is printed unasked and when it
        // is left out where it helps.
        EXPECT_EQ(error.find("usage: kiwi-derby") != std::string::npos, row.usage) << error;
        if (!row.usage) {
            // Exactly one newline means the message ends its line and nothing follows it.
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        }
    }
}

// Text shaped like a code is never looked up as a name: a slip in it is told
// at once, and a real name beside it is still looked up.
TEST(NetOptions, ACodeWithAMistakeIsToldWithoutALookUp) {
    std::string slipped = join_code_make({{0, 0}, 26940, 0xc0a80002u});
    slipped[3] = slipped[3] == 'X' ? 'Y' : 'X';
    std::vector<cNetEndpoint> targets;
    std::string error;
    // Here the message is compared whole, unlike in the parser's tests: net_targets gives the bare
    // sentence with no newline.
    EXPECT_EQ(net_targets(slipped, 26940, targets, error), 2);
    EXPECT_EQ(error, "that code has a mistake in it");
    // The port in the text wins over the 26940 passed as the default. The same vector is used
    // again, so the single target expected below also shows that the refused code left nothing in
    // it.
    EXPECT_EQ(net_targets("localhost:27000", 26940, targets, error), 0) << error;
    ASSERT_EQ(targets.size(), 1u);
    // 0x7f000001 is the IPv4 loopback address with its first number in the top byte. The
    // parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(targets[0], (cNetEndpoint{0x7f000001u, 27000}));
}

}  // namespace

namespace {

// The relay from the command line or the settings, its password from the
// environment or the settings file, never from the command line.
TEST(NetOptions, TheRelayAndItsCredential) {
    // Status 0 means the settings were applied, 2 that the user or password is missing, and 1 that
    // the relay's host was not found. The last row's name ends in .invalid, a domain reserved
    // never to resolve. An empty variable has its own row, since it is set and still gives no
    // password.
    const struct {
        std::vector<std::string> args;
        const char *env;  // KIWI_RELAY_PASSWORD; NULL: unset
        const char *relay, *user, *password;  // the settings'
        int status;
        const char *says;  // the problem's words, or the password taken
        uint16_t port;
    } table[] = {
        {{"--host"}, nullptr, "", "kiwi", "pw", 0, "", 0},  // no relay at all
        {{"--host"}, nullptr, "turn:127.0.0.1", "kiwi", "pw", 0, "pw", 3478},
        {{"--join", "box", "--relay", "turn:127.0.0.1:5349", "--relay-user", "other"}, "from-env", "turn:127.0.0.2", "kiwi",
         "pw", 0, "from-env", 5349},
        {{"--host", "--relay", "turn:127.0.0.1"}, nullptr, "", "", "pw", 2, "needs its user", 0},
        {{"--host", "--relay", "turn:127.0.0.1", "--relay-user", "kiwi"}, nullptr, "", "", "", 2, "KIWI_RELAY_PASSWORD", 0},
        {{"--host", "--relay", "turn:127.0.0.1", "--relay-user", "kiwi"}, "", "", "", "", 2, "needs its password", 0},
        {{"--host", "--relay", "turn:no-such-relay.invalid", "--relay-user", "kiwi"}, "pw", "", "", "", 1,
         "cannot find the host", 0},
    };
    for (const auto &row : table) {
        cNetOptions o;
        std::string error;
        // The parser accepts every row, even those with no user or password; these are checked
        // only in apply_relay_settings, once the settings are known.
        ASSERT_TRUE(parse(row.args, o, error)) << error;
        // The environment belongs to the whole process, so each row sets or clears the variable
        // itself, and a value from the shell running the tests cannot change the result.
        if (row.env) setenv("KIWI_RELAY_PASSWORD", row.env, 1);
        else unsetenv("KIWI_RELAY_PASSWORD");
        const int status = apply_relay_settings(o, row.relay, row.user, row.password, error);
        // Cleared before any check, so the continue below cannot carry the password into later
        // tests.
        unsetenv("KIWI_RELAY_PASSWORD");
        EXPECT_EQ(status, row.status) << row.args[0] << " " << error;
        if (row.status != 0) {
            EXPECT_NE(error.find(row.says), std::string::npos) << error;
            continue;
        }
        // In the first row this expects an empty password although the settings hold one: without
        // a relay it is not taken.
        EXPECT_EQ(o.relayPassword, row.says);
        EXPECT_EQ(o.relayServer.port, row.port);
        // Port 0 marks the row without a relay, which has no name to compare. In the 5349 row the
        // settings name a different host, so this also shows the command line's relay winning.
        if (row.port) {
            EXPECT_EQ(o.relayName, "127.0.0.1");
        }
        if (row.port == 5349) {
            EXPECT_EQ(o.relayUser, "other");  // the command line's over the settings'
        }
    }
}

}  // namespace
