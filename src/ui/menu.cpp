// The menu screen and its actions: view and settings changes, favorites, and the lines
// that start the cache preload and the cache resize (ui/preload.h). Only the menu writes
// menu_item, favorite_index and cache_levels; it changes the view (through mapview.h),
// config and favorite.
#include "ui/menu.h"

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
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/favorite.h"
#include "ui/preload.h"
#include "ui/search.h"
#include "ui/textinput.h"

// ---- menu state --------------------------------------------------------------------
int menu_item;          // selected line, 0..15
int favorite_index;     // favorite shown on lines 3 and 4, 0..98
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
static const int PANEL_ALPHA = 200;          // alpha of every menu panel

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
        if (event.type == SDL_QUIT)
            quit();
        else if (event.type == SDL_KEYDOWN)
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
