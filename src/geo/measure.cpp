// The distance measure's points, their lengths, drawing and GPX route. Only this file
// writes the points and measure_on (with the measure mode of ui/).
#include "geo/measure.h"

#include <SDL/SDL_gfxPrimitives.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/geometry.h"
#include "geo/coords.h"

// ---- measure state -----------------------------------------------------------------
bool measure_on;                      // the mode runs
static double lat_of[MEASURE_MAX];    // degrees
static double lon_of[MEASURE_MAX];    // degrees
static size_t count;                  // points down
static const Uint32 LINE_RGBA = 0xFF6600FF;  // orange

int measure_add(double lat, double lon)
{
    if (count >= MEASURE_MAX || !std::isfinite(lat) || !std::isfinite(lon))
        return -1;
    lat_of[count] = lat, lon_of[count] = lon;
    count++;
    return 0;
}

void measure_undo()
{
    if (count)
        count--;
}

void measure_clear() { count = 0; }

size_t measure_count() { return count; }

double measure_total()
{
    double total = 0.0;
    for (size_t i = 1; i < count; i++)
        total += greatcircle(lat_of[i - 1], lon_of[i - 1], lat_of[i], lon_of[i]);
    return total;
}

double measure_leg()
{
    return count < 2 ? 0.0 : greatcircle(lat_of[count - 2], lon_of[count - 2], lat_of[count - 1], lon_of[count - 1]);
}

int measure_save(const char *path)
{
    if (count < 2)
        return -1;
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Orvista\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "<rte><name>Measure</name>\n";
    char line[96];
    for (size_t i = 0; i < count; i++) {
        snprintf(line, sizeof line, "<rtept lat=\"%.7f\" lon=\"%.7f\"/>\n", lat_of[i], lon_of[i]);
        gpx += line;
    }
    gpx += "</rte></gpx>\n";
    return savefile(path, gpx.data(), gpx.size());
}

// The screen pixel of a point, clamped into what the drawing calls take.
static Sint16 pixel(float v, float view, float centre, float scale)
{
    float p = toscreen(v * scale, view, centre);
    return (Sint16)(p < -16000.0f ? -16000.0f : p > 16000.0f ? 16000.0f : p);
}

void measure_draw(SDL_Surface *surface, float x, float y, int z)
{
    if (!measure_on || !surface)
        return;
    Sint16 px = 0, py = 0;
    for (size_t i = 0; i < count; i++) {
        float tx, ty;
        latlon2xy((float)lat_of[i], (float)lon_of[i], &tx, &ty, z);
        Sint16 qx = pixel(tx, x, SCREEN_CX, 1.0f), qy = pixel(ty, y, SCREEN_CY, 1.0f);
        if (i > 0) {
            lineColor(surface, px, py, qx, qy, LINE_RGBA);
            lineColor(surface, px, (Sint16)(py + 1), qx, (Sint16)(qy + 1), LINE_RGBA);
        }
        filledCircleColor(surface, qx, qy, 2, LINE_RGBA);
        px = qx, py = qy;
    }
    // The cursor: a cross at the centre of the screen.
    hlineRGBA(surface, (Sint16)(SCREEN_MIDX - 6), (Sint16)(SCREEN_MIDX + 6), (Sint16)SCREEN_MIDY, 255, 0, 0, 255);
    boxRGBA(surface, (Sint16)SCREEN_MIDX, (Sint16)(SCREEN_MIDY - 6), (Sint16)SCREEN_MIDX, (Sint16)(SCREEN_MIDY + 6), 255, 0, 0, 255);
}
