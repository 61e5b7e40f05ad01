// The pictures of map names: turned the right way, on a halo of the opposite lightness,
// transparent around them, and kept while they are asked for.
#include <gtest/gtest.h>

#include <cmath>

#include "core/screen.h"
#include "display/labelpicture.h"
#include "support/support.h"

// The inked pixels of a picture (neither its colour key nor its halo): their count and
// the correlation of their columns with their rows (y grows downwards).
struct Ink {
    int count = 0;
    double correlation = 0;
};

static Ink ink(SDL_Surface *image, uint32_t halo)
{
    Ink out;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    Uint32 key = image->format->colorkey;
    SDL_LockSurface(image);
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w; x++) {
            Uint32 v = ((Uint16 *)((Uint8 *)image->pixels + y * image->pitch))[x];
            if (v == key || v == halo)
                continue;
            out.count++, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
    SDL_UnlockSurface(image);
    double n = out.count, vx = sxx / n - sx * sx / n / n, vy = syy / n - sy * sy / n / n;
    out.correlation = (sxy / n - sx * sy / n / n) / std::sqrt(vx * vy);
    return out;
}

TEST(LabelPicture, TurnedAlongItsDirection)
{
    video_start();
    ASSERT_NE(media_font, nullptr);
    struct Case {
        int degrees;
        bool taller;      // than wide
        double low, high; // bounds of the ink's correlation
    } cases[] = {
        {0, false, -0.3, 0.3},
        {45, false, 0.7, 1.0},    // down to the right
        {-45, false, -1.0, -0.7}, // up to the right
        {-90, true, -0.3, 0.3},   // upwards
        {30, false, 0.5, 1.0},
    };
    for (const Case &c : cases) {
        SDL_Surface *image = labelpicture("Boulevard Albert", 0x0000, (c.degrees + 90) / 5);
        ASSERT_NE(image, nullptr) << c.degrees;
        EXPECT_EQ(image->h > image->w, c.taller) << c.degrees;
        Ink i = ink(image, 0xFFBE);
        EXPECT_GT(i.count, 60) << c.degrees;
        EXPECT_GE(i.correlation, c.low) << c.degrees;
        EXPECT_LE(i.correlation, c.high) << c.degrees;
    }
}

TEST(LabelPicture, HaloOfTheOppositeLightnessAndKept)
{
    video_start();
    ASSERT_NE(media_font, nullptr);
    auto count = [](SDL_Surface *image, Uint32 colour) {
        int n = 0;
        SDL_LockSurface(image);
        for (int y = 0; y < image->h; y++)
            for (int x = 0; x < image->w; x++)
                n += ((Uint16 *)((Uint8 *)image->pixels + y * image->pitch))[x] == colour;
        SDL_UnlockSurface(image);
        return n;
    };
    SDL_Surface *dark = labelpicture("Arno", 0x0000, LABEL_HORIZONTAL);
    ASSERT_NE(dark, nullptr);
    EXPECT_GT(count(dark, 0xFFBE), 40);  // a light halo under dark text
    EXPECT_GT(count(dark, dark->format->colorkey), 40);  // and nothing around it
    EXPECT_EQ(labelpicture("Arno", 0x0000, LABEL_HORIZONTAL), dark);  // kept
    SDL_Surface *light = labelpicture("Arno", 0xFFFF, LABEL_HORIZONTAL);
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light, dark);
    EXPECT_EQ(count(light, 0xFFBE), 0);
    EXPECT_GT(count(light, 0x2124), 40);  // a dark halo under light text
    // Nothing to draw, or no direction of the table: no picture.
    EXPECT_EQ(labelpicture("", 0, LABEL_HORIZONTAL), nullptr);
    EXPECT_EQ(labelpicture("Arno", 0, LABEL_ANGLES), nullptr);
    EXPECT_EQ(labelpicture("Arno", 0, -1), nullptr);
}
