// Fuzz target of PMTiles archives: the bytes are the file of a pmtiles: view, opened as
// urls.txt names it, asked for its deepest zoom, its name and attribution, and read at
// a few tiles, each drawn through gettile. Every offset and length an archive gives is
// checked against the file, so no input reads outside its bytes or past the cache.
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "core/screen.h"
#include "tiles/cache.h"
#include "tiles/imagecheck.h"
#include "tiles/key.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/pmtiles.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

static const int VIEW = 11;  // the slot of the archive

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_rundir();
        fuzz_video();
        fuzz_urlsfor(VIEW, "pmtiles:f.pmtiles");
        ready = true;
    }
    fuzz_writefile("f.pmtiles", data, size);
    memory_clear();
    fflush(stderr);
    if (readurls("urls.txt") != 0)
        fuzz_fail("urls.txt refused for its PMTiles archive");
    int deepest = local_maxzoom(VIEW);
    if (deepest < -1 || deepest > 30)
        fuzz_fail("a deepest zoom out of range");
    const char *title = viewtitle(VIEW);
    if (strlen(title) > LOCAL_NAME_SIZE - 1)
        fuzz_fail("a view name longer than its room");
    const char *credit = view_attribution(VIEW);
    if (credit && strlen(credit) > ATTRIBUTION_SIZE - 1)
        fuzz_fail("an attribution longer than its room");
    static const int keys[][3] = {{0, 0, 17}, {0, 0, 16}, {1, 1, 16}, {2, 1, 15}, {0, 0, 12}, {5, 3, 14}};
    for (const auto &k : keys) {
        const unsigned char *bytes = nullptr;
        int n = pmtiles_read(VIEW, 17 - k[2], k[0], k[1], &bytes);
        if (n > TILE_BYTES_MAX || (n > 0 && !bytes))
            fuzz_fail("a tile longer than the buffer, or without its bytes");
        if (pmtiles_cached() > PMTILES_CACHE_BYTES)
            fuzz_fail("directories kept past the cache's budget");
        SDL_Surface *t = gettile({k[0], k[1], k[2], VIEW});
        if (!t || t->w > IMAGE_SIDE_MAX || t->h > IMAGE_SIDE_MAX)
            fuzz_fail("no tile, or one larger than the check allows");
        SDL_Rect at = {0, 0, 0, 0};
        SDL_UpperBlit(t, nullptr, video_next, &at);
    }
    memory_clear();
    local_close();
    return 0;
}
