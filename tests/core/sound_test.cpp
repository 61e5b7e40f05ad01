// The sound device's stream: silence, and a beep that is a square wave of its length
// and then silence again.
#include <gtest/gtest.h>

#include <vector>

#include "core/sound.h"

TEST(Sound, SilenceThenABeepOfItsLengthThenSilence)
{
    std::vector<Sint16> buf(2 * 44100);  // a second of stereo frames
    sound_fill((Uint8 *)buf.data(), 1024);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(buf[i], 0) << i;
    sound_beep();
    sound_fill((Uint8 *)buf.data(), (int)(buf.size() * sizeof(Sint16)));
    int loud = 0, flips = 0;
    for (size_t i = 0; i < buf.size(); i += 2) {
        EXPECT_EQ(buf[i], buf[i + 1]);  // both channels
        loud += buf[i] != 0;
        flips += i >= 2 && buf[i] != buf[i - 2] && buf[i] != 0 && buf[i - 2] != 0;
    }
    EXPECT_EQ(loud, 44100 * 150 / 1000);
    EXPECT_NEAR(flips, 2 * 880 * 150 / 1000, 3);  // 880 Hz
    for (size_t i = 2 * (size_t)loud; i < buf.size(); i++)
        ASSERT_EQ(buf[i], 0) << i;
    sound_fill((Uint8 *)buf.data(), 1024);  // played once
    EXPECT_EQ(buf[0], 0);
}
