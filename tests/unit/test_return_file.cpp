// The joiner's return secret on disk: written whole for this user alone,
// read back only from a file and folder nobody else could have read or
// written, and gone when forgotten; where it lives by the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/net_loop.h"
#include "net/return_file.h"

namespace {

struct Folder {
    std::string base;
    Folder() {
        char name[] = "/tmp/kiwi-returns-XXXXXX";
        // mkdtemp() writes the real name into the array, which is why it is no string constant,
        // and makes the folder with mode 0700.
        base = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(base); }
};

mode_t mode_of(const std::string &path) {
    struct stat st;
    // lstat() looks at a link itself, not at its target. A path that is not there gives 0, which
    // equals neither mode the tests expect.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// An environment variable for the length of a test.
struct Env {
    std::string name;
    bool had;
    std::string was;
    Env(const char *n, const char *value) : name(n) {
        const char *v = std::getenv(n);
        had = v != nullptr;
        // Copied at once, since the setenv() below may make the pointer from getenv() stale; had
        // keeps an unset variable apart from one set to nothing.
        if (v) was = v;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~Env() {
        if (had) setenv(name.c_str(), was.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// The file's name ends in this number as sixteen hex digits, return-1234abcd5678ef00, so secrets
// for different hosts lie in different files.
constexpr uint64_t kHost = 0x1234abcd5678ef00ull;

}  // namespace

TEST(ReturnFile, WrittenForThisUserAloneReadBackAndForgotten) {
    Folder f;
    const std::string folder = f.base + "/kiwi-derby";  // made by the first save
    uint8_t secret[kNetReturnBytes], back[kNetReturnBytes];
    // The bytes run 1, 8, 15 and so on up to 218, all different and none zero, so a shifted,
    // shortened or cleared copy cannot compare equal.
    for (size_t i = 0; i < kNetReturnBytes; i++) secret[i] = uint8_t(i * 7 + 1);
    std::string problem;
    EXPECT_FALSE(load_return_secret(folder, kHost, back, problem));
    EXPECT_EQ(problem, "") << "no file is no trouble";

    ASSERT_TRUE(save_return_secret(folder, kHost, secret, problem)) << problem;
    const std::string file = folder + "/return-1234abcd5678ef00";
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(std::filesystem::file_size(file), kNetReturnBytes);
    ASSERT_TRUE(load_return_secret(folder, kHost, back, problem)) << problem;
    EXPECT_TRUE(std::equal(secret, secret + kNetReturnBytes, back));
    // One more than kHost looks for a file ending in ef01, which was never saved.
    EXPECT_FALSE(load_return_secret(folder, kHost + 1, back, problem)) << "another host's";

    // A newer match's secret replaces it whole, and nothing is left beside it.
    secret[0] ^= 0xff;
    ASSERT_TRUE(save_return_secret(folder, kHost, secret, problem)) << problem;
    ASSERT_TRUE(load_return_secret(folder, kHost, back, problem));
    EXPECT_EQ(back[0], secret[0]);
    // The secret's own file is the one entry; a temporary file left by either save would make it
    // two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    forget_return_secret(folder, kHost);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(load_return_secret(folder, kHost, back, problem));
    EXPECT_EQ(problem, "");
}

// Every file that someone else could have read or put there is not taken,
// with one line that names it and why; what was read is not left behind.
TEST(ReturnFile, AFileOpenToOthersOrOfTheWrongSizeIsNotTaken) {
    uint8_t secret[kNetReturnBytes] = {9, 8, 7};
    // Every case gets a newly saved good secret and spoils one thing about it, so the refusal can
    // be laid to that one change.
    const struct {
        const char *what;
        std::function<void(const std::string &folder, const std::string &file)> spoil;
        const char *said;
    } cases[] = {
        {"readable by its group", [](const std::string &, const std::string &p) { chmod(p.c_str(), 0640); },
         "others may read it (mode 640)"},
        {"readable by all", [](const std::string &, const std::string &p) { chmod(p.c_str(), 0604); },
         "others may read it (mode 604)"},
        {"writable by its group", [](const std::string &, const std::string &p) { chmod(p.c_str(), 0620); },
         "others may write it (mode 620)"},
        {"a byte short", [](const std::string &, const std::string &p) { std::filesystem::resize_file(p, 31); },
         "31 bytes, not 32"},
        {"a byte more", [](const std::string &, const std::string &p) { std::filesystem::resize_file(p, 33); },
         "33 bytes, not 32"},
        {"empty", [](const std::string &, const std::string &p) { std::filesystem::resize_file(p, 0); },
         "0 bytes, not 32"},
        {"a link to a good file", [](const std::string &d, const std::string &p) {
             // The target keeps its right size, mode and owner, so only the link in the file's
             // place can be the reason for the refusal.
             std::filesystem::rename(p, d + "/elsewhere");
             std::filesystem::create_symlink(d + "/elsewhere", p); }, "cannot be read"},
        {"a folder in its place", [](const std::string &, const std::string &p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p); }, "it is no plain file"},
        {"in a folder others may look into", [](const std::string &d, const std::string &) { chmod(d.c_str(), 0755); },
         "its folder is not kept for this user: others may read it (mode 755)"},
        {"another user's", [](const std::string &, const std::string &p) {
             // Giving a file to another user needs root, so for anyone else this does nothing and
             // the loop below skips the case.
             if (geteuid() == 0 && chown(p.c_str(), 4321, 4321) != 0) ADD_FAILURE() << "chown"; }, "it belongs to another user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && geteuid() != 0) continue;  // only root can give it away
        Folder f;
        const std::string folder = f.base + "/kiwi-derby", file = folder + "/return-1234abcd5678ef00";
        std::string problem;
        ASSERT_TRUE(save_return_secret(folder, kHost, secret, problem)) << problem;
        c.spoil(folder, file);
        uint8_t back[kNetReturnBytes];
        // The buffer starts as 0x55 and the secret begins with 9, so the 0 checked at the end can
        // only come from load_return_secret() clearing what it read.
        std::fill(back, back + kNetReturnBytes, 0x55);
        EXPECT_FALSE(load_return_secret(folder, kHost, back, problem));
        EXPECT_NE(problem.find("the return secret " + file + " is not taken"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(back[0], 0) << "a secret read from a file not taken was left behind";
    }
    // Nor is a secret written into a folder others may look into.
    Folder f;
    // The folder is there before the save, made with mode 0755, and save_return_secret() must
    // refuse it rather than tighten its mode and go on.
    const std::string open = f.base + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    std::string problem;
    EXPECT_FALSE(save_return_secret(open, kHost, secret, problem));
    EXPECT_NE(problem.find("the folder " + open + " is not kept for this user"), std::string::npos) << problem;
    EXPECT_FALSE(std::filesystem::exists(open + "/return-1234abcd5678ef00"));
}

TEST(ReturnFile, TheFolderIsTheSessionsOwnElseTheGamesDataFolder) {
    // An absolute XDG_RUNTIME_DIR comes first and gets no returns folder below it; failing that
    // XDG_DATA_HOME is used, then HOME. Relative and empty values are passed over like unset ones,
    // as the last two cases show.
    const struct {
        const char *run, *data, *home, *want;
    } cases[] = {
        {"/run/user/1000", "/d", "/h", "/run/user/1000/kiwi-derby"},
        {nullptr, "/d", "/h", "/d/kiwi-derby/returns"},
        {"relative", "also-relative", "/h", "/h/.local/share/kiwi-derby/returns"},
        {"", nullptr, "/h", "/h/.local/share/kiwi-derby/returns"},
    };
    for (const auto &c : cases) {
        // The three last for one turn of the loop; their destructors put the old values back
        // before the next case, after a failed check too.
        Env run("XDG_RUNTIME_DIR", c.run), data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        EXPECT_EQ(return_folder(), c.want) << (c.run ? c.run : "(unset)");
    }
}

// The player id is a random secret of the login, kept beside the return
// secrets: made once for this user alone, the same for every later game,
// another in another login's folder, and one that others could have read or
// put there is neither taken nor written over.
TEST(ReturnFile, ThePlayerIdIsARandomSecretKeptForThisUserAlone) {
    Folder f;
    const std::string folder = f.base + "/kiwi-derby", file = folder + "/player-id";
    uint64_t id = 0, again = 0;
    std::string problem;
    ASSERT_TRUE(player_id(folder, id, problem)) << problem;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(std::filesystem::file_size(file), 8u);
    ASSERT_TRUE(player_id(folder, again, problem)) << problem;
    EXPECT_EQ(again, id) << "the same for the next game";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "nothing is left beside it";

    Folder otherLogin;
    uint64_t other = 0;
    ASSERT_TRUE(player_id(otherLogin.base + "/kiwi-derby", other, problem)) << problem;
    EXPECT_NE(other, id) << "not worked out from the machine or the user";

    chmod(file.c_str(), 0644);
    uint64_t open = 0;
    EXPECT_FALSE(player_id(folder, open, problem));
    EXPECT_NE(problem.find("the player id " + file + " is not taken: others may read it (mode 644)"), std::string::npos)
        << problem;
    EXPECT_NE(open, 0u) << "a game of its own still has an id";
    EXPECT_NE(open, id);
    EXPECT_EQ(mode_of(file), 0644u) << "not written over";

    // No home to keep it in: an id for this game alone, and why.
    uint64_t none = 0;
    EXPECT_FALSE(player_id("", none, problem));
    EXPECT_NE(none, 0u);
    EXPECT_NE(problem.find("no folder"), std::string::npos) << problem;
}
