// The menu screen and its actions: view and settings changes, favorites, and the lines
// that start the cache preload and the cache resize (ui/preload.h). Only the menu writes
// menu_item, favorite_index and cache_levels; it changes the view (through mapview.h),
// config and favorite.
#include "ui/menu.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/keynames.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/banner.h"
#include "display/draw.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/gps.h"
#include "tiles/disk.h"
#include "tiles/viewopts.h"
#include "tiles/viewpick.h"
#include "tiles/views.h"
#include "ui/favorite.h"
#include "ui/help.h"
#include "ui/listscreen.h"
#include "ui/notice.h"
#include "ui/preload.h"
#include "ui/search.h"
#include "ui/textinput.h"

// ---- menu state --------------------------------------------------------------------
int menu_item;          // selected line, 0..15
int favorite_index;     // favorite shown on lines 3 and 4, 0..98
int (*menu_textsource)(SDL_Surface *, int, int, char *, int) = textinput;  // names favorites
static int worksize;    // cache size shown on line 12 in this opening, tiles

// The free bytes of the card the disk cache is on, or -1 when it cannot be told.
static long long cardroom()
{
    struct statvfs fs;
    if (statvfs("cache", &fs) != 0 && statvfs(".", &fs) != 0)
        return -1;
    return (long long)fs.f_bavail * (long long)fs.f_frsize;
}
long long (*menu_cardroom)() = cardroom;  // bytes; tests point it elsewhere

// ---- constants ---------------------------------------------------------------------
enum { LINES = 17, LINE_SIZE = 128 };
static const int LINE_X = 24;                // left edge of the line texts, pixels
static const int CURSOR_X = 4;               // left edge of the cursor, pixels
static const int LINES_TOP = 55;             // y of line 0, under the logo's rule, pixels
static const int LINES_SPAN = 173;           // from line 0's y to the last line's, pixels
static const int LEVELS_MIN = 1, LEVELS_MAX = 9;     // preload depth, zoom levels
static const int SIZE_LEAST = 100;           // smallest non-zero working size, tiles
static const int SIZE_TOP = 3276800;         // largest working size (100 x 2^15), tiles
static const int SIZE_PER_MB = 50;           // tiles per megabyte shown on line 12
static const int NAME_LIMIT = 46;            // text entry limit of a favorite name
static const int PANEL_ALPHA = 200;          // alpha of every menu panel
static const int PANEL_W = 300, PANEL_H = 70;  // the cleaning's question panel, pixels

static const char *onoff(int field) { return field ? "Yes" : "No"; }

// The value of each line that shows one, in a static buffer the next call overwrites.
static char value_buf[LINE_SIZE];  // the last value formatted, characters

static const char *viewvalue() { return view_shownname(mapview.s); }

// A name read from a damaged file may hold no terminator: at most its field is shown.
static const char *favoritevalue()
{
    const Favorite &f = favorite[favorite_index];
    snprintf(value_buf, sizeof value_buf, "(%d) %.*s", favorite_index + 1, (int)FAVORITE_NAME, f.name);
    return value_buf;
}

static const char *infovalue()
{
    return config.info == INFO_IMPERIAL ? "Yes, miles" : onoff(config.info);
}

// The bar off, on with a metric scale, on with an imperial one, and round again.
static void stepinfo(int by)
{
    int kind = config.info == INFO_IMPERIAL ? 2 : config.info ? 1 : 0;
    config.info = (kind + (by > 0 ? 1 : 2)) % 3;
}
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


// The largest size of the ring the card can hold: the slots the cache has and the tiles
// its free room takes, at most 3276800.
static int sizetop()
{
    long long room = menu_cardroom();
    long long tiles = room < 0 ? SIZE_TOP : room * SIZE_PER_MB / (1024 * 1024) + config.cache_size;
    int top = SIZE_LEAST;
    while ((long long)top * 2 <= tiles && top * 2 <= SIZE_TOP)
        top *= 2;
    return top;
}

// The working size runs through the ring 0, 100, 200, ... up to what the card holds,
// in either direction.
static void doublesize()
{
    int doubled = (int32_t)((uint32_t)worksize * 2u);  // wraps as a 32-bit int
    if (doubled == 0)
        doubled = SIZE_LEAST;
    else if (doubled > sizetop())
        doubled = 0;
    worksize = doubled;
}

static void halvesize()
{
    int halved = worksize / 2;
    if (halved == 0)
        halved = sizetop();
    else if (halved < SIZE_LEAST)
        halved = 0;
    worksize = halved;
}

// Waits for the answer to the question on the screen: 1 for B (Alt), 0 for Start
// (Return), Select (Escape) or a quit request, which is put back for the menu.
static int answer()
{
    for (;;) {
        int key = notice_key(0);
        if (key == NOTICE_QUIT)
            return 0;
        if (key == SDLK_LALT)
            return 1;
        if (key == SDLK_RETURN || key == SDLK_ESCAPE)
            return 0;
    }
}

// Shows a w x h panel with question and the line "B (Alt): YES   Start (Return): NO",
// both from column x, and waits for its answer (answer()).
static int ask(int w, int h, int x, const char *question, const char *yesword, const char *noword)
{
    drawbox(video_next, SCREEN_MIDX, SCREEN_MIDY, w, h, PANEL_ALPHA);
    drawtext(video_next, x, 94, question);
    char text[LINE_SIZE], yes[KEYLABEL_SIZE], no[KEYLABEL_SIZE];
    snprintf(text, sizeof text, "%s: %s   %s: %s", keylabel(SDLK_LALT, yes, sizeof yes), yesword,
             keylabel(SDLK_RETURN, no, sizeof no), noword);
    drawtext(video_next, x, 124, text);
    flip_next();
    return answer();
}

// Asks whether a size that deletes cached tiles is applied: 1 for B (Alt), 0 for Start
// (Return), Select (Escape) or a quit request, which is put back for the menu.
static int askshrink(int size)
{
    char text[LINE_SIZE];
    snprintf(text, sizeof text, "Size %d deletes %d cached tiles.", size, disk_next - size);
    return ask(PANEL_W, PANEL_H, 22, text, "delete", "keep them");
}

// The other set, from its start: the start view for the normal set when it can show
// anything, else the set's first view that can.
static void switchsets()
{
    toggle(config.sky);
    mapview_setview(view_setstart(config.sky == 1, MAPVIEW_START.s));
    banner_view(mapview.s);
}

// The first start's view: the whole world in the start view (in the normal set).
static void defaultview()
{
    if (config.sky)
        toggle(config.sky);
    MapView v = MAPVIEW_START;
    mapview_jump(v.x, v.y, v.z, view_setstart(0, v.s));
    banner_view(mapview.s);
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

// Whether a name holds anything but spaces (at most its field is read).
static bool named(const char *name)
{
    for (int i = 0; i < FAVORITE_NAME && name[i]; i++)
        if (name[i] != ' ')
            return true;
    return false;
}

// Asks on a panel whether the named favorite in use is replaced: 1 for B (Alt), 0 for
// Start (Return), Select (Escape) or a quit request, which is put back for the menu.
static int askreplace(const Favorite &f)
{
    char text[LINE_SIZE];
    snprintf(text, sizeof text, "Replace the favorite \"%.*s\"?", 30, f.name);
    return ask(314, 70, 12, text, "replace", "keep it");
}

// Names the entry, stores the view in it and writes data/favorite.dat at once, so
// that switching the device off does not lose it. A named entry is replaced only once
// the user said so; a cancelled entry or a blank name leaves the entry as it was.
static void savefavorite()
{
    Favorite &f = favorite[favorite_index];
    if (f.used && named(f.name) && !askreplace(f))
        return;
    drawbox(video_next, SCREEN_MIDX, 28, 314, 54, PANEL_ALPHA);
    drawtext(video_next, 8, 8, "Enter the name for this favorite:");
    char name[NAME_LIMIT + 2] = "";
    int typed = menu_textsource(video_next, 8, 40, name, NAME_LIMIT);
    name[sizeof name - 1] = 0;
    if (!typed || !named(name))
        return;
    memset(f.name, 0, sizeof f.name);
    memcpy(f.name, name, strlen(name));
    f.x = mapview.x;
    f.y = mapview.y;
    f.z = (int8_t)mapview.z;
    f.s = (int8_t)mapview.s;
    f.used = 1;
    favorite_save();
}


// ---- the lines -------------------------------------------------------------------
// What Left or Right (by -1 or 1) and Left Alt do on each line. An Alt action returns
// LIST_REDRAW to stay in the menu or LIST_LEAVE to leave it.
static void sideview(int by)
{
    mapview_setview(view_next(mapview.s, by > 0 ? 1 : -1, config.sky));
    banner_view(mapview.s);
}
static void sideinfo(int by) { stepinfo(by); }
static void sidekml(int) { toggle(config.kml); }
static void sidegps(int) { toggle(config.gps); gps_resume(); }
static void sideeffect(int) { toggle(config.effect); }
static void sidekeyboard(int) { toggle(config.keyboard); }
static void sidesize(int by) { by > 0 ? doublesize() : halvesize(); }
static void sidesets(int) { switchsets(); }

static int leave() { return LIST_LEAVE; }
static int altsearch() { geocode(); return LIST_LEAVE; }
static int altdirections() { directions(); return LIST_LEAVE; }
static int altload() { loadfavorite(); return LIST_LEAVE; }
static int altsave() { savefavorite(); return LIST_LEAVE; }
static int altdefault() { defaultview(); return LIST_LEAVE; }
static int altinfo() { sideinfo(1); return LIST_REDRAW; }
static int altkml() { sidekml(1); return LIST_REDRAW; }
static int altgps() { sidegps(1); return LIST_REDRAW; }
static int alteffect() { sideeffect(1); return LIST_REDRAW; }
static int altkeyboard() { sidekeyboard(1); return LIST_REDRAW; }
static int altpreload() { preload(); return LIST_REDRAW; }
static int altsize()
{
    if (worksize == config.cache_size || worksize >= disk_next || askshrink(worksize))
        applysize(worksize);
    else
        worksize = config.cache_size;
    return LIST_REDRAW;
}
static int altsets() { switchsets(); return LIST_REDRAW; }
static int althelp() { help(); return LIST_REDRAW; }
static int altquit() { quit(); }

static const ListLine lines[LINES] = {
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
    {"Help: keys and map sources",   nullptr,        nullptr,       althelp},
    {"Exit menu",                    nullptr,        nullptr,       leave},
    {"Quit Orvista",                 nullptr,        nullptr,       altquit},
};

static const ListScreen screen = {lines, LINES, &menu_item};

void menuline(int i, char *buf, size_t size) { list_line(screen, i, buf, size); }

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
    list_draw(video_next, screen, LINE_X, CURSOR_X, LINES_TOP, LINES_SPAN);
    flip_next();
}

static int keyhelp(const ListScreen &, const ListLine &)
{
    help();
    return LIST_REDRAW;
}

static const ListKey menukeys[] = {
    // key                                        action
    {{SDLK_UP, "the line above"},                 list_up},
    {{SDLK_DOWN, "the line below"},               list_down},
    {{SDLK_LEFT, "change the line's value"},      list_left},
    {{SDLK_RIGHT, "change it the other way"},     list_right},
    {{SDLK_LALT, "run the line"},                 list_run},
    {{SDLK_RETURN, "back to the map"},            list_leave},
    {{SDLK_ESCAPE, "this help"},                  keyhelp},
};
enum { MENU_KEYS = sizeof menukeys / sizeof menukeys[0] };

const KeyHelp *menu_keys(int *n)
{
    static KeyHelp rows[MENU_KEYS];
    list_keyhelp(menukeys, MENU_KEYS, rows);
    *n = MENU_KEYS;
    return rows;
}

void menu()
{
    worksize = config.cache_size;
    drawmenu();
    for (;;) {
        int done = list_key(screen, menukeys, MENU_KEYS, list_nextkey(0));
        if (done == LIST_LEAVE)
            break;
        if (done == LIST_REDRAW)
            drawmenu();
    }
    // The settings outlive a power-off once the menu is left.
    config_save();
}
