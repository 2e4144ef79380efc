#pragma once
// What the game checks in each data file before it makes anything of it. The
// library's own loaders trust their input (the BMP run-length decoder writes
// past its rows, the font grabber crashes on a sheet with no grid, the mixer on
// an absurd sample rate), so the files are read and taken apart here, with every
// size checked, and only what passes is handed on. Nothing here needs the
// library or a display.
//
// Every check takes the whole file and gives the empty string when the file can
// be used, otherwise the reason in words for the player.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Either side of a picture or of the font sheet, in pixels.
constexpr int kMaxSide = 16384;
// Pixels of one picture or sheet: 64 MB in 32-bit colour, far more than any shown.
constexpr uint64_t kMaxPixels = uint64_t(4096) * 4096;
// A few MB more than the biggest file shipped (the logo, 2.4 MB).
constexpr uint64_t kMaxFileBytes = uint64_t(8) << 20;

// The biggest each picture may be, near what a frame can draw in its time
// (bench/bench_pictures.cpp measures a race frame against the shipped
// pictures): the horses are drawn twice a frame, the kiwi turned for each of
// the kiwis in the air, the star made once at each size a star is drawn at (4
// to 31), the logo where it stands on the playfield.
constexpr int kMaxHorseSide = 512, kMaxKiwiSide = 320, kMaxStarSide = 256;
constexpr int kMaxLogoWidth = 1920, kMaxLogoHeight = 1080;  // the playfield's size, as a glyph's too
// Gives "" when a picture of this size may be used as the named file, else the
// reason, naming the cap.
std::string check_picture_cap(const char *name, int width, int height);

// Reads the named file whole into bytes: opened without blocking, refused at once
// when it is not a regular file (a FIFO would block, a device never ends) or is
// bigger than kMaxFileBytes. Gives the reason when it cannot.
std::string read_asset(const char *name, std::vector<uint8_t> &bytes);

// What a file of this mode is when it is not a regular file ("a directory",
// "a FIFO (named pipe)", ...); NULL for a regular file.
const char *not_a_file(mode_t mode);

// A BMP picture: any header the common editors write (12, 40, 52, 56, 64, 108
// or 124 bytes), bottom-up or top-down rows, 1, 4, 8, 16, 24 or 32 bits a
// pixel, uncompressed or with colour masks, or run-length coded (RLE8, RLE4)
// with every run checked against the picture.
struct cBmpLayout {
    int width = 0, height = 0;
    int bits = 0;
    bool topDown = false;
    uint64_t offset = 0, stride = 0;
    uint32_t masks[3] = {};           // red, green, blue, for 16 and 32 bits
    int shifts[3] = {}, widths[3] = {};  // where each mask's bits are
    std::vector<uint32_t> palette;    // 0xRRGGBB, for 1 to 8 bits
    std::vector<uint8_t> indices;     // run-length coded pictures, decoded: width * height, top row first

    // The colour at (x, y), y counted from the top, as 0xRRGGBB. Only for a
    // file that passed check_bmp, and (x, y) inside the picture.
    uint32_t rgb(const uint8_t *file, int x, int y) const;
};
std::string check_bmp(const std::vector<uint8_t> &file, cBmpLayout &layout);

// The font sheet: an 8-bit paletted PCX whose palette index 255 frames a grid
// of glyph cells, read in order from space on; every printable character needs
// its cell, and no cell may be bigger than the playfield (a prompt drawn from
// bigger ones would overflow the library's bitmap size).
constexpr int kFontCells = 95;  // ' ' to '~'
struct cFontSheet {
    int width = 0, height = 0;
    std::vector<uint8_t> index;  // width * height palette indices, row by row
    int cells = 0;
};
std::string check_pcx_font(const std::vector<uint8_t> &file, cFontSheet &sheet);

// The cells of the sheet, found the way the library's font grabber finds them:
// a cell's top-left is where (x, y), (x+1, y) and (x, y+1) are 255 and (x+1, y+1)
// is not. Gives their number and the biggest width and height seen.
int count_glyph_cells(const cFontSheet &sheet, int &maxWidth, int &maxHeight);

// A WAV sound: PCM, 1 or 2 channels, 8 or 16 bits, a rate the mixer can take,
// and a data chunk that is all there.
constexpr int kMinSampleRate = 8000, kMaxSampleRate = 96000;
struct cWavLayout {
    int channels = 0, bits = 0, rate = 0;
    uint64_t dataOffset = 0;
    int frames = 0;
};
std::string check_wav(const std::vector<uint8_t> &file, cWavLayout &layout);
