/*
 * Reads a small file through one descriptor and passes its bytes on only when they are plain text.
 * Type and size are tested on what was actually opened, then the bytes are read into memory and
 * walked once, one UTF-8 sequence at a time, with line number and line start tracked for the
 * messages. A refusal leaves the reason in problem and the text empty.
 */
#include "platform/text_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at p (at most n bytes there), or 0:
// overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t utf8_length(const unsigned char *p, size_t n) {
    const unsigned char c = p[0];
    size_t len;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return 1;
    // Lead bytes 0xc0 and 0xc1 could only begin overlong forms, and those from 0xf5 up only code
    // points past the last one, so they fall through to 0. Stray continuation bytes do too.
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2, min = 0x80, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3, min = 0x800, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    // The bytes e2 82 ac give 0x20ac, which passes. e0 80 80 gives 0, below the 0x800 that three
    // bytes must reach; ed a0 80 gives 0xd800, a surrogate; f4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

std::string byte_problem(const char *what, unsigned char byte, size_t line) {
    char text[80];
    std::snprintf(text, sizeof text, "%s 0x%02x on line %zu", what, byte, line);
    return text;
}

}  // namespace

bool text_is_plain(const char *data, size_t size, const cTextLimits &limits, std::string &problem) {
    if (size > limits.maxBytes) {
        problem = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return false;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c == '\n') {
            line++;
            lineStart = ++i;
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\r') {
            problem = byte_problem("a control byte", c, line);
            return false;
        }
        if (c == 0x7f) {
            problem = byte_problem("a control byte", c, line);
            return false;
        }
        const size_t len = utf8_length(p + i, size - i);
        if (len == 0) {
            problem = byte_problem("a byte that is not UTF-8 text,", c, line);
            return false;
        }
        i += len;
        // Tested after the step, so a line of exactly maxLine bytes passes and one more byte
        // refuses it. The line feed never gets here, but a CR is counted.
        if (i - lineStart > limits.maxLine) {
            problem = "line " + std::to_string(line) + " is longer than " + std::to_string(limits.maxLine) + " bytes";
            return false;
        }
    }
    return true;
}

cTextFile read_text_file(const std::string &path, const cTextLimits &limits, std::string &text,
                         std::string &problem) {
    text.clear();
    problem.clear();
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // not following a link's last part into something else is left to the
    // regular-file test on what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return cTextFile::missing;  // no such file there
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return cTextFile::refused;
    }
    struct stat st;
    // Asked of the descriptor, not the path: a file swapped in under the same name after the open
    // changes nothing.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        problem = "is not a regular file";
        return cTextFile::refused;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
        close(fd);
        problem = "is larger than " + std::to_string(limits.maxBytes) + " bytes";
        return cTextFile::refused;
    }
    // Read one byte past the limit, in case the file grew since fstat.
    text.resize(limits.maxBytes + 1);
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The reason is taken before close, which may set errno itself.
            problem = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            text.clear();
            return cTextFile::refused;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    std::string why;
    // A file that grew to fill the extra byte is refused here, since its size is then maxBytes +
    // 1.
    if (!text_is_plain(text.data(), text.size(), limits, why)) {
        problem = "is not plain text: " + why;
        text.clear();
        return cTextFile::refused;
    }
    return cTextFile::ok;
}
