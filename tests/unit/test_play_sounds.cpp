// What a tick asked for reaches the sound card in its order, each sample at
// full volume, centred, at its own pitch; only the title music loops.
#include <allegro.h>
#include <gtest/gtest.h>

#include "app/play_sounds.h"
#include "sound_spy.h"

namespace {

TEST(PlayTickSounds, EachSoundItsSampleInOrderOnlyTheMusicLooped) {
    SAMPLE *music = create_sample(8, 0, 22050, 8), *kiwi = create_sample(8, 0, 11025, 8),
           *win = create_sample(16, 1, 44100, 8);
    cTickSounds tick;
    for (cSound s : {cSound::TitleMusic, cSound::Kiwi, cSound::Kiwi, cSound::Win}) tick.add(s);
    played_samples().clear();
    play_tick_sounds(tick, {music, kiwi, win});
    const struct {
        SAMPLE *sample;
        int loop;
    } want[] = {{music, 1}, {kiwi, 0}, {kiwi, 0}, {win, 0}};
    ASSERT_EQ(played_samples().size(), 4u);
    for (int i = 0; i < 4; i++) {
        const PlayedSample &p = played_samples()[size_t(i)];
        EXPECT_EQ(p.sample, want[i].sample) << i;
        EXPECT_EQ(p.loop, want[i].loop) << i;
        EXPECT_EQ(p.vol, 1024) << i;
        EXPECT_EQ(p.pan, 128) << i;
        EXPECT_EQ(p.freq, want[i].sample->freq) << i;
    }
    played_samples().clear();
    play_tick_sounds(cTickSounds(), {music, kiwi, win});
    EXPECT_TRUE(played_samples().empty()) << "a quiet tick plays nothing";
    for (SAMPLE *s : {music, kiwi, win}) destroy_sample(s);
}

}  // namespace
