// Composition of the map view from the tiles of the memory ring onto next, prev and
// screen. Owns no state; display() clamps the view through mapview_clamp().
#include "display/view.h"

#include <SDL/SDL_ttf.h>

#include <cmath>

#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/attribution.h"
#include "display/banner.h"
#include "display/draw.h"
#include "display/found.h"
#include "display/info.h"
#include "display/labels.h"
#include "display/maplabels.h"
#include "display/status.h"
#include "display/transition.h"
#include "geo/gps.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "geo/measure.h"
#include "geo/track.h"
#include "tiles/cache.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

// ---- constants ---------------------------------------------------------------------
static const int PANEL_X = SCREEN_MIDX, PANEL_Y = SCREEN_MIDY;  // loading panel centre, pixels
static const int PANEL_W = 200, PANEL_H = 70;   // loading panel size, pixels
static const int PANEL_ALPHA = 200;             // loading panel opacity, 0..255
static const int LOADING_Y = 110;               // centre row of "LOADING...", pixels
static const int NAME_Y = 130;                  // centre row of the view name, pixels
static const char *const LOADING_TEXT = "LOADING...";

int clampview(int kind) { return mapview_clamp() ? KIND_NONE : kind; }

// First tile of the range around centre v; the range runs while (float) i < v + 1,
// and within the world: past its east or south end there is no tile to draw.
static int firsttile(float v) { return (int)(v - 1.0f); }
static bool intile(int i, float v)
{
    int zoom = standardzoom(mapview.z);
    return (float)i < v + 1.0f && (zoom < 0 || (long)i < (1L << zoom));
}

int viewinmemory()
{
    int all = 1;
    for (int r = firsttile(mapview.y); intile(r, mapview.y); r++)
        for (int c = firsttile(mapview.x); intile(c, mapview.x); c++)
            if (!memory_has({c, r, mapview.z, mapview.s}))
                all = 0;
    return all;
}

// Draws text on screen centred on column PANEL_X and row cy.
static void centredtext(const char *text, int cy)
{
    int w = 0, h = 0;
    if (!media_font || !text || TTF_SizeText(media_font, text, &w, &h) != 0)
        return;
    drawtext(video_screen, PANEL_X - w / 2, cy - h / 2, text);
}

static void loadingpanel()
{
    SDL_UpperBlit(video_prev, nullptr, video_screen, nullptr);
    drawbox(video_screen, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, PANEL_ALPHA);
    centredtext(LOADING_TEXT, LOADING_Y);
    centredtext(view_shownname(mapview.s), NAME_Y);
    flip();
}

static void blittile(SDL_Surface *tile, int px, int py)
{
    if (!tile)
        return;
    SDL_Rect at = {(Sint16)px, (Sint16)py, 0, 0};  // fresh: the blit writes it back
    SDL_UpperBlit(tile, nullptr, video_next, &at);
}

// Starts the downloads of the tiles compose() will ask gettile for, in the same order.
static void fetchframe()
{
    TileKey keys[FETCH_MAX];
    int n = 0;
    int base = view_base(mapview.s);
    for (int r = firsttile(mapview.y); intile(r, mapview.y); r++)
        for (int c = firsttile(mapview.x); intile(c, mapview.x); c++) {
            if (base >= 0 && n < FETCH_MAX)
                keys[n++] = TileKey{c, r, mapview.z, base};
            if (n < FETCH_MAX)
                keys[n++] = TileKey{c, r, mapview.z, mapview.s};
        }
    prefetch(keys, n);
}

static void compose()
{
    int base = view_base(mapview.s);
    for (int r = firsttile(mapview.y); intile(r, mapview.y); r++) {
        for (int c = firsttile(mapview.x); intile(c, mapview.x); c++) {
            int px = (int)toscreen((float)c, mapview.x, SCREEN_CX);
            int py = (int)toscreen((float)r, mapview.y, SCREEN_CY);
            if (base >= 0)
                blittile(gettile({c, r, mapview.z, base}), px, py);
            blittile(gettile({c, r, mapview.z, mapview.s}), px, py);
        }
    }
}

void display(int kind)
{
    kind = clampview(kind);
    if (!video_screen || !video_prev || !video_next)
        return;
    SDL_UpperBlit(video_next, nullptr, video_prev, nullptr);
    if (!viewinmemory())
        loadingpanel();
    fetchframe();
    compose();
    drawmaplabels(video_next, mapview.x, mapview.y, mapview.z, mapview.s);
    plan_end();
    transition(kind);
    SDL_UpperBlit(video_next, nullptr, video_screen, nullptr);
    if (config.info)
        drawinfo();
    if (config.kml) {
        kml_refresh();
        kml_display(video_screen, mapview.x, mapview.y, mapview.z);
        drawlabels(video_screen, mapview.x, mapview.y, mapview.z);
    }
    track_draw(video_screen, mapview.x, mapview.y, mapview.z);
    gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
    found_draw(video_screen);
    measure_draw(video_screen, mapview.x, mapview.y, mapview.z);
    drawstatus(video_screen);
    drawattribution(video_screen, mapview.s);
    banner_draw(video_screen);
    flip();
}
