// The measure mode: its key table and loop over the map. Changes the view through
// mapview.h and the points through geo/measure.h.
#include "ui/measure.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "core/geometry.h"
#include "core/mapview.h"
#include "core/keynames.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/coords.h"
#include "geo/gps.h"
#include "geo/gpx.h"
#include "geo/measure.h"
#include "ui/listscreen.h"

static const float STEP = 1.0f / 16.0f;  // tile units per d-pad press: 16 pixels

// What an action asks of the loop in measure(): DRAW shows the map again, END leaves. STAY is the
// loop's own default for a key without a row.
enum { STAY, DRAW, END };

static int drop()
{
    float lat, lon;
    xy2latlon(mapview.x, mapview.y, &lat, &lon, mapview.z);
    measure_add(lat, lon);
    return DRAW;
}

static int save()
{
    char path[64];
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    // The name is in UTC and 35 characters long for a four-digit year. It resolves to seconds, so
    // two saves within one second share a path.
    snprintf(path, sizeof path, "kml/measure-%04d-%02d-%02d_%02d-%02d-%02d.gpx", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The route is loaded back only when the save succeeded; the map is redrawn either way.
    if (measure_save(path) == 0)
        gpx_loadfile(path);
    return DRAW;
}

static int up() { mapview_pan(0.0f, -STEP); return DRAW; }
static int down() { mapview_pan(0.0f, STEP); return DRAW; }
static int left() { mapview_pan(-STEP, 0.0f); return DRAW; }
static int right() { mapview_pan(STEP, 0.0f); return DRAW; }
static int zoomin() { mapview_zoom(-1); return DRAW; }
static int zoomout() { mapview_zoom(1); return DRAW; }
static int undo() { measure_undo(); return DRAW; }
static int end() { return END; }

struct MeasureKey {
    int value;
    int (*action)();
    const char *what;  // as the help screen lists it, NULL: listed with the key before
};

// A row with a NULL what must follow the row whose text covers it, as the three arrows after
// SDLK_UP do.
static const MeasureKey keys[] = {
    // value         action   what
    {SDLK_UP,        up,      "move the map under the cross"},
    {SDLK_DOWN,      down,    nullptr},
    {SDLK_LEFT,      left,    nullptr},
    {SDLK_RIGHT,     right,   nullptr},
    {SDLK_BACKSPACE, zoomin,  "zoom in"},
    {SDLK_TAB,       zoomout, "zoom out"},
    {SDLK_LALT,      drop,    "drop a point at the cross"},
    {SDLK_LCTRL,     undo,    "take the last point back"},
    {SDLK_SPACE,     save,    "save the line as a route"},
    {SDLK_RETURN,    end,     "end the measure"},
    {SDLK_ESCAPE,    end,     "end the measure"},
};
enum { KEYS = sizeof keys / sizeof keys[0] };

const KeyHelp *measure_keys(int *n)
{
    // Static because the caller gets a pointer to it; each call refills the same rows. Of the 11
    // keys 8 have a text, and SDLK_UP is listed as KEY_DPAD for all four arrows.
    static KeyHelp rows[KEYS];
    int m = 0;
    for (const MeasureKey &k : keys)
        if (k.what)
            rows[m++] = KeyHelp{k.value == SDLK_UP ? KEY_DPAD : k.value, k.what};
    *n = m;
    return rows;
}

void measure()
{
    // Points are cleared on entry and again on leaving, so a line not saved before the end is
    // gone.
    measure_clear();
    measure_on = true;
    gps_pause();
    display(KIND_NONE);
    for (;;) {
        int key = list_nextkey(0);
        int done = STAY;
        // Each key value has one row, so at most one action runs although the loop goes on to the
        // end.
        for (const MeasureKey &k : keys)
            if (k.value == key)
                done = k.action();
        if (done == END)
            break;
        if (done == DRAW)
            display(KIND_NONE);
    }
    measure_on = false;
    measure_clear();
}
