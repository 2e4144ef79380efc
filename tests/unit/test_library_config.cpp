// The library's settings file and the other files start-up hands on: what
// passes, what is refused and why, and where the library looks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/library_config.h"
#include "platform/text_file_check.h"

namespace {

// Gives a test its own folder under /tmp and deletes it with all its contents when the object goes
// out of scope, which also happens when a failed ASSERT returns from the test early.
struct TempFolder {
    std::string path;
    TempFolder() {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X's in
        // place with the name it picked.
        char name[] = "/tmp/kiwi-libcfg-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string write(const std::string &name, const std::string &bytes) const {
        const std::string file = path + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a reader called next finds the whole content. Binary mode keeps the bytes as given.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

}  // namespace

TEST(LibraryConfigText, PlainTextPassesAndEachHostileByteSequenceIsNamed) {
    struct Case {
        std::string bytes;
        bool plain;
        const char *said;
    };
    // The two long rows sit on either side of the line limit: "x = " is 4 bytes, so 1021 more make
    // 1025 and are refused, while 1020 make 1024 and pass; the newline is not counted. The row
    // with a zero byte gives its length, 7, because a string built from the literal alone would
    // end at that byte.
    const Case cases[] = {
        {"[sound]\nalsa_fragsize = 544\r\n# comment\twith a tab\n", true, ""},
        {"name = Kiwi \xc3\xa9\xe2\x82\xac \xf0\x9f\x90\xa6\n", true, ""},  // two-, three- and four-byte UTF-8
        {"", true, ""},
        {"\xfd\xa2\x99\x80\x84\xb5", false, "0xfd on line 1"},  // what spins the library's parser
        {"a = 1\nb = \xc0\xaf\n", false, "0xc0 on line 2"},      // an overlong slash
        {"a = \xed\xa0\x80\n", false, "0xed"},                   // a surrogate
        {"a = \xf4\x90\x80\x80\n", false, "0xf4"},               // past U+10FFFF
        {"a = \xe2\x82\n", false, "0xe2"},                       // cut short at the end
        {std::string("a = 1\0b", 7), false, "a control byte 0x00"},
        {"a = \x1b[31m\n", false, "a control byte 0x1b"},
        {"a = \x7f\n", false, "0x7f"},
        {"x = " + std::string(1021, 'y') + "\n", false, "line 1 is longer than 1024"},
        {"x = " + std::string(1020, 'y') + "\n", true, ""},
    };
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_EQ(text_is_plain(c.bytes.data(), c.bytes.size(), cTextLimits(), problem), c.plain) << c.bytes;
        // For rows that pass, said is "", which find meets at position 0 in whatever text there
        // is, so only refused rows have their message checked.
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    }
}

TEST(LibraryConfigText, OnlyASmallRegularFileIsRead) {
    TempFolder t;
    std::string text, problem;
    const std::string good = t.write("good.cfg", "[sound]\nalsa_numfrags = 3\n");
    EXPECT_EQ(read_text_file(good, cTextLimits(), text, problem), cTextFile::ok);
    EXPECT_EQ(text, "[sound]\nalsa_numfrags = 3\n");

    EXPECT_EQ(read_text_file(t.path + "/none.cfg", cTextLimits(), text, problem), cTextFile::missing);

    // Opening a FIFO for plain reading waits until something writes to it, so a reader that did
    // not guard against this would hang the test here.
    const std::string fifo = t.path + "/fifo.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_text_file(fifo, cTextLimits(), text, problem), cTextFile::refused);  // and does not block
    EXPECT_NE(problem.find("not a regular file"), std::string::npos);
    EXPECT_EQ(read_text_file("/dev/zero", cTextLimits(), text, problem), cTextFile::refused);
    EXPECT_EQ(read_text_file(t.path, cTextLimits(), text, problem), cTextFile::refused);

    // 65537 bytes, one over the limit. They are all newlines, so no line is too long and only the
    // size can be the reason.
    const std::string big = t.write("big.cfg", std::string(64 * 1024 + 1, '\n'));
    EXPECT_EQ(read_text_file(big, cTextLimits(), text, problem), cTextFile::refused);
    EXPECT_NE(problem.find("larger than 65536"), std::string::npos) << problem;

    const std::string bad = t.write("bad.cfg", "\xfd\xa2\x99\x80\x84\xb5");
    EXPECT_EQ(read_text_file(bad, cTextLimits(), text, problem), cTextFile::refused);
    // The same string serves every read in this test, so a refused file must leave neither its own
    // bytes nor an earlier file's text in it.
    EXPECT_TRUE(text.empty());
}

TEST(LibraryConfigPlaces, TheLibrarysOrderBesideTheProgramFirst) {
    // The program's folder is joined as it stands, so it has to end in a slash or be empty; the
    // other two folders have the slash added.
    const auto places = library_config_places("/usr/games/", "/opt/al", "/home/p");
    EXPECT_EQ(places, (std::vector<std::string>{"/usr/games/allegro.cfg", "/opt/al/allegro.cfg", "/home/p/allegro.cfg",
                                                "/home/p/.allegrorc", "/etc/allegro.cfg", "/etc/allegrorc"}));
    // No ALLEGRO, no HOME.
    EXPECT_EQ(library_config_places("", nullptr, nullptr),
              (std::vector<std::string>{"allegro.cfg", "/etc/allegro.cfg", "/etc/allegrorc"}));
}

TEST(LibraryConfigPlaces, TheProgramsFolderFromTheRunningFileThenArgvThenPath) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the length it returned has to set the end of the
    // string.
    const std::string running(exe, size_t(n));
    // Whatever argv[0] says, the running file's folder wins (a link to the game
    // runs the game's own folder's allegro.cfg, as the library reads it).
    EXPECT_EQ(program_folder("/somewhere/else/kiwi-derby", "/usr/bin"), running.substr(0, running.rfind('/') + 1));
    // Where the running file cannot be read: argv[0], then PATH, then the working folder.
    TempFolder t;
    // An empty file without execute permission: the PATH search has to accept it by its presence.
    t.write("kiwi-derby", "");
    const std::string path = "/nowhere:" + t.path + ":/usr/bin";
    // Takes the place of the running file's link; since it cannot be read, the calls below fall
    // through to argv[0].
    const char *none = "/proc/no-such-link";
    EXPECT_EQ(program_folder("/usr/games/kiwi-derby", path.c_str(), none), "/usr/games/");
    // A name with a slash in it is not looked up in PATH, although the folder there holds a file
    // of that name.
    EXPECT_EQ(program_folder("./kiwi-derby", path.c_str(), none), "./");
    EXPECT_EQ(program_folder("kiwi-derby", path.c_str(), none), t.path + "/");
    EXPECT_EQ(program_folder("kiwi-derby", "/nowhere", none), "");
}

TEST(XAuthority, ARegularFileOfASaneSizeOrNone) {
    TempFolder t;
    const std::string key = t.write("xauth", std::string(200, 'k'));
    EXPECT_EQ(check_x_authority(key.c_str(), nullptr), "");
    EXPECT_EQ(check_x_authority((t.path + "/missing").c_str(), nullptr), "");  // Xlib goes on without a key
    EXPECT_EQ(check_x_authority(nullptr, nullptr), "");

    const std::string fifo = t.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = t.write("huge", "");
    // Growing the file with truncate gives it a size of 1073741824 bytes without writing them.
    ASSERT_EQ(truncate(huge.c_str(), 1 << 30), 0);
    struct Case {
        std::string file;
        const char *said;
    };
    const Case cases[] = {
        {"/dev/zero", "is a character device, not a regular file (set by XAUTHORITY)"},
        {fifo, "is a FIFO"},
        {t.path, "is a directory"},
        {huge, "is 1073741824 bytes, more than the 1048576"},
    };
    for (const Case &c : cases) {
        const std::string problem = check_x_authority(c.file.c_str(), nullptr);
        EXPECT_NE(problem.find(c.said), std::string::npos) << c.file << ": " << problem;
        EXPECT_NE(problem.find(c.file), std::string::npos) << problem;
    }
    // Without XAUTHORITY, HOME's .Xauthority is the one read.
    t.write(".Xauthority", std::string(64, 'k'));
    // An empty XAUTHORITY counts as unset.
    EXPECT_EQ(check_x_authority("", t.path.c_str()), "");
    ASSERT_EQ(truncate((t.path + "/.Xauthority").c_str(), 1 << 30), 0);
    const std::string problem = check_x_authority("", t.path.c_str());
    EXPECT_NE(problem.find(".Xauthority\" is 1073741824 bytes"), std::string::npos) << problem;
    // The variable is named only when it chose the file; here the path came from HOME.
    EXPECT_EQ(problem.find("set by XAUTHORITY"), std::string::npos) << problem;
}

TEST(SoundBuffer, OnlySaneFragmentsFromThePlayersSettings) {
    struct Case {
        const char *fragsize, *numfrags;
        const char *said;  // "" when it may be used
    };
    // A null setting is one the player did not give, and either may be missing alone. The rows 63,
    // 64, 8192 and 8193 mark the edges of the fragment size, 1, 8 and 9 those of the count. A
    // number with a tail such as 512k is refused whole, not read as 512, and the last row is too
    // large for 64 bits.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {"544", "2", ""},
        {"64", "8", ""},
        {"8192", nullptr, ""},
        {nullptr, "5", ""},
        {"-1", nullptr, "alsa_fragsize = -1 is not 64 to 8192 frames"},
        {"100000000", "2", "alsa_fragsize = 100000000"},
        {"63", "2", "alsa_fragsize = 63"},
        {"8193", "2", "alsa_fragsize = 8193"},
        {"1024", "1", "alsa_numfrags = 1 is not 2 to 8 fragments"},
        {"1024", "9", "alsa_numfrags = 9"},
        {"lots", nullptr, "alsa_fragsize = lots"},
        {"512k", nullptr, "alsa_fragsize = 512k"},
        {"99999999999999999999999", nullptr, "alsa_fragsize = 9999"},
    };
    for (const Case &c : cases) {
        const std::string problem = check_sound_buffer(c.fragsize, c.numfrags);
        // Accepted rows need an exact comparison, since searching any message for "" succeeds.
        if (!*c.said)
            EXPECT_EQ(problem, "") << (c.fragsize ? c.fragsize : "-") << " " << (c.numfrags ? c.numfrags : "-");
        else
            EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    }
}
