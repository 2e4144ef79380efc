// The playfield kept in shape on screens of other shapes, and the volumes
// applied to the samples' data.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "frame/shape.h"
#include "platform/sound_volume.h"

namespace {

TEST(KeepShape, LargestCentredBoxOfThePlayfieldsShape) {
    struct Case {
        int w, h;
        cBox box;
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},    // 16:9 itself: no bars
        {1280, 1024, {0, 152, 1280, 720}},   // 5:4: bars top and bottom
        {1920, 1200, {0, 60, 1920, 1080}},   // 16:10
        {2560, 1080, {320, 0, 1920, 1080}},  // 21:9: bars at the sides
        {1366, 768, {0, 0, 1366, 768}},      // nearly 16:9: a part of a row short, no bars
        {1, 1, {0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        const cBox b = keep_shape_box(c.w, c.h);
        EXPECT_EQ(b.x, c.box.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.y, c.box.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.w, c.box.w) << c.w << "x" << c.h;
        EXPECT_EQ(b.h, c.box.h) << c.w << "x" << c.h;
    }
}

TEST(KeepShape, PicturePlacedOnceWithBlackBars) {
    BITMAP *screenLike = create_bitmap(1280, 1024);
    clear_to_color(screenLike, makecol(90, 60, 30));
    cPictureArea area;
    ASSERT_TRUE(place_picture(area, screenLike, 1280, 1024, true));
    EXPECT_NE(area.dest, screenLike);
    EXPECT_EQ(area.dest->w, 1280);
    EXPECT_EQ(area.dest->h, 720);
    EXPECT_EQ(getpixel(screenLike, 5, 5), makecol(0, 0, 0));
    EXPECT_EQ(getpixel(screenLike, 1279, 1023), makecol(0, 0, 0));
    // The same place again: nothing to do, nothing cleared.
    putpixel(area.dest, 0, 0, makecol(255, 255, 255));
    EXPECT_FALSE(place_picture(area, screenLike, 1280, 1024, true));
    EXPECT_EQ(getpixel(screenLike, 0, 152), makecol(255, 255, 255));
    // Stretched: the whole screen.
    ASSERT_TRUE(place_picture(area, screenLike, 1280, 1024, false));
    EXPECT_EQ(area.dest, screenLike);
    EXPECT_EQ(area.box.h, 1024);
    destroy_bitmap(screenLike);
}

TEST(Volume, GainsFromSilentToTheFileAsMade) {
    EXPECT_EQ(volume_gain(0), 0.0);
    EXPECT_EQ(volume_gain(10), 1.0);
    EXPECT_NEAR(volume_gain(9), 0.708, 0.001);  // 3 dB a step
    for (int v = 1; v <= 10; v++) EXPECT_GT(volume_gain(v), volume_gain(v - 1));
    EXPECT_EQ(volume_gain(-3), 0.0);
    EXPECT_EQ(volume_gain(99), 1.0);
}

TEST(Volume, SampleDataScaledFromItsLoadedCopy) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        SAMPLE *s = create_sample(bits, 1, 44100, 4);  // stereo: 8 values
        const int mid = bits == 16 ? 32768 : 128, top = bits == 16 ? 65535 : 255;
        const int loaded[8] = {mid, top, 0, mid + 100, mid - 100, mid + 1, mid - 1, top};
        auto value = [&](int i) {
            return bits == 16 ? int(static_cast<uint16_t *>(s->data)[i]) : int(static_cast<uint8_t *>(s->data)[i]);
        };
        for (int i = 0; i < 8; i++) {
            if (bits == 16)
                static_cast<uint16_t *>(s->data)[i] = uint16_t(loaded[i]);
            else
                static_cast<uint8_t *>(s->data)[i] = uint8_t(loaded[i]);
        }
        set_sample_gain(s, 0.5);
        EXPECT_EQ(value(0), mid);
        EXPECT_NEAR(value(1), mid + (top - mid) / 2, 1);
        EXPECT_NEAR(value(2), mid / 2, 1);
        EXPECT_EQ(value(3), mid + 50);
        // Each change starts from the loaded data, not from the last scaling.
        set_sample_gain(s, 0.0);
        for (int i = 0; i < 8; i++) EXPECT_EQ(value(i), mid) << i;
        set_sample_gain(s, 1.0);
        for (int i = 0; i < 8; i++) EXPECT_EQ(value(i), loaded[i]) << i;
        destroy_sample(s);
    }
}

}  // namespace
