// The settings record, data/config.dat and savefile(). The main loop and the menu change
// config; config_load and the defaults are start-up's, config_save the way out's.
// savefile() alone writes save_failure.
#include "core/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/files.h"
#include "core/paths.h"

// ---- settings ----------------------------------------------------------------------
Config config;  // the user's settings, data/config.dat byte for byte
char save_failure[SAVE_FAILURE_SIZE];  // the first save that failed since the last savestate: "PATH: reason", or ""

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
    if (!save_failure[0])
        snprintf(save_failure, sizeof save_failure, "%s: %s", path, strerror(err));
    errno = err;
    return -1;
}

int config_save()
{
    return savefile("data/config.dat", &config, sizeof config);
}
