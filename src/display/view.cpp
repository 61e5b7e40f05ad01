// Composition of the map view from the tiles of the memory ring onto next, prev and
// screen, and the tiles that land after their frame, each drawn in place. Owns only the
// view next was composed for; display() clamps the view through mapview_clamp().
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
#include "tiles/arrive.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/standin.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

// ---- constants ---------------------------------------------------------------------
static const int PANEL_X = SCREEN_MIDX, PANEL_Y = SCREEN_MIDY;  // loading panel centre, pixels
static const int PANEL_W = 200, PANEL_H = 70;   // loading panel size, pixels
static const int PANEL_ALPHA = 200;             // loading panel opacity, 0..255
static const int LOADING_Y = 110;               // centre row of "LOADING...", pixels
static const int NAME_Y = 130;                  // centre row of the view name, pixels
static const char *const LOADING_TEXT = "LOADING...";
static const int MARK_SIZE = 6;                 // side of a loading tile's mark, pixels
static const Uint32 MARK_RGB = 0x606060;        // colour of the mark, 0xRRGGBB
static const Uint32 MARK_EDGE_RGB = 0xE0E0E0;   // colour of its edge, 0xRRGGBB

// ---- state -------------------------------------------------------------------------
static MapView composed = {0.0f, 0.0f, 0, -1};  // the view next holds; s -1: none yet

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

// 1 when a tile of the view (as viewinmemory() counts them) is missing from the memory
// ring but at hand: on disk, in a local source, or "not available" at once without the
// network. Those are read now; the loading panel stands while they are.
static int mustread()
{
    int s = mapview.s;
    for (int r = firsttile(mapview.y); intile(r, mapview.y); r++)
        for (int c = firsttile(mapview.x); intile(c, mapview.x); c++) {
            TileKey k{c, r, mapview.z, s};
            if (!memory_has(k) && (local_view(s) || !fetch_online() || disklookup(k) >= 0))
                return 1;
        }
    return 0;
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
    drawmaplabels(video_next, mapview.x, mapview.y, mapview.z, mapview.s);
}

// The tile of layer k drawn at (px, py) from what is at hand; for a web tile whose
// download runs, its stand-in (the world overview only under an opaque layer: world 1),
// or black when there is none. Returns 1 for a tile still loading, else 0.
static int drawlayer(TileKey k, int px, int py, int world)
{
    SDL_Surface *tile = arrive_get(k);
    if (tile) {
        blittile(tile, px, py);
        return 0;
    }
    if (SDL_Surface *stand = standin(k, world)) {
        blittile(stand, px, py);
        SDL_FreeSurface(stand);
    } else if (world) {
        SDL_Rect at = {(Sint16)px, (Sint16)py, TILE_SIZE, TILE_SIZE};
        SDL_FillRect(video_next, &at, 0);
    }
    return 1;
}

// 0xRRGGBB as a pixel of next.
static Uint32 nextcolour(Uint32 rgb)
{
    return SDL_MapRGB(video_next->format, (Uint8)(rgb >> 16), (Uint8)(rgb >> 8), (Uint8)rgb);
}

// The discreet mark of a tile still loading: a small square in the middle of the tile's
// part of the screen.
static void loadingmark(int px, int py)
{
    int x0 = px < 0 ? 0 : px, y0 = py < 0 ? 0 : py;
    int x1 = px + TILE_SIZE > SCREEN_W ? SCREEN_W : px + TILE_SIZE;
    int y1 = py + TILE_SIZE > SCREEN_H ? SCREEN_H : py + TILE_SIZE;
    if (x1 - x0 < MARK_SIZE + 2 || y1 - y0 < MARK_SIZE + 2)
        return;
    Sint16 cx = (Sint16)((x0 + x1) / 2 - MARK_SIZE / 2), cy = (Sint16)((y0 + y1) / 2 - MARK_SIZE / 2);
    SDL_Rect edge = {(Sint16)(cx - 1), (Sint16)(cy - 1), MARK_SIZE + 2, MARK_SIZE + 2};
    SDL_Rect in = {cx, cy, MARK_SIZE, MARK_SIZE};
    SDL_FillRect(video_next, &edge, nextcolour(MARK_EDGE_RGB));
    SDL_FillRect(video_next, &in, nextcolour(MARK_RGB));
}

// Draws the tiles of position (c, r) onto next without waiting, base first.
static void drawposition(int c, int r)
{
    int px = (int)toscreen((float)c, mapview.x, SCREEN_CX);
    int py = (int)toscreen((float)r, mapview.y, SCREEN_CY);
    int base = view_base(mapview.s);
    int loading = base >= 0 ? drawlayer({c, r, mapview.z, base}, px, py, 1) : 0;
    loading |= drawlayer({c, r, mapview.z, mapview.s}, px, py, base < 0);
    if (loading)
        loadingmark(px, py);
}

// Composes next from what is at hand; the downloads of the rest run after the frame.
static void composeathand()
{
    arrive_begin();
    for (int r = firsttile(mapview.y); intile(r, mapview.y); r++)
        for (int c = firsttile(mapview.x); intile(c, mapview.x); c++)
            drawposition(c, r);
    arrive_end();
    drawmaplabels(video_next, mapview.x, mapview.y, mapview.z, mapview.s);
}

// Puts next on screen with the bar, the overlays and the GPS marker, and flips.
static void showframe()
{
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

void display(int kind)
{
    kind = clampview(kind);
    if (!video_screen || !video_prev || !video_next)
        return;
    SDL_UpperBlit(video_next, nullptr, video_prev, nullptr);
    // A frame that waits for its downloads shows the panel while any tile is missing; one
    // that does not only while it reads tiles at hand.
    if (arrive_on ? mustread() : !viewinmemory())
        loadingpanel();
    composed = mapview;
    if (arrive_on) {
        composeathand();
    } else {
        fetchframe();
        compose();
        plan_end();
    }
    transition(kind);
    showframe();
}

int display_arrivals()
{
    TileKey landed[FETCH_LATER];
    int n = arrive_poll(landed, FETCH_LATER);
    if (n == 0 || !video_screen || !video_next)
        return 0;
    // The view moved since next was composed, without a frame of its own: a whole one.
    if (composed.x != mapview.x || composed.y != mapview.y || composed.z != mapview.z ||
        composed.s != mapview.s) {
        display(KIND_NONE);
        return 1;
    }
    int base = view_base(mapview.s), shown = 0;
    for (int i = 0; i < n && !shown; i++) {
        const TileKey &k = landed[i];
        shown = k.z == mapview.z && (k.s == mapview.s || k.s == base) &&
                k.x >= firsttile(mapview.x) && intile(k.x, mapview.x) &&
                k.y >= firsttile(mapview.y) && intile(k.y, mapview.y);
    }
    if (!shown)
        return 0;
    // Next is composed again from what is at hand, with no transition: the landed tiles
    // come in, the others are drawn as they were, and neighbours that share a column or
    // row of pixels (a position cut towards zero) keep the order of a whole frame.
    composeathand();
    showframe();
    return 1;
}
