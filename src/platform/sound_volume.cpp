#include "platform/sound_volume.h"

#include <allegro/platform/aintunix.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/settings.h"

namespace {

// The data of each sample as loaded, by sample; a sample made anew where an
// old one was (its data elsewhere, or of another size) is taken anew.
struct cLoaded {
    const void *data;
    std::vector<uint8_t> bytes;
};
std::map<const SAMPLE *, cLoaded> &originals() {
    static std::map<const SAMPLE *, cLoaded> kept;
    return kept;
}

size_t data_bytes(const SAMPLE *s) { return size_t(s->len) * (s->stereo ? 2 : 1) * (s->bits == 16 ? 2 : 1); }

// The library's mixer reads sample data on a thread of its own (or the
// game's, platform/sound_thread.h): held off as the library holds it off itself.
struct MixerHeldOff {
    MixerHeldOff() {
        if (_unix_bg_man) _unix_bg_man->disable_interrupts();
    }
    ~MixerHeldOff() {
        if (_unix_bg_man) _unix_bg_man->enable_interrupts();
    }
};

}  // namespace

double volume_gain(int level) {
    if (level <= 0) return 0.0;
    if (level >= kVolumeMax) return 1.0;
    return std::pow(10.0, -3.0 * (kVolumeMax - level) / 20.0);
}

void set_sample_gain(SAMPLE *sample, double gain) {
    if (!sample || !sample->data) return;
    const size_t bytes = data_bytes(sample);
    cLoaded &loaded = originals()[sample];
    if (loaded.data != sample->data || loaded.bytes.size() != bytes) {
        const uint8_t *d = static_cast<const uint8_t *>(sample->data);
        loaded = {sample->data, std::vector<uint8_t>(d, d + bytes)};
    }
    const std::vector<uint8_t> &from = loaded.bytes;
    MixerHeldOff held;
    if (gain == 1.0) {
        std::memcpy(sample->data, from.data(), bytes);
        return;
    }
    // The library's samples are unsigned: silence is the middle value.
    if (sample->bits == 16) {
        uint16_t *to = static_cast<uint16_t *>(sample->data);
        const uint16_t *src = reinterpret_cast<const uint16_t *>(from.data());
        for (size_t i = 0; i < bytes / 2; i++) to[i] = uint16_t(std::lround((src[i] - 32768.0) * gain) + 32768);
    } else {
        uint8_t *to = static_cast<uint8_t *>(sample->data);
        for (size_t i = 0; i < bytes; i++) to[i] = uint8_t(std::lround((from[i] - 128.0) * gain) + 128);
    }
}
