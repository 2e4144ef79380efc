#include "replay/recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char kExtension[] = ".kdr";
const char kKeptMark[] = "-desync";

// "YYYYMMDD-HHMMSS-" then the kind and perhaps a number, then the extension:
// the names the game gives its files, and the only ones it removes.
bool own_name(const char *name) {
    const size_t n = std::strlen(name), ext = sizeof kExtension - 1;
    // The length is tested first so the subtraction and the indexes below stay inside the name: 16
    // characters of stamp and dashes plus 4 of extension make 20 the shortest that passes.
    if (n < 16 + ext || n > 64 || std::strcmp(name + n - ext, kExtension) != 0) return false;
    for (int i = 0; i < 15; i++)
        if (i == 8 ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    if (name[15] != '-') return false;
    // Letters and dashes let a name with kKeptMark through as well, so prune_replays has to test
    // for the mark itself.
    for (size_t i = 16; i < n - ext; i++)
        if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '-') return false;
    return true;
}

std::string home() {
    const char *h = std::getenv("HOME");
    if (h && h[0] == '/') return h;
    const passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
}

// How many of the n bytes went out; fewer when the disk refused the rest.
size_t write_all(int fd, const uint8_t *p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    return done;
}

}  // namespace

// Makes the prefix before each later slash and then the whole path: /a/b gives /a, then /a/b.
// EEXIST passes even for a plain file, which the O_DIRECTORY open in start then refuses.
bool make_folders(const std::string &path, std::string &error) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string replay_folder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    // The base directory standard counts a relative path as unset.
    std::string base = data && data[0] == '/' ? data : "";
    if (base.empty()) {
        const std::string h = home();
        if (h.empty()) return "";
        base = h + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/kiwi-derby/replays";
}

void prune_replays(int dirFd, int keep) {
    // closedir closes the descriptor behind the listing, and the caller goes on using dirFd, so
    // the listing gets a duplicate.
    const int fd = ::dup(dirFd);
    if (fd < 0) return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    struct Entry {
        timespec when;
        std::string name;
    };
    std::vector<Entry> own;
    // The duplicate shares its read position with dirFd, so an earlier listing could have left it
    // at the end.
    rewinddir(dir);
    while (const dirent *e = readdir(dir)) {
        if (!own_name(e->d_name) || std::strstr(e->d_name, kKeptMark)) continue;
        struct stat st;
        // A link, a folder or anything else under one of these names is not ours.
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        own.push_back({st.st_mtim, e->d_name});
    }
    closedir(dir);
    if (int(own.size()) <= keep) return;
    // Newest first; the name (the date it was made) where the times are the same.
    std::sort(own.begin(), own.end(), [](const Entry &a, const Entry &b) {
        if (a.when.tv_sec != b.when.tv_sec) return a.when.tv_sec > b.when.tv_sec;
        if (a.when.tv_nsec != b.when.tv_nsec) return a.when.tv_nsec > b.when.tv_nsec;
        return a.name > b.name;
    });
    // With 53 files and keep at 50, indexes 50 to 52 go, the three oldest.
    for (size_t i = size_t(keep); i < own.size(); i++) ::unlinkat(dirFd, own[i].name.c_str(), 0);
}

bool cReplayRecorder::start(const std::string &folder, const char *kind, const cReplayHeader &header,
                            bool perTickHashes, std::string &error) {
    finish();
    if (folder.empty()) {
        error = "no home folder to keep the replays in";
        return false;
    }
    if (!make_folders(folder, error)) return false;
    dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        error = "cannot open the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    const time_t now = time_t(header.date);
    tm local;
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Never over another file: a new name until one is free.
    for (int n = 1; n <= 99 && fd_ < 0; n++) {
        name_ = std::string(stamp) + "-" + kind + (n > 1 ? "-" + std::to_string(n) : "") + kExtension;
        fd_ = ::openat(dirFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = "cannot make a replay file in " + folder + ": " + std::strerror(errno);
        ::close(dirFd_);
        dirFd_ = -1;
        return false;
    }
    path_ = folder + "/" + name_;
    chunker_ = cReplayChunker(perTickHashes);
    seats_[0] = header.seats[0];
    seats_[1] = header.seats[1];
    level_ = header.level;
    firstTo_ = header.firstTo;
    raced_ = false;
    chunkTicks_ = kReplayChunkTicks;
    stopping_ = false;
    pruneWanted_ = false;
    writeError_.clear();
    backlog_.clear();
    written_ = 0;
    std::vector<uint8_t> bytes;
    encode_replay_header(header, bytes);
    headerBytes_ = bytes.size();
    stream_ = bytes;
    queue_ = std::move(bytes);
    writer_ = std::thread([this] { write_out(); });
    wake_.notify_one();
    // The old races are pruned once this one holds a race: a session that
    // stays in the title takes no one's place.
    return true;
}

void cReplayRecorder::write_out() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Small chunks come ten a second: the disk is asked to hold them once a second.
    auto synced = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pruneWanted_ || !queue_.empty(); });
        const bool last = stopping_, prune = pruneWanted_;
        pruneWanted_ = false;
        // What the disk refused stays first in line: the file never gets a
        // gap, nor starts without its header, when space comes back.
        if (backlog_.size() + queue_.size() <= kReplayMostBytes)
            backlog_.insert(backlog_.end(), queue_.begin(), queue_.end());
        queue_.clear();
        lock.unlock();
        std::string error;
        if (!backlog_.empty()) {
            const size_t done = write_all(fd_, backlog_.data(), backlog_.size());
            const int why = errno;
            backlog_.erase(backlog_.begin(), backlog_.begin() + long(done));
            written_ += done;
            if (!backlog_.empty())
                error = std::string("cannot write ") + path_ + ": " + std::strerror(why);
            // Onto the disk itself, so a power cut loses no more than a second.
            else if (last || std::chrono::steady_clock::now() - synced >= std::chrono::seconds(1)) {
                synced = std::chrono::steady_clock::now();
                if (::fdatasync(fd_) != 0 && errno != EINVAL)
                    error = std::string("cannot write ") + path_ + ": " + std::strerror(errno);
            }
        }
        if (prune) prune_replays(dirFd_, kReplaysKept);
        lock.lock();
        writeError_ = error;
        if (last && queue_.empty()) return;
    }
}

void cReplayRecorder::send(std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return;
    if (stream_.size() + bytes.size() <= kReplayMostBytes) stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    }
    wake_.notify_one();
    bytes.clear();
}

void cReplayRecorder::tick(const cInput &record, const cGameState &after) {
    if (fd_ < 0) return;
    if (after.title.playing && !raced_) {
        raced_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pruneWanted_ = true;
        }
        wake_.notify_one();
    }
    chunker_.add(replay_bits(record), after.hash());
    if (chunker_.pending() >= chunkTicks_) flush();
}

void cReplayRecorder::flush() {
    if (fd_ < 0) return;
    std::vector<uint8_t> bytes;
    chunker_.chunk(bytes);
    send(bytes);
}

void cReplayRecorder::seats(const uint8_t seats[2], uint8_t level) {
    if (fd_ < 0 || (seats[0] == seats_[0] && seats[1] == seats_[1] && level == level_)) return;
    seats_[0] = seats[0];
    seats_[1] = seats[1];
    level_ = level;
    // The ticks so far went out with the seats before.
    std::vector<uint8_t> bytes;
    // With no ticks pending this adds nothing, and the seats chunk goes out alone.
    chunker_.chunk(bytes);
    encode_replay_seats(seats_, level_, bytes);
    send(bytes);
}

void cReplayRecorder::match_length(uint8_t firstTo) {
    if (fd_ < 0 || firstTo == firstTo_) return;
    firstTo_ = firstTo;
    std::vector<uint8_t> bytes;
    chunker_.chunk(bytes);
    encode_replay_match(firstTo_, bytes);
    send(bytes);
}

std::string cReplayRecorder::keep() {
    if (fd_ < 0 || name_.find(kKeptMark) != std::string::npos) return path_;
    const std::string kept = name_.substr(0, name_.size() - (sizeof kExtension - 1)) + kKeptMark + kExtension;
    // Renaming leaves the open descriptor on the same file, so the writer thread carries on
    // undisturbed. If it fails, the old name and path stay in use.
    if (::renameat(dirFd_, name_.c_str(), dirFd_, kept.c_str()) == 0) {
        path_ = path_.substr(0, path_.size() - name_.size()) + kept;
        name_ = kept;
    }
    raced_ = true;  // kept whatever it holds
    return path_;
}

std::string cReplayRecorder::finish() {
    if (fd_ < 0) return "";
    std::vector<uint8_t> bytes;
    chunker_.chunk(bytes);
    send(bytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    ::close(fd_);
    fd_ = -1;
    // A file that never got its whole header is no replay: it goes, whatever it held.
    const bool headless = written_ < headerBytes_;
    if (!raced_ || headless) ::unlinkat(dirFd_, name_.c_str(), 0);
    if (headless && raced_) writeError_ = "nothing of it is kept, " + writeError_;
    ::close(dirFd_);
    dirFd_ = -1;
    return writeError_;
}
