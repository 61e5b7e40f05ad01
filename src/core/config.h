// The settings record, its file data/config.dat, the writing of the state files and
// quit() and fail(), the program's only ways out. The menu and the main loop change config.
#pragma once
#include <cstddef>
#include <cstdint>

// data/config.dat is these 28 bytes, little-endian, no header.
struct Config {
    int32_t cache_size;  // tiles in the disk cache; 0 turns it off
    int32_t effect;      // transition effects on
    int32_t info;        // information bar shown
    int32_t keyboard;    // 0 Arcade, otherwise Danzeff
    int32_t kml;         // KML overlays drawn
    int32_t sky;         // sky set of views (14..22) selected
    int32_t gps;         // the view follows gpsd's fix and shows its marker
};
static_assert(sizeof(Config) == 28, "config.dat is 28 bytes");
static_assert(offsetof(Config, gps) == 24, "gps is the seventh field");

extern Config config;

// Sets config to its defaults (1600, 1, 0, 1, 0, 0, 1).
void config_defaults();

// Reads data/config.dat over config; a missing file changes nothing, a short one only
// the bytes it holds, bytes past the 28th are ignored.
void config_load();

// Writes config to data/config.dat at once (as quit does). Returns 0, or -1 when the
// file could not be replaced (the old one is then untouched).
int config_save();

// Writes size bytes to path through path.tmp and a rename, so the old file stays whole
// until the new one is. Returns 0 on success, -1 on failure (the old file is untouched).
int savefile(const char *path, const void *data, size_t size);

// Writes data/disk.dat, data/config.dat and data/favorite.dat when state_loaded is set.
// A file that cannot be written is skipped without a message.
void savestate();

// Writes the state files, releases the surfaces, the media layer and the HTTP handle,
// prints "quit!" and ends the process with status 0: the quit the user asked for.
// Never returns.
[[noreturn]] void quit();

// A fatal start-up failure: prints the reason (printf format and arguments, one line;
// NULL when the caller has printed it) on standard error, then does what quit() does but
// ends the process with status 1. Never returns.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
