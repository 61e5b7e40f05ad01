// The menu screen and its actions: view and settings changes, favorites, the cache
// preload and the cache resize. Only the menu writes menu_item, favorite_index and
// cache_levels; it changes the view (through mapview.h), config, favorite and the disk
// index.
#include "ui/menu.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/gps.h"
#include "geo/track.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/plan.h"
#include "tiles/preloadwalk.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/favorite.h"
#include "ui/search.h"
#include "ui/textinput.h"

// ---- menu state --------------------------------------------------------------------
int menu_item;          // selected line, 0..15
int favorite_index;     // favorite shown on lines 3 and 4, 0..98
int cache_levels = 3;   // zoom levels the preload fetches, 1..9
void (*menu_textsource)(SDL_Surface *, int, int, char *, int) = textinput;  // names favorites
static int worksize;    // cache size shown on line 12 in this opening, tiles

// ---- constants ---------------------------------------------------------------------
enum { LINES = 16, LINE_SIZE = 128 };
static const int LINE_X = 24;                // left edge of the line texts, pixels
static const int CURSOR_X = 4;               // left edge of the cursor, pixels
static const int LINES_TOP = 60;             // y of line 0, pixels
static const int LINES_SPAN = 170;           // spread of the sixteen lines, pixels
static const Uint32 IDLE_MS = 10;            // wait when no event is pending, ms
static const int LEVELS_MIN = 1, LEVELS_MAX = 9;     // preload depth, zoom levels
static const int SIZE_LEAST = 100;           // smallest non-zero working size, tiles
static const int SIZE_TOP = 3276800;         // largest working size (100 x 2^15), tiles
static const int SIZE_PER_MB = 50;           // tiles per megabyte shown on line 12
static const int NAME_LIMIT = 46;            // text entry limit of a favorite name
static const int BAR_LEFT = -20, BAR_TOP = 120, BAR_BOTTOM = 135;  // progress bar, pixels
static const int BAR_SPAN = 360;             // progress bar length at 100 %, pixels
static const int PANEL_ALPHA = 200;          // alpha of every menu panel
static const int COUNT_X = 50, COUNT_Y = 137;         // "n / N" of the preload, pixels
static const int COUNT_W = 260, COUNT_H = 17;         // the panel under it, pixels
static const int STATUS_Y = 104, STATUS_H = 15;       // the preload's tiles or wait, pixels
enum { EARLY_EVENTS = 128 };                 // events queued before the preload, most
static const Uint32 MESSAGE_MS = 5000;       // longest a preload's closing message stays, ms
static const long PAUSE_MARGIN_MS = 20;      // waited past a server's pause, ms

// What an action asks of the event loop.
enum { IGNORED, REDRAW, LEAVE };

static const char *onoff(int field) { return field ? "Yes" : "No"; }

static int liney(int i) { return LINES_TOP + i * LINES_SPAN / LINES; }

// The value of each line that shows one, in a static buffer the next call overwrites.
static char value_buf[LINE_SIZE];  // the last value formatted, characters

static const char *viewvalue() { return viewtitle(mapview.s); }

// A name read from a damaged file may hold no terminator: at most its field is shown.
static const char *favoritevalue()
{
    const Favorite &f = favorite[favorite_index];
    snprintf(value_buf, sizeof value_buf, "(%d) %.*s", favorite_index + 1, (int)FAVORITE_NAME, f.name);
    return value_buf;
}

static const char *infovalue() { return onoff(config.info); }
static const char *kmlvalue() { return onoff(config.kml); }
static const char *gpsvalue() { return onoff(config.gps); }
static const char *effectvalue() { return onoff(config.effect); }
static const char *keyboardvalue() { return config.keyboard ? "Danzeff" : "Arcade"; }
static const char *skyvalue() { return onoff(config.sky); }

static const char *levelsvalue()
{
    snprintf(value_buf, sizeof value_buf, "%d", cache_levels);
    return value_buf;
}

static const char *sizevalue()
{
    snprintf(value_buf, sizeof value_buf, "%d (~ %d MB)", worksize, worksize / SIZE_PER_MB);
    return value_buf;
}

// Shows next on screen through the counted flip.
static void shownext()
{
    if (video_screen && video_next)
        SDL_BlitSurface(video_next, nullptr, video_screen, nullptr);
    flip();
}

void drawmenu()
{
    if (!video_next)
        return;
    SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 0, 0, 0));
    if (media_logo) {
        SDL_Rect at = {0, 0, 0, 0};
        SDL_BlitSurface(media_logo, nullptr, video_next, &at);
    }
    drawtext(video_next, 232, 8, "Version 2.2");
    drawtext(video_next, 231, 20, "for TAMBRO");
    drawtext(video_next, CURSOR_X, liney(menu_item), ">");
    char line[LINE_SIZE];
    for (int i = 0; i < LINES; i++) {
        menuline(i, line, sizeof line);
        drawtext(video_next, LINE_X, liney(i), line);
    }
    shownext();
}

// ---- actions -----------------------------------------------------------------------

static void toggle(int32_t &field) { field = field == 0 ? 1 : 0; }

static void stepfavorite(int by)
{
    favorite_index += by;
    if (favorite_index < 0)
        favorite_index = FAVORITES - 1;
    if (favorite_index > FAVORITES - 1)
        favorite_index = 0;
}

static void steplevels(int by)
{
    cache_levels += by;
    if (cache_levels < LEVELS_MIN)
        cache_levels = LEVELS_MAX;
    if (cache_levels > LEVELS_MAX)
        cache_levels = LEVELS_MIN;
}

// The working size runs through the ring 0, 100, 200, ..., 3276800 in either direction.
static void doublesize()
{
    int doubled = (int32_t)((uint32_t)worksize * 2u);  // wraps as a 32-bit int
    if (doubled == 0)
        doubled = SIZE_LEAST;
    else if (doubled > SIZE_TOP)
        doubled = 0;
    worksize = doubled;
}

static void halvesize()
{
    int halved = worksize / 2;
    if (halved == 0)
        halved = SIZE_TOP;
    else if (halved < SIZE_LEAST)
        halved = 0;
    worksize = halved;
}

static void switchsets()
{
    toggle(config.sky);
    mapview_setview(view_first(config.sky == 1));
}

static void defaultview()
{
    mapview_jump(1.0f, 1.0f, ZOOM_WORLD, view_first(0));
    gps_pause();
}

// An entry from a damaged file whose view or zoom the map cannot show is not loaded.
static void loadfavorite()
{
    const Favorite &f = favorite[favorite_index];
    if (!f.used)
        return;
    if (f.s < 0 || f.s >= VIEWS || f.z < ZOOM_DEEPEST || f.z > ZOOM_WORLD ||
        !std::isfinite(f.x) || !std::isfinite(f.y))
        return;
    mapview_jump(f.x, f.y, f.z, f.s);
    gps_pause();
}

// Names the entry, stores the view in it and writes data/favorite.dat at once, so
// that switching the device off does not lose it.
static void savefavorite()
{
    Favorite &f = favorite[favorite_index];
    drawbox(video_next, SCREEN_MIDX, 28, 314, 54, PANEL_ALPHA);
    drawtext(video_next, 8, 8, "Enter the name for this favorite:");
    menu_textsource(video_next, 8, 40, f.name, NAME_LIMIT);
    f.x = mapview.x;
    f.y = mapview.y;
    f.z = (int8_t)mapview.z;
    f.s = (int8_t)mapview.s;
    f.used = 1;
    favorite_save();
}

// The bar of the preload and the cleaning: fraction 0..1 of the way, red over next.
static void progress(double fraction)
{
    float f = (float)fraction;
    int p = (int)(f * (float)BAR_SPAN + (float)BAR_LEFT);
    boxRGBA(video_next, (Sint16)BAR_LEFT, (Sint16)BAR_TOP, (Sint16)p, (Sint16)BAR_BOTTOM, 255, 0, 0, 255);
}

// The key symbol of a key press, or a button's number in its place as the menu reads
// buttons; -1 for any other event.
static int pressed(const SDL_Event &event)
{
    if (event.type == SDL_KEYDOWN)
        return event.key.keysym.sym;
    if (event.type == SDL_JOYBUTTONDOWN)
        return event.jbutton.button;
    return -1;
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
        if (pressed(event) == SDLK_RETURN)
            stop = 1;
    }
    return stop;
}

// Waits until a key or button is pressed or a while has passed; a quit request ends the
// wait too and is put back for the menu.
static void waitanykey()
{
    for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < MESSAGE_MS;) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            SDL_Delay(IDLE_MS);
            continue;
        }
        if (quit_asked(event))
            SDL_PushEvent(&event);  // for the menu to act on
        if (quit_asked(event) || pressed(event) >= 0)
            break;
    }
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
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, 400, 70, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "No preload: this map's server");
    drawtext(video_next, 50, 107, "allows no bulk download.");
    drawtext(video_next, 50, 131, "Press a key.");
    shownext();
    waitanykey();
    return 1;
}

// Asks whether a preload of more tiles than the disk cache holds goes on: 1 for Left
// Alt, 0 for Return or a quit request (then quitting is 1); other events are dropped.
static int askbig(long tiles, int &quitting)
{
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, 400, 70, PANEL_ALPHA);
    char text[LINE_SIZE];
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
    drawtext(video_next, 50, 131, "Left Alt: go on. Return: back.");
    shownext();
    int answer = -1;
    while (answer < 0) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            SDL_Delay(IDLE_MS);
            continue;
        }
        if (quit_asked(event))
            quitting = 1, answer = 0;
        else if (pressed(event) == SDLK_LALT)
            answer = 1;
        else if (pressed(event) == SDLK_RETURN)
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
            char text[LINE_SIZE];
            snprintf(text, sizeof text, "Server busy: waiting %ld s", seconds);
            status.write(text);
            shownext();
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
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, 400, 70, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "Loading zoom levels to cache...");
    int total = 0;
    for (int k = 2; k <= cache_levels + 1; k++)
        total = (int)(total + pow(4.0, k));
    PanelLine status(COUNT_X, STATUS_Y, COUNT_W, STATUS_H), counter(COUNT_X, COUNT_Y, COUNT_W, COUNT_H);
    char tilestext[LINE_SIZE], text[LINE_SIZE];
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
    plan_begin();
    while (!walk_done(now) && (stopat < 0 || askedplan < stopat)) {
        if (stopat < 0)
            planahead(ahead, planned, asked, layers);
        count++;
        progress((double)count / total);
        snprintf(text, sizeof text, "%d / %d", count, total);
        counter.write(text);
        do {
            TileKey k = walk_key(now);
            if (!walk_skipped(k)) {
                gettile(k);  // the images are not drawn
                askedplan++;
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
        shownext();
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
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, 400, 70, PANEL_ALPHA);
    char text[LINE_SIZE];
    snprintf(text, sizeof text, "%ld tile%s could not be loaded.", failed, failed == 1 ? "" : "s");
    drawtext(video_next, 50, 90, text);
    drawtext(video_next, 50, 107, "Try the preload again later.");
    drawtext(video_next, 50, 131, "Press a key.");
    shownext();
    waitanykey();
}

int preload()
{
    if (refusebulk())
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
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, 400, 70, PANEL_ALPHA);
    drawtext(video_next, 50, 90, "Cleaning cache...");
    for (int n = size; n < oldnext; n++) {
        progress((double)(n - size) / (oldnext - size));
        char path[DISKNAME_SIZE];
        diskname(path, sizeof path, n);
        unlink(path);  // a missing file is no error
        shownext();
    }
    return 0;
}

// ---- the lines -------------------------------------------------------------------
// What Left or Right (by -1 or 1) and Left Alt do on each line. An Alt action returns
// REDRAW to stay in the menu or LEAVE to leave it.
static void sideview(int by) { mapview_setview(view_step(mapview.s, by > 0 ? 1 : -1, config.sky)); }
static void sideinfo(int) { toggle(config.info); }
static void sidekml(int) { toggle(config.kml); }
static void sidegps(int) { toggle(config.gps); gps_resume(); }
static void sideeffect(int) { toggle(config.effect); }
static void sidekeyboard(int) { toggle(config.keyboard); }
static void sidesize(int by) { by > 0 ? doublesize() : halvesize(); }
static void sidesets(int) { switchsets(); }

static int leave() { return LEAVE; }
static int altsearch() { geocode(); return LEAVE; }
static int altdirections() { directions(); return LEAVE; }
static int altload() { loadfavorite(); return LEAVE; }
static int altsave() { savefavorite(); return LEAVE; }
static int altdefault() { defaultview(); return LEAVE; }
static int altinfo() { sideinfo(1); return REDRAW; }
static int altkml() { sidekml(1); return REDRAW; }
static int altgps() { sidegps(1); return REDRAW; }
static int alteffect() { sideeffect(1); return REDRAW; }
static int altkeyboard() { sidekeyboard(1); return REDRAW; }
static int altpreload() { preload(); return REDRAW; }
static int altsize() { applysize(worksize); return REDRAW; }
static int altsets() { switchsets(); return REDRAW; }
static int altquit() { quit(); }

struct Line {
    const char *name;          // the line's text, or its text before the value
    const char *(*value)();    // the value shown after the name, or NULL
    void (*side)(int by);      // Left (-1) or Right (1), or NULL: nothing but a redraw
    int (*alt)();              // Left Alt, or NULL: nothing but a redraw
};

static const Line lines[LINES] = {
    // name                          value           Left/Right     Left Alt
    {"Current view: ",               viewvalue,      sideview,      leave},
    {"Enter address...",             nullptr,        nullptr,       altsearch},
    {"Get directions...",            nullptr,        nullptr,       altdirections},
    {"Load favorite: ",              favoritevalue,  stepfavorite,  altload},
    {"Save favorite: ",              favoritevalue,  stepfavorite,  altsave},
    {"Default view",                 nullptr,        nullptr,       altdefault},
    {"Show informations: ",          infovalue,      sideinfo,      altinfo},
    {"Show KML data: ",              kmlvalue,       sidekml,       altkml},
    {"Center map on GPS: ",          gpsvalue,       sidegps,       altgps},
    {"Transition effects: ",         effectvalue,    sideeffect,    alteffect},
    {"Keyboard type: ",              keyboardvalue,  sidekeyboard,  altkeyboard},
    {"Cache zoom levels: ",          levelsvalue,    steplevels,    altpreload},
    {"Cache size: ",                 sizevalue,      sidesize,      altsize},
    {"Switch to sky/moon/mars: ",    skyvalue,       sidesets,      altsets},
    {"Exit menu",                    nullptr,        nullptr,       leave},
    {"Quit Orvista",                 nullptr,        nullptr,       altquit},
};

void menuline(int i, char *buf, size_t size)
{
    if (i < 0 || i >= LINES) {
        snprintf(buf, size, "%s", "");
        return;
    }
    const Line &l = lines[i];
    snprintf(buf, size, "%s%s", l.name, l.value ? l.value() : "");
}

// Acts on one key symbol (or joystick button number) for the selected line.
static int menukey(int key)
{
    // A selection outside the lines (set from outside) has no actions of its own.
    static const Line none = {"", nullptr, nullptr, nullptr};
    const Line &l = menu_item >= 0 && menu_item < LINES ? lines[menu_item] : none;
    switch (key) {
    case SDLK_DOWN:
        menu_item = menu_item >= LINES - 1 ? 0 : menu_item + 1;
        return REDRAW;
    case SDLK_UP:
        menu_item = menu_item <= 0 ? LINES - 1 : menu_item - 1;
        return REDRAW;
    case SDLK_RETURN:
        return LEAVE;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (l.side)
            l.side(key == SDLK_RIGHT ? 1 : -1);
        return REDRAW;
    case SDLK_LALT:
        return l.alt ? l.alt() : REDRAW;
    default:
        return IGNORED;
    }
}

void menu()
{
    worksize = config.cache_size;
    drawmenu();
    for (;;) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            gps_poll();
            track_step();  // a recording goes on under the menu
            SDL_Delay(IDLE_MS);
            continue;
        }
        int key;
        quit_on(event);
        if (event.type == SDL_KEYDOWN)
            key = event.key.keysym.sym;
        else if (event.type == SDL_JOYBUTTONDOWN)
            key = event.jbutton.button;
        else
            continue;
        int done = menukey(key);
        if (done == LEAVE)
            break;
        if (done == REDRAW)
            drawmenu();
    }
    // The settings outlive a power-off once the menu is left.
    config_save();
}
