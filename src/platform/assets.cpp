#include "platform/assets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/stat.h>

#include "frame/frame.h"
#include "platform/startup.h"

namespace {

// Names the file and where it was looked for: the game opens its files by bare
// name, so the working directory is the first thing to check.
void report_unloadable(const char *name, const char *kind) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, "(unknown: %s)", std::strerror(errno));
    struct stat st;
    if (stat(name, &st) != 0)
        report_fault("cannot load \"%s\" from %s: %s", name, cwd, std::strerror(errno));
    else if (st.st_size == 0)
        report_fault("cannot load \"%s\" from %s: the file is empty", name, cwd);
    else
        report_fault("cannot load \"%s\" from %s: not a readable %s (damaged or truncated?)", name,
                     cwd, kind);
}

// The library's picture and font loaders read what they can of a cut-off file
// and hand back a picture with the rest made up; a file shorter than its own
// header says is refused here instead. (A cut-off WAV the library refuses itself.)
bool read_file(const char *name, std::vector<unsigned char> &bytes) {
    FILE *f = std::fopen(name, "rb");
    if (!f) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

bool complete_bmp(const char *name) {
    std::vector<unsigned char> b;
    if (!read_file(name, b) || b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    uint64_t offset = le32(&b[10]);
    int32_t width = int32_t(le32(&b[18])), height = int32_t(le32(&b[22]));
    uint32_t bits = le16(&b[28]), compression = le32(&b[30]);
    if (width <= 0 || height == 0 || bits == 0) return false;
    if (compression != 0) return offset < b.size();  // packed rows: no fixed size to check
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    return offset + stride * rows <= b.size();
}

bool complete_pcx(const char *name) {
    std::vector<unsigned char> b;
    if (!read_file(name, b) || b.size() < 128 || b[0] != 10) return false;
    uint64_t width = le16(&b[8]) - le16(&b[4]) + 1, height = le16(&b[10]) - le16(&b[6]) + 1;
    uint64_t bytesPerLine = le16(&b[66]), planes = b[65];
    if (width == 0 || height == 0 || bytesPerLine < width * b[3] / 8) return false;
    // Run the run-length coding to its end: every row must be there.
    uint64_t need = bytesPerLine * planes * height, got = 0;
    size_t i = 128;
    while (got < need) {
        if (i >= b.size()) return false;
        unsigned char c = b[i++];
        if (c >= 0xC0) {
            if (i >= b.size()) return false;
            i++;
            got += c & 0x3F;
        } else {
            got++;
        }
    }
    // An 8-bit single-plane picture ends with its palette.
    if (b[3] == 8 && planes == 1) return b.size() - i >= 769 && b[b.size() - 769] == 12;
    return true;
}

}  // namespace

bool load_assets(cAssets &a) {
    struct Picture { const char *name; BITMAP **slot; };
    const Picture pictures[] = {
        {"sHorse.bmp", &a.horse}, {"sHorse2.bmp", &a.horse2}, {"sStar.bmp", &a.star},
        {"sKiwi.bmp", &a.kiwi},   {"sLogo.bmp", &a.logo},
    };
    for (const Picture &p : pictures) {
        *p.slot = complete_bmp(p.name) ? load_bitmap(p.name, NULL) : NULL;
        if (!*p.slot) {
            report_unloadable(p.name, "BMP picture");
            return false;
        }
    }
    a.font = complete_pcx("sFont.pcx") ? load_font("sFont.pcx", NULL, NULL) : NULL;
    if (!a.font) {
        report_unloadable("sFont.pcx", "PCX font");
        return false;
    }
    a.prompt = make_prompt(a.font);
    if (!a.prompt || !a.starSizes.make(a.star)) {
        report_fault("not enough memory for the title's prompt and the stars");
        return false;
    }
    struct Sound { const char *name; SAMPLE **slot; };
    const Sound sounds[] = {
        {"sndIntro.wav", &a.intro}, {"sndTitleMusic.wav", &a.titleMusic},
        {"sndKiwi.wav", &a.kiwiSound}, {"sndWin.wav", &a.winSound},
    };
    for (const Sound &s : sounds) {
        *s.slot = load_sample(s.name);
        if (!*s.slot || (*s.slot)->len == 0) {
            report_unloadable(s.name, "WAV sound");
            return false;
        }
    }
    return true;
}
