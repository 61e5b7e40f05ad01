// The information bar over the finished map frame on screen: zoom image, bar, rule and
// the centre's latitude, longitude and zoom. Keeps no state; display() calls it.
#include "display/info.h"

#include <SDL/SDL_gfxPrimitives.h>

#include <cstdio>

#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "geo/coords.h"

// ---- constants ---------------------------------------------------------------------
static const Sint16 ZOOM_X = 40, ZOOM_Y = 52;  // zoom image top-left, pixels
static const Sint16 RULE_Y = 16;               // row of the white rule, pixels
static const Sint16 RULE_X1 = 0, RULE_X2 = 320;  // rule ends, pixels (320 is clipped)
static const Sint16 BAR_X2 = 320, BAR_Y2 = 15;   // bar's bottom-right corner, inclusive
static const Uint8 BAR_ALPHA = 200;              // bar's opacity, 0..255
static const int TEXT_X = 5, TEXT_Y = 0;         // text top-left, pixels
static const int ZOOM_PERCENT_STEP = 5;          // percent per zoom level below 16

void infotext(char *buf, size_t size)
{
    float lat = 0.0f, lon = 0.0f;
    xy2latlon(mapview.x, mapview.y, &lat, &lon, mapview.z);
    snprintf(buf, size, "Lat: %10.6f | Lon: %10.6f | Zoom: %3.1d%%", (double)lat, (double)lon,
             ZOOM_PERCENT_STEP * (ZOOM_WORLD - mapview.z));
}

void drawinfo()
{
    if (!video_screen)
        return;
    if (media_zoom) {
        SDL_Rect at = {ZOOM_X, ZOOM_Y, 0, 0};
        SDL_UpperBlit(media_zoom, nullptr, video_screen, &at);
    }
    char text[INFO_TEXT_SIZE];
    infotext(text, sizeof text);
    hlineRGBA(video_screen, RULE_X1, RULE_X2, RULE_Y, 255, 255, 255, 255);
    boxRGBA(video_screen, 0, 0, BAR_X2, BAR_Y2, 0, 0, 0, BAR_ALPHA);
    drawtext(video_screen, TEXT_X, TEXT_Y, text);
}
