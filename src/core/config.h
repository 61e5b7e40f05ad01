// The settings record and its file data/config.dat, and savefile(), the one way a state
// file is written. The menu and the main loop change config; start-up reads it.
#pragma once
#include <cstddef>
#include <cstdint>

// data/config.dat is these 28 bytes, little-endian, no header.
struct Config {
    int32_t cache_size;  // tiles in the disk cache; 0 turns it off
    int32_t effect;      // transition effects on
    int32_t info;        // information bar shown; INFO_IMPERIAL: its scale in feet and miles
    int32_t keyboard;    // 0 Arcade, otherwise Danzeff
    int32_t kml;         // KML overlays drawn
    int32_t sky;         // sky set of views (14..22) selected
    int32_t gps;         // the view follows gpsd's fix and shows its marker
};
static_assert(sizeof(Config) == 28, "config.dat is 28 bytes");
static_assert(offsetof(Config, gps) == 24, "gps is the seventh field");

extern Config config;
enum { INFO_IMPERIAL = 2 };  // config.info with the bar on and the scale bar imperial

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

enum { SAVE_FAILURE_SIZE = 160 };  // bytes of save_failure, with its terminator
extern char save_failure[SAVE_FAILURE_SIZE];  // first failed save since it was emptied: "PATH: reason", or ""
