// Fuzz target of tile bodies: the bytes are a tile of a file: folder (so the real
// gettile checks, decodes and keeps them), then stored in the disk ring as a download
// is, loaded back from it, and every picture drawn as the map view draws tiles.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common.h"
#include "core/config.h"
#include "core/screen.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/imagecheck.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/views.h"

static const TileKey TILE = {0, 1, 16, 4};  // its quadkey is "2"
static const int DISK_SLOTS = 4;                                     // disk ring, tiles

// True for bodies that SDL_image hands to a decoder other than PNG's and JPEG's (GIF,
// BMP, ICO, PCX, ...). Its GIF decoder reads through a null pointer on some of them, a
// fault of the library that a tile decode must not reach; gettile keeps to PNG and JPEG
// (the body check refuses the others), and those bodies are passed over here unless
// FUZZ_ALL_FORMATS is set, so that this target spends its time on the rest.
static bool otherformat(const uint8_t *data, size_t size)
{
    SDL_RWops *rw = SDL_RWFromConstMem(data, (int)size);
    if (!rw)
        return false;
    bool other = !IMG_isPNG(rw) && !IMG_isJPG(rw) &&
                 (IMG_isBMP(rw) || IMG_isGIF(rw) || IMG_isICO(rw) || IMG_isCUR(rw) ||
                  IMG_isLBM(rw) || IMG_isPCX(rw) || IMG_isPNM(rw) || IMG_isTIF(rw) ||
                  IMG_isXCF(rw) || IMG_isXPM(rw) || IMG_isXV(rw) || IMG_isWEBP(rw));
    SDL_RWclose(rw);
    return other;
}
static bool all_formats;  // FUZZ_ALL_FORMATS is set: every body is decoded

// Empties the memory ring and starts the disk ring afresh, so every run downloads again.
static void forget()
{
    memory_clear();
    unlink("cache/000/000.dat");
    unlink("data/disk.dat");
    config.cache_size = DISK_SLOTS;
    diskindex_load();
    if (disk_size != DISK_SLOTS || disk_next != 0)
        fuzz_fail("no fresh disk index");
    // Every body starts from a clear buffer; what an earlier one leaves there is the
    // subject of a test of its own.
    memset(fetch_response, 0, sizeof fetch_response);
}

static void draw(SDL_Surface *tile)
{
    if (!tile)
        fuzz_fail("gettile gave no surface although na is loaded");
    // Where the map view puts tiles: partly off every edge, and whole.
    static const Sint16 spots[][2] = {{-96, -136}, {160, 120}, {-200, 10}, {0, 0}};
    for (const auto &p : spots) {
        SDL_Rect at = {p[0], p[1], 0, 0};
        SDL_UpperBlit(tile, nullptr, video_next, &at);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_rundir();
    fuzz_video();
    all_formats = getenv("FUZZ_ALL_FORMATS") != nullptr;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        fuzz_fail("no working directory");
    // View 4 reads file:<rundir>/<quadkey>.body; the other views are never used.
    std::string urls;
    for (int v = 0; v < VIEWS; v++)
        if (v != NOVIEW)
            urls += std::string(v == TILE.s ? "file:" + std::string(cwd) + "/%s.body" : "x") + "\n";
    fuzz_writefile("urls.txt", urls.data(), urls.size());
    if (readurls("urls.txt") != 0)
        fuzz_fail("urls.txt refused");
    curl_global_init(CURL_GLOBAL_ALL);
    fetch_open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!all_formats && otherformat(data, size))
        return 0;
    forget();
    fuzz_writefile("2.body", data, size);
    SDL_Surface *tile = gettile(TILE);
    draw(tile);
    if (tile->w > IMAGE_SIDE_MAX || tile->h > IMAGE_SIDE_MAX)
        fuzz_fail("a tile larger than the check allows was decoded");
    if (loadmemory(TILE) != tile)
        fuzz_fail("the tile did not go into the memory ring");
    if (gettile(TILE) != tile)
        fuzz_fail("the second gettile did not come from memory");

    // The same bytes as a cache file: stored byte for byte, and what loads back from the
    // slot is checked and decoded as a download is.
    if (size > RESPONSE_SIZE)
        return 0;
    SDL_RWops *stream = SDL_RWFromConstMem(data, (int)size);
    if (!stream)
        return 0;
    savedisk(TILE, stream, (int)size);
    SDL_RWclose(stream);
    if (disklookup(TILE) >= 0) {
        if (fuzz_filesize("cache/000/000.dat") != (long)size)
            fuzz_fail("cache file is not the stored bytes");
        SDL_Surface *again = loaddisk(TILE);
        if (again && (again->w > IMAGE_SIDE_MAX || again->h > IMAGE_SIDE_MAX))
            fuzz_fail("a cache file larger than the check allows was decoded");
        draw(again ? again : tile);
        SDL_FreeSurface(again);
    }
    return 0;
}
