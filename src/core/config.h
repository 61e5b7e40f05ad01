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

// Replaces the state file at path with size bytes as file_replace does, so a power cut
// leaves the old file or the new one whole. Returns 0, or -1 when it failed (one line
// "PATH: not saved: REASON" on stderr; errno set) or when the run saves nothing (no
// place for the state was found at start; then silently).
int savefile(const char *path, const void *data, size_t size);

// Writes data/disk.dat, data/config.dat and data/favorite.dat when state_loaded is set.
// Returns how many of them could not be written (each said on stderr), 0 when all were
// or when the run saves nothing.
int savestate();

// Writes the state files, releases the surfaces, the media layer and the HTTP handle,
// prints "quit!" and ends the process: the quit the user asked for. Status 0, or 1 when
// a state file could not be written, which a panel on the screen then says for a few
// seconds (a key ends it). Never returns.
[[noreturn]] void quit();

// A fatal start-up failure: prints the reason (printf format and arguments, one line;
// NULL when the caller has printed it) on standard error, then does what quit() does but
// ends the process with status 1. Never returns.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
