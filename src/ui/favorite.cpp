// The favorites table and data/favorite.dat. Start-up reads it, the menu changes
// entries, quit() writes it back through the savers of app/state.cpp.
#include "ui/favorite.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/files.h"

// ---- favorites ---------------------------------------------------------------------
Favorite favorite[FAVORITES];  // 99 slots, data/favorite.dat byte for byte

void favorite_load()
{
    memset(favorite, 0, sizeof favorite);
    // A short file fills only the leading entries.
    file_read("data/favorite.dat", favorite, sizeof favorite);
}

int favorite_save()
{
    return savefile("data/favorite.dat", favorite, sizeof favorite);
}
