// The present on a real X server: frames sent to the library's X11 screen,
// changes only and in quick succession as the loop sends them, read back from
// the server and compared pixel for pixel with the library's stretch of the
// whole frame.
//
//   present_screen_test WIDTH HEIGHT shm|no-shm
// starts its own Xvfb of that size, with or without the MIT-SHM extension (a
// server without it is what a remote display looks like to the game).
#include <gtest/gtest.h>
// After gtest: Xlib's None and Bool macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <allegro.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/damage.h"
#include "frame/present.h"
#include "platform/present_x11.h"
#include "platform/startup.h"
#include "../support/noise.h"

namespace {

int width, height;
bool withShm;
Display *reader;  // the test's own connection, as any screenshot tool has

// Any colour but the mask colour: the game's playfield never holds it.
uint32_t colour(Noise &n) {
    const uint32_t c = n.next() & 0xFFFFFF;
    return c == (MASK_COLOR_32 & 0xFFFFFF) ? 0 : c;
}

uint32_t *row(BITMAP *b, int y) { return reinterpret_cast<uint32_t *>(b->line[y]); }

// What the X server shows, against the library's stretch of the whole frame.
::testing::AssertionResult screen_shows(BITMAP *frame) {
    present_x11::wait_until_shown(screen);
    BITMAP *want = create_bitmap(width, height);
    stretch_sprite(want, frame, 0, 0, width, height);
    XImage *img = XGetImage(reader, DefaultRootWindow(reader), 0, 0, unsigned(width), unsigned(height), AllPlanes,
                            ZPixmap);
    if (!img) return ::testing::AssertionFailure() << "cannot read the screen back";
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int y = 0; y < height && result; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t got = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF, w = row(want, y)[x] & 0xFFFFFF;
            if (got != w) {
                result = ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): want "
                                                       << std::hex << w << ", the server shows " << got;
                break;
            }
        }
    XDestroyImage(img);
    destroy_bitmap(want);
    return result;
}

// The frame after `frame`: new colours in some areas, marked in the damage;
// the buffer gets them there and is black elsewhere, as the loop leaves it.
void next_frame(BITMAP *frame, BITMAP *buffer, Damage &damage, Noise &n, int areas) {
    damage.clear();
    for (int i = 0; i < areas; i++) {
        const int x = int(n.next() % 2000) - 40, y = int(n.next() % 1120) - 20;
        const int w = i % 40 == 0 ? int(n.next() % 1920) : int(n.next() % 40) + 1;
        const int h = i % 40 == 0 ? int(n.next() % 60) + 1 : int(n.next() % 40) + 1;
        damage.mark(x, y, w, h);
        for (int yy = std::max(y, 0); yy < std::min(y + h, 1080); yy++)
            for (int xx = std::max(x, 0); xx < std::min(x + w, 1920); xx++) row(frame, yy)[xx] = colour(n);
    }
    clear_bitmap(buffer);
    for (int y = 0; y < 1080; y++)
        damage.spans(y, [&](int a, int b) {
            for (int x = a; x < b; x++) row(buffer, y)[x] = row(frame, y)[x];
        });
}

TEST(PresentOnScreen, TakesTheWayTheServerOffers) {
    ASSERT_TRUE(present_x11::screen_of(screen)) << "the game's screen is not written straight";
    EXPECT_EQ(present_x11::uses_shared_memory(*present_x11::screen_of(screen)), withShm);
}

// A whole frame, then runs of changes presented back to back as the loop does
// (some of them band by band), the server read back between runs.
TEST(PresentOnScreen, ServerShowsTheWholeFrameAfterChanges) {
    BITMAP *frame = create_bitmap(1920, 1080), *buffer = create_bitmap(1920, 1080);
    Noise n{0x2545F491u};
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++) row(frame, y)[x] = colour(n);
    blit(frame, buffer, 0, 0, 0, 0, 1920, 1080);
    present_frame(screen, buffer, width, height);
    EXPECT_TRUE(screen_shows(frame)) << "the first, whole frame";

    Damage damage;
    damage.reset(1920, 1080);
    const int band = present_band_rows(screen, buffer, width, height);
    for (int run = 0; run < 3 && !HasFailure(); run++) {
        for (int f = 0; f < 8; f++) {
            next_frame(frame, buffer, damage, n, run == 2 ? 4 : 300);
            for (int y = 0; y < 1080; y += band) present_changes(screen, buffer, width, height, damage, y, y + band);
        }
        EXPECT_TRUE(screen_shows(frame)) << "after run " << run;
    }
    destroy_bitmap(frame);
    destroy_bitmap(buffer);
}

pid_t start_xvfb(const std::string &size, bool shm) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The server goes when the test has gone: the library and the present
        // close their connections at exit, and a server gone before would end
        // the test with the game's lost-display message.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]), screenSpec = size + "x24";
        std::vector<const char *> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screenSpec.c_str(),
                                          "-nolisten", "tcp"};
        if (!shm) args.insert(args.end(), {"-extension", "MIT-SHM"});
        args.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        execvp("Xvfb", const_cast<char *const *>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    ssize_t got = 0;
    for (ssize_t r; got < ssize_t(sizeof number - 1) && (r = read(fds[0], number + got, 1)) > 0 && number[got] != '\n';)
        got += r;
    close(fds[0]);
    if (got <= 0) return -1;
    number[got] = 0;
    setenv("DISPLAY", (":" + std::string(number)).c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 4 || std::sscanf(argv[1], "%d", &width) != 1 || std::sscanf(argv[2], "%d", &height) != 1) {
        std::fprintf(stderr, "usage: present_screen_test WIDTH HEIGHT shm|no-shm\n");
        return 2;
    }
    withShm = std::string(argv[3]) == "shm";
    const pid_t xvfb = start_xvfb(std::string(argv[1]) + "x" + argv[2], withShm);
    if (xvfb < 0) {
        std::fprintf(stderr, "present_screen_test: Xvfb did not start (is it installed?)\n");
        return 1;
    }
    int status = 1;
    int w = 0, h = 0;
    reader = XOpenDisplay(nullptr);
    if (reader && start_library() && start_display(w, h) && w == width && h == height) {
        status = RUN_ALL_TESTS();
    } else {
        std::fprintf(stderr, "present_screen_test: no %dx%d display (got %dx%d)\n", width, height, w, h);
    }
    return status;
}
