// The scale bar: its round distances and their drawing. Keeps no state; drawinfo()
// calls it on every frame with the bar on (one cosine a frame, the rest integers).
#include "display/scalebar.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_ttf.h>

#include <cmath>
#include <cstdio>

#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "geo/coords.h"

static const double EQUATOR_M = 40075016.686;  // the sphere's equator, metres
static const double FOOT_M = 0.3048;           // metres per foot
static const long MILE_FT = 5280;              // feet per mile
static const int BAR_PX = 100;                 // longest bar, pixels
static const int BAR_X = 8, BAR_Y = 228;       // the bar's left end and row, pixels
static const int TICK = 4;                     // height of its end ticks, pixels
static const int LABEL_GAP = 6;                // between the bar's end and its label, pixels

// The round distances, shortest first, in metres or feet.
static const long METRES[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000,
                              20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000,
                              10000000};
static const long FEET[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000,
                            MILE_FT, 2 * MILE_FT, 5 * MILE_FT, 10 * MILE_FT, 20 * MILE_FT,
                            50 * MILE_FT, 100 * MILE_FT, 200 * MILE_FT, 500 * MILE_FT,
                            1000 * MILE_FT, 2000 * MILE_FT, 5000 * MILE_FT, 10000 * MILE_FT};

ScaleBar scalebar_fit(float lat, int z, int maxpx, int imperial)
{
    // Ground metres per pixel along the latitude: the equator's over the world's pixels,
    // shrunk by the parallel's cosine.
    double mpp = EQUATOR_M * cos((double)lat * M_PI / 180.0) / (TILE_PX * worldtiles(z));
    double unit = imperial ? FOOT_M : 1.0;
    const long *steps = imperial ? FEET : METRES;
    int n = imperial ? (int)(sizeof FEET / sizeof *FEET) : (int)(sizeof METRES / sizeof *METRES);
    int pick = 0;
    for (int i = 1; i < n; i++)
        if ((double)steps[i] * unit <= mpp * maxpx)
            pick = i;
    ScaleBar b;
    b.units = steps[pick];
    double px = mpp > 0.0 ? (double)b.units * unit / mpp : 0.0;
    b.px = px < 1.0 ? 1 : px > 4.0 * maxpx ? 4 * maxpx : (int)(px + 0.5);
    if (imperial)
        snprintf(b.label, sizeof b.label, b.units >= MILE_FT ? "%ld mi" : "%ld ft",
                 b.units >= MILE_FT ? b.units / MILE_FT : b.units);
    else
        snprintf(b.label, sizeof b.label, b.units >= 1000 ? "%ld km" : "%ld m",
                 b.units >= 1000 ? b.units / 1000 : b.units);
    return b;
}

void scalebar_draw(SDL_Surface *surface, int imperial)
{
    float lat = 0.0f, lon = 0.0f;
    xy2latlon(mapview.x, mapview.y, &lat, &lon, mapview.z);
    ScaleBar b = scalebar_fit(lat, mapview.z, BAR_PX, imperial);
    Sint16 x0 = BAR_X, x1 = (Sint16)(BAR_X + b.px), y = BAR_Y;
    int w = 0, h = 0;
    if (!media_font || TTF_SizeText(media_font, b.label, &w, &h) != 0)
        w = h = 0;
    // White over a dark panel, so it shows on light and dark maps alike.
    boxRGBA(surface, x0 - 3, y - 14, (Sint16)(x1 + LABEL_GAP + w + 3), y + 3, 0, 0, 0, 160);
    boxRGBA(surface, x0, y, x1, y, 255, 255, 255, 255);
    boxRGBA(surface, x0, y - TICK, x0, y, 255, 255, 255, 255);
    boxRGBA(surface, x1, y - TICK, x1, y, 255, 255, 255, 255);
    drawtext(surface, x1 + LABEL_GAP, y - 12, b.label);
}
