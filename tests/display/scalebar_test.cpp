// The scale bar: its distance and length agree with the map's own conversion at the
// centre's latitude, for both units, at the ends of the zoom range and near the poles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/geometry.h"
#include "display/scalebar.h"
#include "geo/coords.h"

namespace {

const double EARTH_R = 6378137.0;  // the sphere of the spherical Mercator, metres

// Metres along the parallel through tile row y between two columns px pixels apart
// around column x, from the map's own conversion.
double ground(float x, float y, int z, int px)
{
    float lat, lon0, lon1;
    xy2latlon(x - (float)px / 512.0f, y, &lat, &lon0, z);
    xy2latlon(x + (float)px / 512.0f, y, &lat, &lon1, z);
    return EARTH_R * cos(lat * M_PI / 180.0) * (lon1 - lon0) * M_PI / 180.0;
}

}  // namespace

TEST(ScaleBar, MatchesTheMapAtTheCentreLatitude)
{
    struct Case {
        float lat;
        int z;
        int imperial;
        const char *label;
    } cases[] = {
        {0.0f, 16, 0, "5000 km"},     // the whole world: 78 km a pixel
        {60.0f, 16, 0, "2000 km"},    // half as much a pixel at 60 degrees
        {0.0f, 16, 1, "2000 mi"},
        {48.85f, 3, 0, "500 m"},
        {48.85f, 3, 1, "2000 ft"},
        {48.85f, 5, 1, "1 mi"},
        {0.0f, -4, 0, "5 m"},         // the deepest level: 7.5 cm a pixel
        {0.0f, -4, 1, "20 ft"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.label) + " z " + std::to_string(k.z));
        ScaleBar b = scalebar_fit(k.lat, k.z, 100, k.imperial);
        EXPECT_EQ(std::string(b.label), k.label);
        EXPECT_LE(b.px, 100);
        EXPECT_GT(b.px, 100 / 2.5 - 1);  // the next round distance would not fit
        float x, y;
        latlon2xy(k.lat, -179.99f, &x, &y, k.z);  // near column 0: single precision suffices
        double metres = (double)b.units * (k.imperial ? 0.3048 : 1.0);
        // Past zoom 0 the columns a pixel apart are too close for single precision: the
        // sphere's own scale there.
        double per_px = k.z >= 0 ? ground(x, y, k.z, 100) / 100.0
                                 : 2 * M_PI * EARTH_R * cos(k.lat * M_PI / 180.0) / (256.0 * pow(2.0, 17 - k.z));
        EXPECT_NEAR(b.px * per_px, metres, per_px * 1.0);  // within a pixel
    }
}

TEST(ScaleBar, ShortestDistanceWhenNoneFits)
{
    ScaleBar b = scalebar_fit(89.9f, -4, 100, 0);  // far north: a fraction of a centimetre a pixel
    EXPECT_STREQ(b.label, "1 m");
    EXPECT_EQ(b.px, 400);  // cut at four times the width
    b = scalebar_fit(0.0f, 16, 2, 0);  // 78 km a pixel: 100 km is a pixel and a bit
    EXPECT_STREQ(b.label, "100 km");
    EXPECT_EQ(b.px, 1);
}
