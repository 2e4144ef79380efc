/*
 * Runs one hash through ten files in turn, mixing in each one's name, then its bytes in chunks,
 * then its length, so the result depends on the order of the list as well as on the contents.
 */
#include "platform/asset_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool hash_asset_files(uint64_t &hash, std::string &error) {
    static const char *const names[] = {
        "sHorse.bmp",   "sHorse2.bmp",       "sStar.bmp",    "sKiwi.bmp",  "sLogo.bmp",
        "sFont.pcx",    "sndIntro.wav",      "sndTitleMusic.wav", "sndKiwi.wav", "sndWin.wav",
    };
    // FNV-1a, the length and name of each file mixed in so no two sets of
    // bytes run together into the same stream.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (const char *name : names) {
        FILE *f = std::fopen(name, "rb");
        if (!f) {
            error = std::string("cannot read \"") + name + "\": " + std::strerror(errno);
            return false;
        }
        for (const char *c = name; *c; c++) mix(static_cast<unsigned char>(*c));
        unsigned char chunk[65536];
        size_t n, total = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            for (size_t i = 0; i < n; i++) mix(chunk[i]);
            total += n;
        }
        std::fclose(f);
        for (int i = 0; i < 8; i++) mix(static_cast<unsigned char>(total >> (8 * i)));
    }
    // Set only once all the files are read: on a failure the caller's hash keeps its old value and
    // error names the file.
    hash = h;
    return true;
}
