// Mercator conversions: the program's fixed values (whose single-precision steps show
// in the digits) and agreement with an independent double-precision Web Mercator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "geo/coords.h"

static std::string six(float v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

TEST(Coords, LatLonToTileFixedValues)
{
    struct Case {
        float lat, lon;
        int z;
        float x, y;  // exact float results
    } cases[] = {
        // lat     lon       z    x           y
        {0.0f, 0.0f, 16, 1.0f, 1.0f},
        {0.0f, 0.0f, 15, 2.0f, 2.0f},
        {0.0f, -180.0f, 16, 0.0f, 1.0f},
        {0.0f, 180.0f, 16, 2.0f, 1.0f},
        {0.0f, 180.0f, -4, 2097152.0f, 1048576.0f},
        {90.0f, 0.0f, 16, 1.0f, -0.57615465f},
        {-90.0f, 0.0f, 16, 1.0f, 2.5761547f},
        // beyond about 89.19 degrees the sine is clamped: same rows as the poles
        {89.5f, 0.0f, 16, 1.0f, -0.57615465f},
        {-89.5f, 0.0f, 16, 1.0f, 2.5761547f},
        // deep zooms, worked out step by step: the float sine and the float quotient
        // each move these results by one or more float steps
        {48.8566f, 2.3522f, -4, 1062278.625f, 721479.875f},
        {64.1466f, -74.006f, -4, 617459.8125f, 557343.5f},
        {85.0f, 2.3522f, 0, 66392.4140625f, 214.6244354248047f},
        {64.1466f, -21.9426f, 0, 57546.9453125f, 34833.96875f},
    };
    for (const Case &c : cases) {
        float x = -1, y = -1;
        latlon2xy(c.lat, c.lon, &x, &y, c.z);
        EXPECT_EQ(x, c.x) << c.lat << "," << c.lon << " z" << c.z;
        EXPECT_EQ(y, c.y) << c.lat << "," << c.lon << " z" << c.z;
    }
}

TEST(Coords, NoInfinityOrNanAnywhere)
{
    const float lats[] = {90.0f, -90.0f, 89.9999f, -89.9999f, 1000.0f, -1000.0f, 0.0f};
    for (float lat : lats)
        for (int z = -4; z <= 16; z++) {
            float x, y;
            latlon2xy(lat, 180.0f, &x, &y, z);
            EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << lat << " z" << z;
        }
    // 89 degrees is below the clamp and lands north of the map but not on the pole row.
    float x, y;
    latlon2xy(89.0f, 0.0f, &x, &y, 16);
    EXPECT_GT(y, -0.57615465f);
    EXPECT_LT(y, 0.0f);
}

TEST(Coords, MapEdgesAtTheMercatorLimit)
{
    float x, y;
    latlon2xy(85.0511f, 0.0f, &x, &y, 16);
    EXPECT_NEAR(y, 0.0f, 1e-5);
    latlon2xy(-85.0511f, 0.0f, &x, &y, 16);
    EXPECT_NEAR(y, 2.0f, 1e-5);
}

TEST(Coords, TileToLatLonFixedValues)
{
    struct Case {
        float x, y;
        int z;
        const char *lat, *lon;  // to six decimals
    } cases[] = {
        // x     y     z    latitude      longitude
        {1.0f, 1.0f, 16, "-0.000005", "0.000000"},  // the float angle shows
        {0.0f, 0.0f, 16, "85.051132", "-180.000000"},
        {2.0f, 2.0f, 16, "-85.051132", "180.000000"},
        {1.0f, 1.0f, 15, "66.513260", "-90.000000"},
    };
    for (const Case &c : cases) {
        float lat, lon;
        xy2latlon(c.x, c.y, &lat, &lon, c.z);
        EXPECT_EQ(six(lat), c.lat) << c.x << "," << c.y << " z" << c.z;
        EXPECT_EQ(six(lon), c.lon) << c.x << "," << c.y << " z" << c.z;
    }
}

TEST(Coords, RoundTripKeepsSinglePrecision)
{
    float x, y, lat, lon;
    latlon2xy(48.8566f, 2.3522f, &x, &y, 0);
    xy2latlon(x, y, &lat, &lon, 0);
    EXPECT_EQ(six(lat), "48.856594");
    EXPECT_EQ(six(lon), "2.352211");
}

// Independent Web Mercator in double precision, world 2^(17-z) tiles wide.
static void mercator(double lat, double lon, int z, double *x, double *y)
{
    double n = std::ldexp(1.0, 17 - z);
    double phi = lat * M_PI / 180.0;
    *x = (lon + 180.0) / 360.0 * n;
    *y = (1.0 - std::asinh(std::tan(phi)) / M_PI) * n / 2.0;
}

static void inverse(double x, double y, int z, double *lat, double *lon)
{
    double n = std::ldexp(1.0, 17 - z);
    *lon = x / n * 360.0 - 180.0;
    *lat = std::atan(std::sinh(M_PI * (1.0 - 2.0 * y / n))) * 180.0 / M_PI;
}

static const struct Place {
    float lat, lon;
} places[] = {
    // lat        lon
    {48.8566f, 2.3522f},     // Paris
    {-33.8688f, 151.2093f},  // Sydney
    {40.7128f, -74.0060f},   // New York
    {64.1466f, -21.9426f},   // Reykjavik
    {-54.8019f, -68.3030f},  // Ushuaia
    {0.0001f, -179.9999f},
    {84.9f, 179.5f},
    {-84.9f, 0.5f},
};
static const int zooms[] = {16, 12, 8, 4, 0, -4};

TEST(Coords, LatLonToTileAgreesWithDoubleMercator)
{
    for (const Place &p : places)
        for (int z : zooms) {
            float x, y;
            latlon2xy(p.lat, p.lon, &x, &y, z);
            double ex, ey;
            mercator(p.lat, p.lon, z, &ex, &ey);
            double n = std::ldexp(1.0, 17 - z);
            // x: float rounding of lon + 180 and of the result, a few float steps of the
            // world width. y: the sine and the quotient are floats, each off by about one
            // float step, and the logarithm amplifies that by 1 / (1 - sin^2).
            double s = std::sin(p.lat * M_PI / 180.0);
            double xtol = n * std::ldexp(1.0, -22);
            double ytol = n * (std::ldexp(4.0, -24) / (M_PI * (1.0 - s * s)) + std::ldexp(1.0, -22));
            EXPECT_NEAR(x, ex, xtol) << p.lat << "," << p.lon << " z" << z;
            EXPECT_NEAR(y, ey, ytol) << p.lat << "," << p.lon << " z" << z;
        }
}

TEST(Coords, TileToLatLonAgreesWithDoubleMercator)
{
    for (const Place &p : places)
        for (int z : zooms) {
            double n = std::ldexp(1.0, 17 - z);
            double ex, ey;
            mercator(p.lat, p.lon, z, &ex, &ey);
            float x = (float)ex, y = (float)ey;
            float lat, lon;
            xy2latlon(x, y, &lat, &lon, z);
            double elat, elon;
            inverse(x, y, z, &elat, &elon);
            // The angle 2 pi y / n is rounded to a float (at most about 2^-21 radians
            // off) before the latitude, and the result is a float in degrees.
            double angle = 2.0 * M_PI * y / n;
            double lattol = (angle * std::ldexp(1.0, -23)) * 180.0 / M_PI + std::ldexp(1.0, -16);
            EXPECT_NEAR(lat, elat, lattol) << x << "," << y << " z" << z;
            EXPECT_NEAR(lon, elon, std::ldexp(1.0, -15)) << x << "," << y << " z" << z;
            EXPECT_NEAR(lat, p.lat, lattol + 360.0 * std::ldexp(1.0, -23)) << "round trip z" << z;
        }
}
