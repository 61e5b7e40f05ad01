// The settings record, data/config.dat and savefile(). The main loop and the menu change
// config; config_load and the defaults are start-up's, config_save the way out's.
#include "core/config.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/files.h"

// ---- settings ----------------------------------------------------------------------
Config config;  // the user's settings, data/config.dat byte for byte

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
    char tmp[256];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp)
        return -1;
    FILE *f = file_create(tmp);
    if (!f)
        return -1;
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

int config_save()
{
    return savefile("data/config.dat", &config, sizeof config);
}
