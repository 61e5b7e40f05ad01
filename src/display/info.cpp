// The information bar over the finished map frame on screen: zoom image with the level
// marked, bar, rule, the centre's latitude, longitude and zoom level, the centre mark and
// the scale bar. Keeps no state; display() calls it.
#include "display/info.h"

#include <SDL/SDL_gfxPrimitives.h>

#include <cstdio>

#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "core/config.h"
#include "display/draw.h"
#include "display/scalebar.h"
#include "geo/coords.h"

// ---- constants ---------------------------------------------------------------------
static const Sint16 ZOOM_X = 40, ZOOM_Y = 52;  // zoom image top-left, pixels
static const Sint16 RULE_Y = 16;               // row of the white rule, pixels
static const Sint16 RULE_X1 = 0, RULE_X2 = 320;  // rule ends, pixels (320 is clipped)
static const Sint16 BAR_X2 = 320, BAR_Y2 = 15;   // bar's bottom-right corner, inclusive
static const Uint8 BAR_ALPHA = 200;              // bar's opacity, 0..255
static const int TEXT_X = 5, TEXT_Y = 0;         // text top-left, pixels
static const int SLIDER_TOP = 22;                // the zoom image's row of the deepest level
static const int SLIDER_STEP = 3;                // rows per zoom level on the image
static const int SLIDER_X = 4, SLIDER_W = 8;     // the level's mark across it, pixels
static const int MARK_ARM = 6, MARK_GAP = 2;     // the centre mark's arms and gap, pixels

void infotext(char *buf, size_t size)
{
    float lat = 0.0f, lon = 0.0f;
    xy2latlon(mapview.x, mapview.y, &lat, &lon, mapview.z);
    snprintf(buf, size, "Lat: %10.6f | Lon: %10.6f | Zoom: %d", (double)lat, (double)lon,
             standardzoom(mapview.z));
}

// The cross at the view centre, the point the coordinates are of: white arms with a
// dark edge, a gap in the middle.
static void centremark()
{
    const Sint16 cx = SCREEN_MIDX, cy = SCREEN_MIDY;
    for (int side = -1; side <= 1; side += 2) {
        Sint16 a = (Sint16)(side * MARK_GAP), b = (Sint16)(side * (MARK_GAP + MARK_ARM));
        Sint16 lo = a < b ? a : b, hi = a < b ? b : a;
        boxRGBA(video_screen, cx + lo, cy - 1, cx + hi, cy + 1, 0, 0, 0, 160);
        boxRGBA(video_screen, cx - 1, cy + lo, cx + 1, cy + hi, 0, 0, 0, 160);
        hlineRGBA(video_screen, cx + lo, cx + hi, cy, 255, 255, 255, 255);
        boxRGBA(video_screen, cx, cy + lo, cx, cy + hi, 255, 255, 255, 255);
    }
}

// The level's mark on the zoom image: deepest at the top, by the "+".
static void slidermark()
{
    Sint16 y = (Sint16)(ZOOM_Y + SLIDER_TOP + SLIDER_STEP * (mapview.z - ZOOM_DEEPEST));
    boxRGBA(video_screen, ZOOM_X + SLIDER_X, y - 1, ZOOM_X + SLIDER_X + SLIDER_W - 1, y + 1, 255, 160, 0, 255);
}

void drawinfo()
{
    if (!video_screen)
        return;
    if (media_zoom) {
        SDL_Rect at = {ZOOM_X, ZOOM_Y, 0, 0};
        SDL_UpperBlit(media_zoom, nullptr, video_screen, &at);
        slidermark();
    }
    centremark();
    scalebar_draw(video_screen, config.info == INFO_IMPERIAL);
    char text[INFO_TEXT_SIZE];
    infotext(text, sizeof text);
    hlineRGBA(video_screen, RULE_X1, RULE_X2, RULE_Y, 255, 255, 255, 255);
    boxRGBA(video_screen, 0, 0, BAR_X2, BAR_Y2, 0, 0, 0, BAR_ALPHA);
    drawtext(video_screen, TEXT_X, TEXT_Y, text);
}
