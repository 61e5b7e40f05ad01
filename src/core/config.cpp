// The settings record and data/config.dat; the writing of the three state files and
// quit(). The main loop and the menu change config; only quit() writes the files.
#include "core/config.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/files.h"
#include "core/geometry.h"
#include "core/init.h"
#include "core/paths.h"
#include "display/draw.h"
#include "display/transition.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "ui/favorite.h"

// ---- settings ----------------------------------------------------------------------
Config config;  // the user's settings, data/config.dat byte for byte
static char unsaved[160];  // the first save that failed since quit began: "PATH: reason", or ""

// The "not saved" panel at quit.
static const Uint32 UNSAVED_MS = 5000;      // longest it stays, ms
static const Uint32 UNSAVED_POLL_MS = 50;   // its wait between looks for a key, ms
static const int UNSAVED_W = 310, UNSAVED_H = 70;  // its size about the screen's centre, pixels
static const int UNSAVED_ALPHA = 224;       // its opacity, 0..255
static const int UNSAVED_TEXT_X = 12;       // left edge of its two lines, pixels
static const int UNSAVED_LINE1_Y = 96, UNSAVED_LINE2_Y = 116;  // tops of its lines, pixels
static const char *const UNSAVED_TITLE = "Not saved, the card is full or failing:";

static const Config CONFIG_DEFAULTS = {
    1600,  // cache_size, tiles
    1,     // effect
    0,     // info
    1,     // keyboard: Danzeff
    0,     // kml
    0,     // sky
    1,     // gps
};

void config_defaults()
{
    config = CONFIG_DEFAULTS;
}

void config_load()
{
    // A short file overwrites only the bytes it holds; the rest keep their defaults.
    unsigned char bytes[sizeof(Config)];
    long got = file_read("data/config.dat", bytes, sizeof bytes);
    if (got > 0)
        memcpy(&config, bytes, (size_t)got);
}

int savefile(const char *path, const void *data, size_t size)
{
    // With no place for the state the user was told at start that nothing is saved.
    if (!paths_saving()) {
        errno = EROFS;
        return -1;
    }
    if (file_replace(path, data, size) == 0)
        return 0;
    int err = errno;
    fprintf(stderr, "%s: not saved: %s\n", path, strerror(err));
    fflush(stderr);
    if (!unsaved[0])
        snprintf(unsaved, sizeof unsaved, "%s: %s", path, strerror(err));
    errno = err;
    return -1;
}

int config_save()
{
    return savefile("data/config.dat", &config, sizeof config);
}

int savestate()
{
    // A run told at start that it saves nothing has no failure to report.
    if (!state_loaded || !paths_saving())
        return 0;
    int failed = diskindex_save() != 0;
    failed += config_save() != 0;
    failed += favorite_save() != 0;
    return failed;
}

// Shows the user, over the last frame, that quitting could not save everything, until
// a key or button is pressed or UNSAVED_MS have passed.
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
    drawtext(video_screen, UNSAVED_TEXT_X, UNSAVED_LINE2_Y, unsaved);
    flip();
    for (Uint32 start = SDL_GetTicks(); SDL_GetTicks() - start < UNSAVED_MS; SDL_Delay(UNSAVED_POLL_MS))
        if (SDL_PollEvent(&event) && (event.type == SDL_KEYDOWN || event.type == SDL_JOYBUTTONDOWN))
            break;
}

// The way out of quit() and fail(): the state files, the media layer, "quit!", status.
// A save that failed at the user's quit is shown and ends the process with status 1.
[[noreturn]] static void finish(int status)
{
    unsaved[0] = '\0';
    if (savestate() != 0 && status == 0) {
        showunsaved();
        status = 1;
    }
    SDL_FreeSurface(video_prev);
    SDL_FreeSurface(video_next);
    video_prev = video_next = nullptr;
    SDL_Quit();
    fetch_close();
    fputs("quit!\n", stdout);
    fflush(stdout);
    exit(status);
}

void quit()
{
    finish(0);
}

void fail(const char *format, ...)
{
    if (format) {
        va_list args;
        va_start(args, format);
        vfprintf(stderr, format, args);
        va_end(args);
        fputc('\n', stderr);
        fflush(stderr);
    }
    finish(1);
}
