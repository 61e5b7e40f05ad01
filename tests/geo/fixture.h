// Shared set-up of the overlay tests (KML and GPX): marker images and a fresh run
// directory with kml/ and an empty list around every test.
#pragma once
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <sys/stat.h>

#include <string>

#include "geo/kml.h"
#include "support/support.h"

// A w x h marker of one colour, written as PNG under whatever name.
inline void makemarker(const std::string &path, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    writefile(path, pngsolid(w, h, r, g, b));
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
