// Where the map was at quit: data/lastview.dat, one small versioned record. Start-up
// reads it after the settings; the way out writes it through the savers of app/state.cpp.
#pragma once
#include <cstdint>

struct LastView {
    char magic[4];      // "OVLV"
    uint32_t version;   // LASTVIEW_VERSION
    float x, y;         // view centre, tile units at zoom z
    int32_t z, s;       // zoom level and view index
    uint32_t check;     // FNV-1a of the 24 bytes before it
};
static_assert(sizeof(LastView) == 28, "data/lastview.dat is 28 bytes");

enum { LASTVIEW_VERSION = 1 };

// The record of the view v as it is written (its check filled in).
LastView lastview_record(float x, float y, int z, int s);

// Reads data/lastview.dat and moves the view there. A missing file (the first start)
// or one that is not exactly such a record (size, magic, version, check, or a place the
// map cannot show) changes nothing: the map opens where it would have. Returns 1 when
// the view was restored, else 0.
int lastview_load();

// Writes the view on screen to data/lastview.dat at once. Returns 0, or -1 when the file
// could not be replaced (the old one is then untouched).
int lastview_save();
