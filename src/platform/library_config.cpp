#include "platform/library_config.h"

#include <allegro.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/asset_checks.h"
#include "platform/sound_server.h"
#include "platform/text_file_check.h"

namespace {

bool is_there(const std::string &file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string program_folder(const char *argv0, const char *path, const char *running) {
    char exe[4096];
    const ssize_t n = readlink(running, exe, sizeof exe - 1);
    if (n > 0) {
        const std::string name(exe, size_t(n));
        return name.substr(0, name.rfind('/') + 1);
    }
    const std::string name = argv0 ? argv0 : "";
    if (name.find('/') != std::string::npos) return name.substr(0, name.rfind('/') + 1);
    for (const char *p = path; p && *p;) {
        const char *end = std::strchr(p, ':');
        std::string folder(p, end ? size_t(end - p) : std::strlen(p));
        folder += '/';
        if (is_there(folder + name)) return folder;
        if (!end) break;
        p = end + 1;
    }
    return "";
}

namespace {

// What the library reads from now on: the checked bytes themselves, in a file
// of their own that only this process holds, so that the file on disk cannot
// change between the check and the parse.
void hand_to_library(const std::string &text, const std::string &original) {
    const int fd = memfd_create("allegro.cfg", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size())) {
        const std::string name = "/proc/self/fd/" + std::to_string(fd);
        set_config_file(name.c_str());  // the descriptor stays open: the library reads it again while it starts
        return;
    }
    if (fd >= 0) close(fd);
    set_config_file(original.c_str());
}

bool parse_setting(const char *text, long &value) {
    if (!text) return false;
    char *end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

std::vector<std::string> library_config_places(const std::string &programFolder, const char *allegroDir,
                                               const char *home) {
    std::vector<std::string> places{programFolder + "allegro.cfg"};
    if (allegroDir) places.push_back(std::string(allegroDir) + "/allegro.cfg");
    if (home) {
        places.push_back(std::string(home) + "/allegro.cfg");
        places.push_back(std::string(home) + "/.allegrorc");
    }
    places.push_back("/etc/allegro.cfg");
    places.push_back("/etc/allegrorc");
    return places;
}

void prepare_library_config(const char *argv0) {
    for (const std::string &place :
         library_config_places(program_folder(argv0, std::getenv("PATH")), std::getenv("ALLEGRO"),
                               std::getenv("HOME"))) {
        if (!is_there(place)) continue;
        std::string text, problem;
        if (read_text_file(place, cTextLimits(), text, problem) == cTextFile::ok) {
            hand_to_library(text, place);
            return;
        }
        std::fprintf(stderr, "kiwi-derby: ignoring the library's settings file \"%s\": it %s\n", place.c_str(),
                     problem.empty() ? "is gone" : problem.c_str());
        break;
    }
    // Nothing to read: an empty file, so that the library looks no further.
    set_config_file("/dev/null");
}

std::string check_x_authority(const char *xauthority, const char *home) {
    std::string file;
    if (xauthority && *xauthority)
        file = xauthority;
    else if (home && *home)
        file = std::string(home) + "/.Xauthority";
    else
        return "";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return "";  // none: Xlib connects without a key
    // A real one holds a few keys of some hundred bytes.
    constexpr off_t kMostBytes = 1 << 20;
    const char *what = not_a_file(st.st_mode);
    char why[600];
    if (what)
        std::snprintf(why, sizeof why, "the X authority file \"%s\" is %s, not a regular file", file.c_str(), what);
    else if (st.st_size > kMostBytes)
        std::snprintf(why, sizeof why, "the X authority file \"%s\" is %lld bytes, more than the %lld it may be",
                      file.c_str(), (long long)st.st_size, (long long)kMostBytes);
    else
        return "";
    return std::string(why) + (xauthority && *xauthority ? " (set by XAUTHORITY)" : "");
}

std::string check_sound_buffer(const char *fragsize, const char *numfrags) {
    long frames = 0, frags = 0;
    char why[200];
    if (fragsize && (!parse_setting(fragsize, frames) || frames < kMinFragFrames || frames > kMaxFragFrames)) {
        std::snprintf(why, sizeof why, "[sound] alsa_fragsize = %.40s is not %d to %d frames", fragsize,
                      kMinFragFrames, kMaxFragFrames);
        return why;
    }
    if (numfrags && (!parse_setting(numfrags, frags) || frags < kMinFrags || frags > kMaxFrags)) {
        std::snprintf(why, sizeof why, "[sound] alsa_numfrags = %.40s is not %d to %d fragments", numfrags,
                      kMinFrags, kMaxFrags);
        return why;
    }
    return "";
}

// The library's ALSA driver asks by default for 5 periods of 1024 frames, 116 ms
// between a kiwi's touch and its sound. Its mixer adds one period each time
// it is called and finds room for one: every 3 ms on the game's mixer thread
// (platform/sound_thread.h), or every 10 ms or a little more on the library's
// background thread where the game has no thread of its own, so a period must
// last longer than that: 2 periods of 544 frames (12.3 ms each at 44.1 kHz,
// 24.7 ms in all; 544 frames are a whole number of 128-byte blocks, which
// sound cards' period sizes come in); PipeWire's plugin takes them as well
// (no underrun in a loaded minute). Through PulseAudio's plugin periods that
// short run dry thousands of times a minute and chop the sound; 2 of 1024
// frames (23 ms each) do not. A player's own sane allegro.cfg settings win.
void choose_sound_buffer() {
    const char *fragsize = get_config_string("sound", "alsa_fragsize", nullptr);
    const char *numfrags = get_config_string("sound", "alsa_numfrags", nullptr);
    const std::string problem = check_sound_buffer(fragsize, numfrags);
    if (problem.empty() && (fragsize || numfrags)) return;
    if (!problem.empty())
        std::fprintf(stderr, "kiwi-derby: %s: using the game's own sound buffer\n", problem.c_str());
    static const char card[] = "[sound]\nalsa_fragsize = 544\nalsa_numfrags = 2\n";
    static const char pulse[] = "[sound]\nalsa_fragsize = 1024\nalsa_numfrags = 2\n";
    if (alsa_goes_to_pulseaudio())
        override_config_data(pulse, sizeof pulse - 1);
    else
        override_config_data(card, sizeof card - 1);
}

void end_sound_buffer_choice() { override_config_file(NULL); }
