// The cache preload and the cache resize, both run from the menu: the preload's walk on
// its panels over the menu (counting, asking, waiting out a server's pause, telling the
// tiles not had), and the resize that cleans the files past the new size. Only the menu
// writes cache_levels; the resize writes config.cache_size and the disk index.
#include "ui/preload.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <unistd.h>

#include <cstdio>

#include "core/config.h"
#include "core/keynames.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/plan.h"
#include "tiles/preloadwalk.h"
#include "tiles/viewopts.h"
#include "tiles/viewpick.h"
#include "tiles/views.h"
#include "ui/notice.h"

// ---- preload state -----------------------------------------------------------------
int cache_levels = 3;   // zoom levels the preload fetches, 1..9

// ---- constants ---------------------------------------------------------------------
enum { TEXT_SIZE = 128 };                    // a panel line's text, bytes
static const Uint32 IDLE_MS = 10;            // wait when no event is pending, ms (as the menu's)
static const int PANEL_ALPHA = 200;          // alpha of every panel (as the menu's)
static const int PANEL_W = 300, PANEL_H = 70;  // the preload's and the cleaning's panels, pixels
static const int BAR_MARGIN = 10;            // between the progress bar and the panel's sides, pixels
static const int BAR_LEFT = SCREEN_MIDX - PANEL_W / 2 + BAR_MARGIN;  // its first column, pixels
static const int BAR_TOP = 120, BAR_BOTTOM = 135;                     // its rows, pixels
static const int BAR_SPAN = PANEL_W - 2 * BAR_MARGIN;                 // its length at 100 %, pixels
static const int COUNT_X = 50, COUNT_Y = 137;         // "n / N" of the preload, pixels
static const int COUNT_W = 260, COUNT_H = 17;         // the panel under it, pixels
static const int STATUS_Y = 104, STATUS_H = 15;       // the preload's tiles or wait, pixels
enum { EARLY_EVENTS = 128 };                 // events queued before the preload, most
static const long PAUSE_MARGIN_MS = 20;      // waited past a server's pause, ms

// The bar of the preload and the cleaning: fraction 0..1 of the way (clamped), red over
// next, inside the panel; nothing at 0.
static void progress(double fraction)
{
    float f = fraction > 0.0 ? (fraction < 1.0 ? (float)fraction : 1.0f) : 0.0f;
    int width = (int)(f * (float)BAR_SPAN);
    if (width > 0)
        boxRGBA(video_next, (Sint16)BAR_LEFT, (Sint16)BAR_TOP, (Sint16)(BAR_LEFT + width - 1),
                (Sint16)BAR_BOTTOM, 255, 0, 0, 255);
}


// Reads the events that came during the preload: 1 when Return asks it to stop. A quit
// request ends the program at once, the transfers in flight dropped; other events are
// dropped.
static int stopasked()
{
    int stop = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        quit_on(event);
        if (keypressed(event) == SDLK_RETURN)
            stop = 1;
    }
    return stop;
}

// A copy of next, or NULL without next or memory for it.
static SDL_Surface *copynext()
{
    return video_next ? SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE) : nullptr;
}

// A line of the preload's panel written again and again: the panel under it is kept,
// to write each new text over.
struct PanelLine {
    SDL_Rect at;
    SDL_Surface *under = nullptr;  // the panel under the line, or NULL without next

    PanelLine(int x, int y, int w, int h) : at{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h}
    {
        if (!video_next)
            return;
        const SDL_PixelFormat *f = video_next->format;
        under = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
        SDL_Rect from = at;
        if (under)
            SDL_BlitSurface(video_next, &from, under, nullptr);
    }
    ~PanelLine()
    {
        if (under)
            SDL_FreeSurface(under);
    }
    PanelLine(const PanelLine &) = delete;
    PanelLine &operator=(const PanelLine &) = delete;

    void write(const char *text) const
    {
        SDL_Rect to = at;
        if (under)
            SDL_BlitSurface(under, nullptr, video_next, &to);
        drawtext(video_next, at.x, at.y, text);
    }
};

// The preload of a view whose server allows no bulk download (views.txt) is refused on
// the preload's panel, which stays until a key or button is pressed, or for a while.
static int refusebulk()
{
    int base = view_base(mapview.s);
    if (view_bulk(mapview.s) && (base < 0 || view_bulk(base)))
        return 0;
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "No preload: this map's server");
    drawtext(video_next, 50, 107, "allows no bulk download.");
    drawtext(video_next, 50, 131, "Press a key.");
    flip_next();
    notice_wait();
    return 1;
}

// Asks whether a preload of more tiles than the disk cache holds goes on: 1 for Left
// Alt, 0 for Return or a quit request (then quitting is 1); other events are dropped.
static int askbig(long tiles, int &quitting)
{
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
    char text[TEXT_SIZE];
    if (disk_size > 0) {
        snprintf(text, sizeof text, "%ld tiles: more than the disk", tiles);
        drawtext(video_next, 50, 90, text);
        snprintf(text, sizeof text, "cache holds (%d tiles).", disk_size);
        drawtext(video_next, 50, 107, text);
    } else {
        snprintf(text, sizeof text, "%ld tiles, but the disk cache", tiles);
        drawtext(video_next, 50, 90, text);
        drawtext(video_next, 50, 107, "is off: they will not be kept.");
    }
    char go[KEYLABEL_SIZE], back[KEYLABEL_SIZE];
    snprintf(text, sizeof text, "%s: go on. %s: back.", keylabel(SDLK_LALT, go, sizeof go),
             keylabel(SDLK_RETURN, back, sizeof back));
    drawtext(video_next, 50, 131, text);
    flip_next();
    int answer = -1;
    while (answer < 0) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            SDL_Delay(IDLE_MS);
            continue;
        }
        if (quit_asked(event))
            quitting = 1, answer = 0;
        else if (keypressed(event) == SDLK_LALT)
            answer = 1;
        else if (keypressed(event) == SDLK_RETURN)
            answer = 0;
    }
    return answer;
}

// Waits out a server's pause of ms milliseconds, the seconds left counted down on the
// status line. Returns 1 when Return stopped the wait, 0 once the pause is over; a quit
// request ends the program.
static int waitpause(const PanelLine &status, long ms)
{
    Uint32 start = SDL_GetTicks();
    long shown = -1;  // the seconds on the line
    for (;;) {
        long left = ms - (long)(SDL_GetTicks() - start);
        if (left + PAUSE_MARGIN_MS <= 0)
            return 0;
        long seconds = left > 0 ? (left + 999) / 1000 : 1;
        if (seconds != shown) {
            char text[TEXT_SIZE];
            snprintf(text, sizeof text, "Server busy: waiting %ld s", seconds);
            status.write(text);
            flip_next();
            shown = seconds;
        }
        if (stopasked())
            return 1;
        SDL_Delay(IDLE_MS);
    }
}

// Gives the downloads the keys ahead of the walk, at most FETCH_MAX waiting to be taken.
static void planahead(Walk &ahead, long &planned, long asked, int layers)
{
    while (!walk_done(ahead) && planned - asked + layers <= FETCH_MAX) {
        int ok = 1;
        for (int l = 0; l < layers && ok; l++)
            if ((ok = walk_skipped(walk_key(ahead)) || plan_ahead(walk_key(ahead))))
                planned++, walk_next(ahead);
        if (!ok)
            break;
    }
}

// The preload's walk on its panel over the menu, which shows the tiles counted. Returns
// the tiles visited; failed counts the tiles that were not available. A quit request
// ends the program.
static int walkall(SDL_Surface *menu, long tiles, long &failed)
{
    if (menu)
        SDL_BlitSurface(menu, nullptr, video_next, nullptr);
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "Loading zoom levels to cache...");
    PanelLine status(COUNT_X, STATUS_Y, COUNT_W, STATUS_H), counter(COUNT_X, COUNT_Y, COUNT_W, COUNT_H);
    char tilestext[TEXT_SIZE], text[TEXT_SIZE];
    snprintf(tilestext, sizeof tilestext, "%ld tiles to load", tiles);
    status.write(tilestext);

    // The downloads run ahead of the walk, at most FETCH_MAX keys; gettile is asked for
    // the keys in the same order as one tile at a time, so the caches end up the same.
    Walk ahead = walk_start(cache_levels), now = walk_start(cache_levels);
    long planned = 0, asked = 0;  // keys given to the downloads ahead, and to gettile
    long stopat = -1;   // after a stop: the planned keys (local ones are not) gettile needs
    long askedplan = 0; // planned keys given to gettile, to be counted against stopat
    int layers = view_base(mapview.s) >= 0 ? 2 : 1;
    int count = 0;
    long done = 0;  // tiles given to gettile: the bar and "n / N" count these, of tiles
    plan_begin();
    while (!walk_done(now) && (stopat < 0 || askedplan < stopat)) {
        if (stopat < 0)
            planahead(ahead, planned, asked, layers);
        count++;
        do {
            TileKey k = walk_key(now);
            if (!walk_skipped(k)) {
                gettile(k);  // the images are not drawn
                askedplan++;
                done++;
                // A paused server is waited for, then the plan starts again at this key
                // from the caches as they are, and the tile is asked for once more.
                if (tile_failed && tile_pausems > 0 && stopat < 0) {
                    plan_end();  // nothing of it starts when the pause ends
                    int stopped = waitpause(status, tile_pausems);
                    status.write(tilestext);
                    if (stopped) {
                        stopat = fetch_stop();
                    } else {
                        plan_begin();
                        ahead = now, planned = asked, askedplan = 0;
                        planahead(ahead, planned, asked, layers);
                        gettile(k);
                        askedplan++;
                    }
                }
                failed += tile_failed;
            }
            asked++;
        } while (!walk_next(now));
        progress(tiles > 0 ? (double)done / tiles : 1.0);
        snprintf(text, sizeof text, "%ld / %ld", done, tiles);
        counter.write(text);
        flip_next();
        fetch_poll();
        if (stopat < 0 && stopasked())
            stopat = fetch_stop();
    }
    plan_end();
    return count;
}

// Says on a panel over the menu how many of the preload's tiles were not available,
// until a key or button is pressed, or for a while.
static void tellfailed(SDL_Surface *menu, long failed)
{
    if (menu)
        SDL_BlitSurface(menu, nullptr, video_next, nullptr);
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
    char text[TEXT_SIZE];
    snprintf(text, sizeof text, "%ld tile%s could not be loaded.", failed, failed == 1 ? "" : "s");
    drawtext(video_next, 50, 90, text);
    drawtext(video_next, 50, 107, "Try the preload again later.");
    drawtext(video_next, 50, 131, "Press a key.");
    flip_next();
    notice_wait();
}

// The preload of a view without a server (no template, or a placeholder) or whose tiles
// are all local is refused on a panel that says why.
static int refusenothing(long tiles)
{
    if (!view_usable(mapview.s)) {
        notice("No preload: this map has no server", "(see urls.txt).");
        return 1;
    }
    if (tiles == 0) {
        notice("Nothing to preload: this map's", "tiles are on the card already.");
        return 1;
    }
    return 0;
}

int preload()
{
    if (refusebulk() || refusenothing(walk_count(cache_levels)))
        return 0;
    // Keys pressed before the preload began are the menu's: they wait for it.
    SDL_Event early[EARLY_EVENTS];
    int nearly = SDL_PeepEvents(early, EARLY_EVENTS, SDL_GETEVENT, SDL_ALLEVENTS);
    if (nearly < 0)
        nearly = 0;
    SDL_Surface *menu = copynext();  // the menu under the panels
    long tiles = walk_count(cache_levels), failed = 0;
    int quitting = 0, count = 0;
    if (tiles <= disk_size || askbig(tiles, quitting))
        count = walkall(menu, tiles, failed);
    else if (menu)
        SDL_BlitSurface(menu, nullptr, video_next, nullptr);  // next as the menu left it
    if (failed > 0 && !quitting)
        tellfailed(menu, failed);
    if (menu)
        SDL_FreeSurface(menu);
    for (int i = 0; i < nearly; i++)
        SDL_PushEvent(&early[i]);
    if (quitting) {
        SDL_Event event;
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
    return count;
}

int applysize(int size)
{
    if (size == config.cache_size)
        return 0;
    int oldnext = disk_next;
    // The index is resized first, so that a failure leaves every file in place.
    if (diskindex_resize(size) != 0)
        return -1;
    // The index and the settings are read together at start-up: the size goes to
    // data/config.dat at once (a failed write is dropped; leaving the menu tries again).
    config.cache_size = size;
    config_save();
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, PANEL_W, PANEL_H, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "Cleaning cache...");
    for (int n = size; n < oldnext; n++) {
        progress((double)(n - size) / (oldnext - size));
        char path[DISKNAME_SIZE];
        diskname(path, sizeof path, n);
        unlink(path);  // a missing file is no error
        flip_next();
    }
    return 0;
}
