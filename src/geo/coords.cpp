// Spherical Mercator conversions between degrees and tile units. Pure functions: this
// file owns no state. The mix of float and double steps is deliberate and fixed.
#include "geo/coords.h"

#include "core/geometry.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

// ---- constants ---------------------------------------------------------------------
static const double PI = 3.141592653589793;             // radians
static const double SINE_LIMIT = 0.9999;                // |sin(lat)| beyond which y is clamped
static const double RATIO_NORTH = 19995.681640625;      // float (1+s)/(1-s) at s = +0.9999f
static const double RATIO_SOUTH = 5.0010796257993206e-05;  // the same at s = -0.9999f

// A result that overflows a float (a longitude near the float limit at a deep zoom)
// becomes the largest float of its sign, so that callers always get a finite position.
static float tofinite(double v)
{
    if (v > (double)FLT_MAX)
        return FLT_MAX;
    if (v < -(double)FLT_MAX)
        return -FLT_MAX;
    return (float)v;
}

void latlon2xy(float lat, float lon, float *x_out, float *y_out, int z)
{
    // Degrees that are no numbers at all (from a damaged file or answer) count as 0.
    if (!std::isfinite(lat))
        lat = 0.0f;
    if (!std::isfinite(lon))
        lon = 0.0f;
    float s = (float)sin(((double)lat * PI) / 180.0);
    double r;
    if ((double)s > SINE_LIMIT)
        r = RATIO_NORTH;
    else if ((double)s < -SINE_LIMIT)
        r = RATIO_SOUTH;
    else
        r = (double)((1.0f + s) / (1.0f - s));
    float lon180 = lon + 180.0f;
    double xd = (worldtiles(z) * (double)lon180) / 360.0;
    double yd = pow(2.0, 16 - z) * (((0.5 * log(r)) / (-PI)) + 1.0);
    *x_out = tofinite(xd);
    *y_out = tofinite(yd);
}

void xy2latlon(float x, float y, float *lat_out, float *lon_out, int z)
{
    double n = worldtiles(z);
    double turns = ((double)x / n) * 360.0;
    float lon = (float)(turns - 180.0);
    float a = (float)(((double)y / n + (double)y / n) * PI);
    double half = (atan(exp(PI - (double)a)) / PI) * 360.0;
    float lat = (float)(half - 90.0);
    *lat_out = lat;
    *lon_out = lon;
}

double greatcircle(double lat1, double lon1, double lat2, double lon2)
{
    const double radius = 6371008.8;  // mean Earth radius, metres
    const double rad = PI / 180.0;
    double a = sin((lat2 - lat1) * rad / 2.0), b = sin((lon2 - lon1) * rad / 2.0);
    double h = a * a + cos(lat1 * rad) * cos(lat2 * rad) * b * b;
    return 2.0 * radius * asin(sqrt(h < 1.0 ? h : 1.0));
}

void distancetext(char *buf, unsigned long size, double metres, bool miles)
{
    const double foot = 0.3048, mile = 1609.344;  // metres
    double small = miles ? metres / foot : metres;
    double big = miles ? metres / mile : metres / 1000.0;
    const char *smallunit = miles ? "ft" : "m", *bigunit = miles ? "mi" : "km";
    if (!std::isfinite(metres))
        snprintf(buf, size, "-");
    else if (std::round(small) < 1000.0)
        snprintf(buf, size, "%.0f %s", small, smallunit);
    else if (big < 10.0)
        snprintf(buf, size, "%.2f %s", big, bigunit);
    else
        snprintf(buf, size, "%.1f %s", big, bigunit);
}
