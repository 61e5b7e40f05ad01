// The favorites table and data/favorite.dat. Start-up reads it, the menu changes
// entries, quit() writes it back through savestate().
#include "ui/favorite.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"

// ---- favorites ---------------------------------------------------------------------
Favorite favorite[FAVORITES];  // 99 slots, data/favorite.dat byte for byte

void favorite_load()
{
    memset(favorite, 0, sizeof favorite);
    FILE *f = fopen("data/favorite.dat", "rb");
    if (!f)
        return;
    size_t got = fread(favorite, 1, sizeof favorite, f);
    (void)got;  // a short file fills only the leading entries
    fclose(f);
}

int favorite_save()
{
    return savefile("data/favorite.dat", favorite, sizeof favorite);
}
