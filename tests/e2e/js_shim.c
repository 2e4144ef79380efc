/* Preloaded into the game by the pad tests: a FIFO stands in for a gamepad's
 * /dev/input/jsN, and this answers the joystick driver's questions about it
 * (version, axes, buttons, name) the way the kernel does for a pad with
 * KIWI_PAD_AXES axes (8) and KIWI_PAD_BUTTONS buttons (12). Every other call
 * goes on to the real ioctl. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

static int from_env(const char *name, int otherwise) {
    const char *v = getenv(name);
    return v && *v ? atoi(v) : otherwise;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        if (request == JSIOCGVERSION) {
            *(unsigned int *)arg = JS_VERSION;
            return 0;
        }
        if (request == JSIOCGAXES) {
            *(unsigned char *)arg = (unsigned char)from_env("KIWI_PAD_AXES", 8);
            return 0;
        }
        if (request == JSIOCGBUTTONS) {
            *(unsigned char *)arg = (unsigned char)from_env("KIWI_PAD_BUTTONS", 12);
            return 0;
        }
        if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == 0x13) { /* JSIOCGNAME(len) */
            const char name[] = "Kiwi Derby test pad";
            size_t len = _IOC_SIZE(request);
            if (len > sizeof name) len = sizeof name;
            memcpy(arg, name, len);
            return (int)len;
        }
    }
    static int (*real_ioctl)(int, unsigned long, ...);
    if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real_ioctl(fd, request, arg);
}
