// The favorites table and its file data/favorite.dat, an exact image of the table.
// Start-up reads it, quit writes it, the menu changes entries.
#pragma once
#include <cstddef>
#include <cstdint>

enum { FAVORITES = 99, FAVORITE_NAME = 53 };

struct Favorite {
    float x, y;                // view centre, tile units at zoom z
    int8_t z, s;               // zoom level and view index
    uint8_t used;              // 1 when the entry holds a saved place
    char name[FAVORITE_NAME];  // zero-terminated name
};
static_assert(sizeof(Favorite) == 64, "favorite entries are 64 bytes");
static_assert(offsetof(Favorite, name) == 11, "favorite.dat layout");

extern Favorite favorite[FAVORITES];

// Clears the table and reads data/favorite.dat over it; a short or missing file
// leaves the rest zero.
void favorite_load();

// Writes the table to data/favorite.dat at once (as quit does). Returns 0, or -1 when
// the file could not be replaced (the old one is then untouched).
int favorite_save();
