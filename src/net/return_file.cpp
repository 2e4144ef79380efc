/*
 * Stores two kinds of small per-user files in one folder: a return secret for each host id, and a
 * single player id. Reading opens the file first, then checks the folder and the opened file for
 * owner, mode and exact size before using the bytes. Writing fills a temporary file named after
 * the process and puts it in place in one step, by rename for a secret, which may be replaced, and
 * by link for the id, which may not. Failures are told through a problem string.
 */
#include "net/return_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

namespace {

// Sixteen hex digits, zero-padded: host 0x2a gives "/return-000000000000002a".
std::string file_of(const std::string &folder, uint64_t host) {
    char name[40];
    std::snprintf(name, sizeof name, "/return-%016" PRIx64, host);
    return folder + name;
}

// Why a folder or file of this user's is open to others, "" when it is not.
std::string open_to_others(const struct stat &st, bool folder) {
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return folder ? "it is no folder" : "it is no plain file";
    if (st.st_uid != geteuid()) return "it belongs to another user";
    // No bit for group or others may be set: 0600 passes, while 0644 leaves 044 and is refused as
    // readable, and 0620 leaves 020 and is refused as writable.
    if (st.st_mode & 077) {
        char why[80];
        std::snprintf(why, sizeof why, "others may %s it (mode %03o)", (st.st_mode & 022) ? "write" : "read",
                      unsigned(st.st_mode & 0777));
        return why;
    }
    return "";
}

// The folder, made for this user alone where it is missing, and refused
// where others may look into it.
bool make_folder(const std::string &folder, std::string &problem) {
    if (folder.empty()) {
        problem = "there is no folder to keep the return secret in (no home)";
        return false;
    }
    // A folder that already exists is no failure here; the checks below decide on it. Only the
    // last part of the path is made, so a missing parent fails.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot make the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the folder's place is refused as no
    // folder.
    if (::lstat(folder.c_str(), &st) != 0) {
        problem = "cannot read the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string why = open_to_others(st, true);
    if (!why.empty()) problem = "the folder " + folder + " is not kept for this user: " + why;
    return why.empty();
}

}  // namespace

// False with an empty problem means there is simply no folder or no secret for this host; false
// with a text means a file is there but was not taken.
bool load_return_secret(const std::string &folder, uint64_t host, uint8_t secret[kNetReturnBytes],
                        std::string &problem) {
    problem.clear();
    if (folder.empty()) return false;
    const std::string path = file_of(folder, host);
    // O_NOFOLLOW fails on a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO
    // before fstat can tell that it is no plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            problem = "the return secret " + path + " is not taken: it cannot be read (" + std::strerror(errno) + ")";
        std::memset(secret, 0, kNetReturnBytes);
        return false;
    }
    // fstat looks at the opened descriptor, so the file checked is the file read, even if the path
    // is replaced meanwhile. The first check that fails fills why and skips the rest.
    struct stat st, dir;
    std::string why;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (::lstat(folder.c_str(), &dir) != 0) why = std::strerror(errno);
    else if (!(why = open_to_others(dir, true)).empty()) why = "its folder is not kept for this user: " + why;
    else if (!(why = open_to_others(st, false)).empty()) {
    } else if (st.st_size != off_t(kNetReturnBytes)) {
        why = std::to_string(st.st_size) + " bytes, not " + std::to_string(kNetReturnBytes);
    } else if (::read(fd, secret, kNetReturnBytes) != ssize_t(kNetReturnBytes)) {
        why = "it cannot be read whole";
    }
    ::close(fd);
    if (why.empty()) return true;
    problem = "the return secret " + path + " is not taken: " + why;
    // A short read may have left part of a secret in the buffer.
    std::memset(secret, 0, kNetReturnBytes);
    return false;
}

bool save_return_secret(const std::string &folder, uint64_t host, const uint8_t secret[kNetReturnBytes],
                        std::string &problem) {
    if (!make_folder(folder, problem)) return false;
    // The temporary file lies in the same folder because rename works only within one file system.
    const std::string path = file_of(folder, host), fresh = path + ".new" + std::to_string(getpid());
    ::unlink(fresh.c_str());  // a game of this id killed while writing
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "cannot write " + fresh + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure, so a cut-off secret does not replace the old one.
    const bool written = ::write(fd, secret, kNetReturnBytes) == ssize_t(kNetReturnBytes);
    // Taken before close, which may change errno.
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(fresh.c_str(), path.c_str()) != 0) {
        problem = "cannot write " + path + ": " + std::strerror(written && closed ? errno : err);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

void forget_return_secret(const std::string &folder, uint64_t host) {
    // With an empty folder the path would start at the root directory, hence the test. A missing
    // file is no matter.
    if (!folder.empty()) ::unlink(file_of(folder, host).c_str());
}

namespace {

// A fresh id, never 0 (0 says none).
uint64_t fresh_id() {
    // sodium_init gives 1 when it was already set up, so only a negative result is a failure;
    // without random bytes there is no id to give.
    if (sodium_init() < 0) std::abort();
    uint64_t id = 0;
    while (id == 0) randombytes_buf(&id, sizeof id);
    return id;
}

// The id in the file, when it is this user's alone and whole.
bool read_id(const std::string &folder, const std::string &path, uint64_t &id, std::string &why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file leaves why empty, which is how player_id() tells "none yet" from "not
        // taken"; why must therefore come in empty.
        if (errno != ENOENT) why = std::strerror(errno);
        return false;
    }
    struct stat st, dir;
    uint8_t bytes[8];
    if (::fstat(fd, &st) != 0 || ::lstat(folder.c_str(), &dir) != 0) why = std::strerror(errno);
    else if (!(why = open_to_others(dir, true)).empty()) why = "its folder is not kept for this user: " + why;
    else if (!(why = open_to_others(st, false)).empty()) {
    } else if (st.st_size != off_t(sizeof bytes)) why = std::to_string(st.st_size) + " bytes, not 8";
    else if (::read(fd, bytes, sizeof bytes) != ssize_t(sizeof bytes)) why = "it cannot be read whole";
    ::close(fd);
    if (!why.empty()) return false;
    id = 0;
    // Lowest byte first, whatever the machine's own order: bytes 02 01 and six zeros give 0x0102.
    for (int i = 0; i < 8; i++) id |= uint64_t(bytes[i]) << (8 * i);
    if (id == 0) why = "it holds no id";
    return id != 0;
}

}  // namespace

bool player_id(const std::string &folder, uint64_t &id, std::string &problem) {
    problem.clear();
    // Set before anything can fail, so the caller has a usable id even on false; it is then just
    // not the one on disk.
    id = fresh_id();
    if (!make_folder(folder, problem)) return false;
    const std::string path = folder + "/player-id";
    uint64_t kept = 0;
    std::string why;
    if (read_id(folder, path, kept, why)) {
        id = kept;
        return true;
    }
    if (!why.empty()) {
        // Not this user's alone, or spoiled: not taken, and not written over.
        problem = "the player id " + path + " is not taken: " + why;
        return false;
    }
    // None yet: made whole or not at all, and the first of two games made at once wins.
    const std::string fresh = path + ".new" + std::to_string(getpid());
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = "cannot write " + fresh + ": " + std::strerror(errno);
        return false;
    }
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = uint8_t(id >> (8 * i));
    const bool written = ::write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    const bool closed = ::close(fd) == 0;
    // link fails with EEXIST where rename would replace the file, so an id that another game
    // stored meanwhile stays.
    const bool linked = written && closed && ::link(fresh.c_str(), path.c_str()) == 0;
    const int err = errno;
    ::unlink(fresh.c_str());
    if (linked) return true;
    // Another game was first: its id is read and taken, so both use the same one.
    if (written && closed && err == EEXIST && read_id(folder, path, kept, why)) {
        id = kept;
        return true;
    }
    problem = "cannot write " + path + ": " + std::strerror(err);
    return false;
}
