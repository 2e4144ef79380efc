// The command line: what each option sets, what leaves at once, and the
// messages of a bad command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "game/computer.h"

namespace {

// Feeds whole command lines to parse_options and checks what comes back: a status, the filled
// cOptions and the text written to two streams. Each test goes through parse(), which builds an
// argc and argv as main would get them and hands over memory streams for the output. The status is
// kPlay to go on, 0 after --help or --version, and 2 for a bad line, whose message goes to err
// while out stays empty.
struct Parsed {
    int status;
    cOptions options;
    std::string out, err;
};

// Runs the parser on the arguments after the program's name, catching what it prints.
Parsed parse(std::vector<std::string> args) {
    // This must come before the pointers are taken: inserting moves the strings, and a short
    // string's characters can move with it.
    args.insert(args.begin(), "kiwi-derby");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    // argv ends in a null pointer as it does for main; the count passed below is args.size(),
    // which leaves it out.
    argv.push_back(nullptr);
    Parsed p;
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE *out = open_memstream(&outText, &outSize);
    std::FILE *err = open_memstream(&errText, &errSize);
    p.status = parse_options(int(args.size()), argv.data(), p.options, out, err);
    // A memory stream's text pointer is valid only after a flush or close, so both are closed
    // before the text is read. The buffers then belong to the caller, which copies and frees them.
    std::fclose(out);
    std::fclose(err);
    p.out = outText;
    p.err = errText;
    std::free(outText);
    std::free(errText);
    return p;
}

TEST(Options, NoneMeansFullScreenAndTwoPlayers) {
    const Parsed p = parse({});
    EXPECT_EQ(p.status, kPlay);
    EXPECT_FALSE(p.options.window);
    EXPECT_EQ(p.options.computerHorse, -1);
    EXPECT_EQ(p.out + p.err, "");
}

TEST(Options, SettingsThatPlay) {
    // level defaults to -1, so the rows without --level also check that the level stays unset.
    struct Case { std::vector<std::string> args; bool window; int computer; int level = -1; };
    const Case cases[] = {
        {{"--window"}, true, -1},
        {{"--computer", "red"}, false, 1},
        {{"--computer=blue"}, false, 0},
        {{"--computer", "blue", "--window"}, true, 0},
        {{"--computer", "blue", "--computer", "red"}, false, 1},  // the last one counts
        {{"--level", "hardest"}, false, -1, kLevelHardest},
        {{"--level=EASY", "--computer", "blue"}, false, 0, kLevelEasy},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, kPlay) << c.args[0] << p.err;
        EXPECT_EQ(p.options.window, c.window) << c.args[0];
        EXPECT_EQ(p.options.computerHorse, c.computer) << c.args[0];
        EXPECT_EQ(p.options.computerLevel, c.level) << c.args[0];
        EXPECT_EQ(p.out + p.err, "");
    }
}

TEST(Options, HelpAndVersionPrintAndLeaveWithZero) {
    // Read on its own, --bogus would give status 2 and a message; status 0 and an empty err show
    // it was not reached.
    const Parsed help = parse({"--help", "--bogus"});  // leaves before reading on
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind from position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(help.out.rfind("usage: kiwi-derby", 0), 0u) << help.out;
    for (const char *name : {"--help", "--version", "--window", "--computer blue|red", "--level LEVEL"})
        EXPECT_NE(help.out.find(name), std::string::npos) << name;

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kiwi-derby " KIWI_VERSION_FOR_TESTS "\n");
}

TEST(Options, BadCommandLinesSayWhatAndShowTheUsage) {
    struct Case { std::vector<std::string> args; const char *message; };
    // "--computer=" has a value, the empty one, so it gets the "must be" message, while a bare
    // --computer at the end gets "needs a value".
    const Case cases[] = {
        {{"--fullscreen"}, "kiwi-derby: unknown option '--fullscreen'\n"},
        {{"-w"}, "kiwi-derby: unknown option '-w'\n"},
        {{"junk"}, "kiwi-derby: unknown option 'junk'\n"},
        {{"--window", "--computer"}, "kiwi-derby: --computer needs a value: blue|red\n"},
        {{"--computer", "green"}, "kiwi-derby: --computer 'green': must be blue or red\n"},
        {{"--computer="}, "kiwi-derby: --computer '': must be blue or red\n"},
        {{"--window=yes"}, "kiwi-derby: --window takes no value\n"},
        {{"--help=me"}, "kiwi-derby: --help takes no value\n"},
        {{"--level", "harder"}, "kiwi-derby: --level 'harder': must be easy, normal, hard or hardest\n"},
        {{"--level"}, "kiwi-derby: --level needs a value: LEVEL\n"},
        {{"--host", "--level", "hard"}, "kiwi-derby: --level is for a game against the computer, not with --host or --join\n"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, 2) << c.message;
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err.rfind(c.message, 0), 0u) << p.err;
        EXPECT_NE(p.err.find("usage: kiwi-derby"), std::string::npos) << c.message;
    }
}

}  // namespace
