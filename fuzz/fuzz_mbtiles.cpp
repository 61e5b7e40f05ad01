// Fuzz target of MBTiles files: the bytes are the file of an mbtiles: view, opened as
// urls.txt names it, asked for its deepest zoom and its name, and read and drawn at a
// few tiles through gettile. Every query runs under its step budget, so a file that
// would keep SQLite busy for ever is a time-out here.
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
#include "tiles/views.h"

static const int VIEW = 11;  // the slot of the file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_rundir();
        fuzz_video();
        fuzz_urlsfor(VIEW, "mbtiles:f.mbtiles");
        ready = true;
    }
    fuzz_writefile("f.mbtiles", data, size);
    memory_clear();
    if (readurls("urls.txt") != 0)
        fuzz_fail("urls.txt refused for its MBTiles file");
    int deepest = local_maxzoom(VIEW);
    if (deepest < -1 || deepest > 30)
        fuzz_fail("a deepest zoom out of range");
    const char *title = viewtitle(VIEW);
    if (strlen(title) > LOCAL_NAME_SIZE - 1)
        fuzz_fail("a view name longer than its room");
    for (const char *p = title; *p; p++)
        if (*p < 0x20 || *p > 0x7e)
            fuzz_fail("a view name with a byte outside printable ASCII");
    static const int keys[][3] = {{0, 0, 17}, {0, 0, 16}, {1, 1, 16}, {2, 1, 15}, {0, 0, 12}};
    for (const auto &k : keys) {
        const unsigned char *bytes = nullptr;
        int n = local_read({k[0], k[1], k[2], VIEW}, &bytes);
        if (n > TILE_BYTES_MAX || (n > 0 && !bytes))
            fuzz_fail("a tile longer than the buffer, or without its bytes");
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
