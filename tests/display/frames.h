// Helpers shared by the display tests: surfaces in the screen's format filled with a
// colour or with noise, pixel-exact comparison, and the capture of every flipped frame.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "display/transition.h"
#include "support/support.h"

// A new surface of w x h in the screen's format.
inline SDL_Surface *screensurface(int w, int h)
{
    SDL_PixelFormat *f = video_screen->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                f->Bmask, f->Amask);
}

// Fills a surface with 0xRRGGBB.
inline void fill(SDL_Surface *surface, uint32_t rgb)
{
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 255, rgb & 255));
}

// 0xRRGGBB as a pixel of the screen's format reads back.
inline uint32_t shown(uint32_t rgb)
{
    SDL_Surface *one = screensurface(1, 1);
    fill(one, rgb);
    uint32_t out = pixel(one, 0, 0);
    SDL_FreeSurface(one);
    return out;
}

inline SDL_Surface *solid(int w, int h, uint32_t rgb)
{
    SDL_Surface *out = screensurface(w, h);
    fill(out, rgb);
    return out;
}

// Fills a surface of the screen's 16-bit format with raw pseudo-random pixels, so that
// any shift of a blit by one pixel changes the picture.
inline void noise(SDL_Surface *surface, uint32_t seed)
{
    uint32_t v = seed * 2654435761u + 12345u;
    SDL_LockSurface(surface);
    for (int r = 0; r < surface->h; r++) {
        Uint8 *row = (Uint8 *)surface->pixels + r * surface->pitch;
        for (int c = 0; c < surface->w; c++) {
            v = v * 1664525u + 1013904223u;
            Uint32 raw = v >> 16;
            memcpy(row + c * surface->format->BytesPerPixel, &raw, surface->format->BytesPerPixel);
        }
    }
    SDL_UnlockSurface(surface);
}

inline SDL_Surface *noisy(int w, int h, uint32_t seed)
{
    SDL_Surface *out = screensurface(w, h);
    noise(out, seed);
    return out;
}

inline SDL_Surface *copyof(SDL_Surface *surface)
{
    return SDL_ConvertSurface(surface, surface->format, SDL_SWSURFACE);
}

// Blits all of from onto to with its top-left corner at (px, py).
inline void blitat(SDL_Surface *from, SDL_Surface *to, int px, int py)
{
    SDL_Rect at = {(Sint16)px, (Sint16)py, 0, 0};
    SDL_UpperBlit(from, nullptr, to, &at);
}

// "" when a and b hold the same pixels in the rectangle (px, py, w, h), else where the
// first difference lies.
inline std::string diff(SDL_Surface *a, SDL_Surface *b, int px = 0, int py = 0, int w = 320,
                        int h = 240)
{
    int count = 0;
    std::string first;
    for (int r = py; r < py + h; r++)
        for (int c = px; c < px + w; c++)
            if (pixel(a, c, r) != pixel(b, c, r)) {
                if (count++ == 0) {
                    char buf[96];
                    snprintf(buf, sizeof buf, "(%d, %d): %06X vs %06X", c, r, pixel(a, c, r),
                             pixel(b, c, r));
                    first = buf;
                }
            }
    return count ? std::to_string(count) + " pixels differ, first at " + first : "";
}

// Every frame flipped through flip() while a Frames is alive, as copies of screen.
struct Frames {
    Frames()
    {
        current = this;
        flips = 0;
        flip_hook = [] { current->shots.push_back(copyof(video_screen)); };
    }
    ~Frames()
    {
        flip_hook = nullptr;
        current = nullptr;
        for (SDL_Surface *f : shots)
            SDL_FreeSurface(f);
    }
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;
    size_t size() const { return shots.size(); }
    SDL_Surface *operator[](size_t i) const { return shots.at(i); }
    std::vector<SDL_Surface *> shots;
    static inline Frames *current = nullptr;
};

// Channel 0 (red), 1 (green) or 2 (blue) of 0xRRGGBB.
inline int channel(uint32_t rgb, int n) { return (int)((rgb >> (16 - 8 * n)) & 255); }

// Base of the display fixtures: the dummy screen, default settings, and the surfaces a
// test makes, freed when it ends.
struct SurfaceTest : testing::Test {
    void SetUp() override
    {
        video_start();
        config_defaults();
    }
    void TearDown() override
    {
        config_defaults();
        for (SDL_Surface *f : made)
            SDL_FreeSurface(f);
        made.clear();
    }
    SDL_Surface *keep(SDL_Surface *f)
    {
        made.push_back(f);
        return f;
    }
    std::vector<SDL_Surface *> made;
};
