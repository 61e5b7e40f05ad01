// Shared set-up of the overlay tests (KML and GPX): marker images and a fresh run
// directory with kml/ and an empty list around every test.
#pragma once
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <sys/stat.h>

#include <string>

#include "geo/kml.h"
#include "support/support.h"

// A w x h marker of one colour, written as BMP under whatever name (IMG_Load goes by
// the content, not the extension).
inline void makemarker(const std::string &path, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// Every test starts and ends with an empty list and runs in a fresh directory with kml/.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kml_free();
        mkdir("kml", 0755);
    }
    void TearDown() override { kml_free(); }
    RunDir dir;
};
