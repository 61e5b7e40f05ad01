// Tests of fitting decoded tiles to the 256-pixel grid: which sizes are scaled, kept or
// refused, and the colours a shrunk or grown tile gets from translucent, colour-keyed
// and opaque pixels.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "tiles/tilefit.h"

static SDL_Surface *rgba(int w, int h)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                0xFF000000);
}

static Uint32 &at(SDL_Surface *s, int x, int y) { return ((Uint32 *)((Uint8 *)s->pixels + y * s->pitch))[x]; }

// Pixel (x, y) of s as 0xAARRGGBB.
static Uint32 argbat(SDL_Surface *s, int x, int y)
{
    Uint8 r, g, b, a;
    SDL_GetRGBA(at(s, x, y), s->format, &r, &g, &b, &a);
    return (Uint32)a << 24 | (Uint32)r << 16 | (Uint32)g << 8 | b;
}

TEST(TileFit, WhichSizesAreScaledKeptOrRefused)
{
    struct Row {
        int w, h;
        int fitted;  // side of the result; 0: refused; -1: the image itself, unscaled
    } rows[] = {
        {256, 256, -1}, {512, 512, 256}, {1024, 1024, 256}, {128, 128, 256}, {64, 64, 256},
        {32, 32, -1},     // too small to scale, kept
        {300, 200, -1},   // no power-of-two square, kept
        {512, 256, -1},
        {600, 600, 0},    // over 512 and not fitted: refused
        {1024, 512, 0},
        {2048, 2048, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
        SDL_Surface *in = rgba(r.w, r.h);
        ASSERT_NE(in, nullptr);
        SDL_FillRect(in, nullptr, 0xFF336699);
        SDL_Surface *out = tile_fit(in);
        if (r.fitted == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        if (r.fitted < 0) {
            EXPECT_EQ(out, in);
        } else {
            EXPECT_EQ(out->w, r.fitted);
            EXPECT_EQ(out->h, r.fitted);
            EXPECT_EQ(argbat(out, 255, 255), 0xFF336699u);
            EXPECT_EQ(out->format->Amask, 0u);  // all opaque: no alpha kept
        }
        SDL_FreeSurface(out);
    }
    EXPECT_EQ(tile_fit(nullptr), nullptr);
}

TEST(TileFit, ShrinkingWeighsColoursByAlpha)
{
    // Each 2 x 2 block: three opaque red pixels and one transparent green one, whose
    // colour must not tint the mean; a block of four transparent pixels stays so.
    SDL_Surface *in = rgba(512, 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            at(in, x, y) = x == 0 && y == 0 ? 0x0000FF00 : 0xFFFF0000;
    at(in, 2, 0) = at(in, 3, 0) = at(in, 2, 1) = at(in, 3, 1) = 0x00FFFFFF;
    // Opaque grey levels 10, 20, 30, 41 average to 25.25, rounded to 25.
    at(in, 4, 0) = 0xFF0A0A0A, at(in, 5, 0) = 0xFF141414, at(in, 4, 1) = 0xFF1E1E1E, at(in, 5, 1) = 0xFF292929;
    SDL_Surface *out = tile_fit(in);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->format->Amask, 0u);
    EXPECT_EQ(argbat(out, 0, 0), 0xBFFF0000u);  // alpha 191: three quarters
    EXPECT_EQ(argbat(out, 1, 0) >> 24, 0u);
    EXPECT_EQ(argbat(out, 2, 0), 0xFF191919u);
    EXPECT_EQ(argbat(out, 100, 100), 0xFFFF0000u);
    SDL_FreeSurface(out);
}

TEST(TileFit, GrowingKeepsColourKeyedPixelsTransparent)
{
    // A 128-pixel palette tile with a colour key, as SDL_image gives a PNG with tRNS.
    SDL_Surface *in = SDL_CreateRGBSurface(SDL_SWSURFACE, 128, 128, 8, 0, 0, 0, 0);
    ASSERT_NE(in, nullptr);
    SDL_Color colours[2] = {{255, 255, 255, 0}, {0, 0, 255, 0}};
    SDL_SetColors(in, colours, 0, 2);
    SDL_FillRect(in, nullptr, 1);
    ((Uint8 *)in->pixels)[0] = 0;
    SDL_SetColorKey(in, SDL_SRCCOLORKEY, 0);
    SDL_Surface *out = tile_fit(in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, 256);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(argbat(out, x, y) >> 24, 0u) << x << y;
    EXPECT_EQ(argbat(out, 2, 0), 0xFF0000FFu);
    EXPECT_EQ(argbat(out, 255, 255), 0xFF0000FFu);
    SDL_FreeSurface(out);
}
