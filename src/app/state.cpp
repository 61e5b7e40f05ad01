// The state files and the roof's part of the way out: state_load() (start-up) alone sets
// state_loaded; savestate() and quit_leave() run the lists below.
#include "app/state.h"

#include <sys/stat.h>

#include "app/lastview.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/views.h"
#include "ui/favorite.h"

int state_loaded;  // 1 once the state files have been read, flag

// The savers of the state files, in the order they are written; each skips a file it
// cannot write.
static void (*const SAVERS[])() = {
    diskindex_save,                 // data/disk.dat
    [] { config_save(); },          // data/config.dat
    [] { favorite_save(); },        // data/favorite.dat
    [] { lastview_save(); },        // data/lastview.dat
};

// What the way out does before the screen and SDL go, in order.
static void (*const LEAVING[])() = {
    savestate,    // the state files, once read
    fetch_close,  // the HTTP handle and its connections
};

void state_load()
{
    memory_clear();
    config_defaults();
    config_load();
    if (config.sky)
        mapview_setview(view_first(1));
    lastview_load();  // where the last session ended; the first start stays on the world
    diskindex_load();
    mkdir("cache", 0755);
    mkdir("kml", 0755);
    favorite_load();
    state_loaded = 1;
}

void savestate()
{
    if (!state_loaded)
        return;
    for (auto save : SAVERS)
        save();
}

void quit_leave()
{
    for (auto step : LEAVING)
        step();
}
