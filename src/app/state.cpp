// The state files and the roof's part of the way out: state_load() (start-up) alone sets
// state_loaded; savestate() runs the list of savers below, and quit_leave() the way out.
#include "app/state.h"

#include <SDL/SDL.h>
#include <sys/stat.h>

#include "app/lastview.h"
#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/paths.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/views.h"
#include "ui/favorite.h"

int state_loaded;  // 1 once the state files have been read, flag

// The savers of the state files, in the order they are written; each returns 0, or -1
// for a file it could not write (said on standard error).
static int (*const SAVERS[])() = {
    diskindex_save,  // data/disk.dat
    config_save,     // data/config.dat
    favorite_save,   // data/favorite.dat
    lastview_save,   // data/lastview.dat
};

// The "not saved" panel at the user's quit.
static const Uint32 UNSAVED_MS = 5000;      // longest it stays, ms
static const Uint32 UNSAVED_POLL_MS = 50;   // its wait between looks for a key, ms
static const int UNSAVED_W = 310, UNSAVED_H = 70;  // its size about the screen's centre, pixels
static const int UNSAVED_ALPHA = 224;       // its opacity, 0..255
static const int UNSAVED_TEXT_X = 12;       // left edge of its two lines, pixels
static const int UNSAVED_LINE1_Y = 96, UNSAVED_LINE2_Y = 116;  // tops of its lines, pixels
static const char *const UNSAVED_TITLE = "Not saved, the card is full or failing:";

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

int savestate()
{
    save_failure[0] = '\0';
    // A run told at start that it saves nothing has no failure to report.
    if (!state_loaded || !paths_saving())
        return 0;
    int failed = 0;
    for (auto save : SAVERS)
        failed += save() != 0;
    return failed;
}

// Shows the user, over the last frame, that quitting could not save everything, until
// a key or button is pressed, a further quit request comes or UNSAVED_MS have passed.
static void showunsaved()
{
    if (!video_screen)
        return;
    // Presses made before (the quit's own) do not end the wait.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    drawbox(video_screen, SCREEN_MIDX, SCREEN_MIDY, UNSAVED_W, UNSAVED_H, UNSAVED_ALPHA);
    drawtext(video_screen, UNSAVED_TEXT_X, UNSAVED_LINE1_Y, UNSAVED_TITLE);
    drawtext(video_screen, UNSAVED_TEXT_X, UNSAVED_LINE2_Y, save_failure);
    flip();
    for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < UNSAVED_MS; SDL_Delay(UNSAVED_POLL_MS))
        if (SDL_PollEvent(&event) && (event.type == SDL_KEYDOWN || event.type == SDL_JOYBUTTONDOWN || quit_asked(event)))
            break;
}

int quit_leave(int status)
{
    // A save that failed at the user's quit is shown, and the process ends with status 1.
    if (savestate() != 0 && status == 0) {
        showunsaved();
        status = 1;
    }
    fetch_close();  // the HTTP handle and its connections
    return status;
}
