/*
 * Turns data files into the library's bitmaps, font and samples, and fills a cAssets with them.
 * For each file load_one calls read_asset, then hands the bytes to a maker, which runs the
 * matching check and builds the object from the layout it gives. One reason string travels through
 * all the steps: empty means go on, and the first text put in it ends the load and is reported
 * with the file's name and the working directory.
 */
#include "platform/assets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/asset_checks.h"
#include "platform/startup.h"

namespace {

// A null name skips the size cap, which is how make_picture takes a picture of any size check_bmp
// allows; make_game_picture passes the name on.
BITMAP *make_checked_picture(const std::vector<uint8_t> &file, const char *name, std::string &reason) {
    cBmpLayout layout;
    reason = check_bmp(file, layout);
    if (reason.empty() && name) reason = check_picture_cap(name, layout.width, layout.height);
    if (!reason.empty()) return NULL;
    BITMAP *b = create_bitmap(layout.width, layout.height);
    if (!b) {
        reason = "not enough memory for the picture";
        return NULL;
    }
    const bool direct = bitmap_color_depth(b) == 32;  // the game's depth: no call a pixel
    for (int y = 0; y < layout.height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(b->line[y]);
        for (int x = 0; x < layout.width; x++) {
            const uint32_t c = layout.rgb(file.data(), x, y);
            // rgb gives 0xRRGGBB; makecol32 or makecol then puts the channels in the order the
            // library's pixel format wants.
            const int r = int(c >> 16), g = int(c >> 8 & 255), bl = int(c & 255);
            if (direct) row[x] = uint32_t(makecol32(r, g, bl));
            else putpixel(b, x, y, makecol(r, g, bl));
        }
    }
    return b;
}

}  // namespace

BITMAP *make_picture(const std::vector<uint8_t> &file, std::string &reason) {
    return make_checked_picture(file, nullptr, reason);
}

BITMAP *make_game_picture(const char *name, const std::vector<uint8_t> &file, std::string &reason) {
    return make_checked_picture(file, name, reason);
}

FONT *make_font(const std::vector<uint8_t> &file, std::string &reason) {
    cFontSheet sheet;
    reason = check_pcx_font(file, sheet);
    if (!reason.empty()) return NULL;
    // The grabber reads palette indices: the sheet stays 8-bit, as the library's
    // own font loader keeps it.
    BITMAP *b = create_bitmap_ex(8, sheet.width, sheet.height);
    FONT *f = NULL;
    if (b) {
        // Copied row by row through the line pointers, so nothing is assumed about how the
        // bitmap's rows lie in memory.
        for (int y = 0; y < sheet.height; y++)
            std::memcpy(b->line[y], &sheet.index[size_t(y) * sheet.width], size_t(sheet.width));
        f = grab_font_from_bitmap(b);
        // The sheet is needed only while grabbing and is freed whether or not a font came of it.
        destroy_bitmap(b);
    }
    if (!f) reason = "not enough memory for the font";
    return f;
}

SAMPLE *make_sound(const std::vector<uint8_t> &file, std::string &reason) {
    cWavLayout layout;
    reason = check_wav(file, layout);
    if (!reason.empty()) return NULL;
    SAMPLE *s = create_sample(layout.bits, layout.channels == 2, layout.rate, layout.frames);
    if (!s) {
        reason = "not enough memory for the sound";
        return NULL;
    }
    // Interleaved as in the file; the library holds 16-bit samples unsigned.
    const uint8_t *in = file.data() + layout.dataOffset;
    // A frame holds one value for each channel, so 100 stereo frames are 200 values.
    const size_t values = size_t(layout.frames) * layout.channels;
    if (layout.bits == 8) {
        std::memcpy(s->data, in, values);
    } else {
        uint16_t *out = static_cast<uint16_t *>(s->data);
        // Flipping the top bit moves signed to unsigned: silence, 0, becomes 0x8000 and -32768
        // becomes 0. Building the value from bytes keeps it right on any byte order.
        for (size_t i = 0; i < values; i++) out[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8) ^ 0x8000;
    }
    return s;
}

namespace {

// Names the file and where it was looked for: the game opens its files by bare
// name, so the working directory is the first thing to check.
void report_unloadable(const char *name, const std::string &reason) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, "(unknown: %s)", std::strerror(errno));
    report_fault("cannot load \"%s\" from %s: %s", name, cwd, reason.c_str());
}

// Reads, checks and makes one file; false after saying why it could not.
template <class Thing, class Make>
bool load_one(const char *name, Thing *&slot, Make make) {
    std::string reason;
    // The file's bytes and the decoded pixels are held in vectors, which throw when memory runs
    // out; caught here, that becomes a reason like the others.
    try {
        std::vector<uint8_t> bytes;
        reason = read_asset(name, bytes);
        // A maker that fails gives NULL and sets the reason, so the slot is then NULL and the load
        // counts as failed.
        if (reason.empty()) slot = make(bytes, reason);
    } catch (const std::bad_alloc &) {
        reason = "not enough memory to read it";
    }
    if (!reason.empty()) report_unloadable(name, reason);
    return reason.empty();
}

}  // namespace

// Stops at the first file that fails, so one fault is reported; slots filled before it keep their
// objects and later ones are not touched.
bool load_assets(cAssets &a) {
    struct Picture { const char *name; BITMAP **slot; };
    const Picture pictures[] = {
        {"sHorse.bmp", &a.horse}, {"sHorse2.bmp", &a.horse2}, {"sStar.bmp", &a.star},
        {"sKiwi.bmp", &a.kiwi},   {"sLogo.bmp", &a.logo},
    };
    for (const Picture &p : pictures)
        if (!load_one(p.name, *p.slot, [&p](const std::vector<uint8_t> &bytes, std::string &reason) {
                // The name goes along so that the picture is held to its own cap.
                return make_game_picture(p.name, bytes, reason);
            }))
            return false;
    if (!load_one("sFont.pcx", a.font, make_font)) return false;
    struct Sound { const char *name; SAMPLE **slot; };
    const Sound sounds[] = {
        {"sndIntro.wav", &a.intro}, {"sndTitleMusic.wav", &a.titleMusic},
        {"sndKiwi.wav", &a.kiwiSound}, {"sndWin.wav", &a.winSound},
    };
    for (const Sound &s : sounds)
        if (!load_one(s.name, *s.slot, make_sound)) return false;
    return true;
}
