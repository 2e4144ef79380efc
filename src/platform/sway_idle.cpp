#include "platform/sway_idle.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The IPC message that runs one command: what the socket is sent.
std::string command_message(const std::string &command) {
    // "i3-ipc", the payload's length and the message's type (0: run a
    // command), both in the machine's own byte order, then the payload.
    std::string message = "i3-ipc";
    const uint32_t header[2] = {uint32_t(command.size()), 0};
    message.append(reinterpret_cast<const char *>(header), sizeof header);
    message += command;
    return message;
}

bool wanted = false;
int answer_fd = -1;  // the last command's connection, its answer unread: nobody waits for it

void forget_answer() {
    if (answer_fd >= 0) close(answer_fd);
    answer_fd = -1;
}

// One command on sway's socket, never waiting: a sway that is busy or gone
// costs the game nothing.
void run_command(const std::string &command) {
    const char *path = std::getenv("SWAYSOCK");
    if (!path || !*path) return;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    forget_answer();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    const std::string message = command_message(command);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        send(fd, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size())) {
        close(fd);
        return;
    }
    answer_fd = fd;
}

}  // namespace

void sway_inhibit_idle(bool hold) {
    if (hold == wanted) return;
    wanted = hold;
    char command[64];
    std::snprintf(command, sizeof command, "[pid=%d] inhibit_idle %s", int(getpid()), hold ? "visible" : "none");
    run_command(command);
}
