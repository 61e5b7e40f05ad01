// The tile path: a key is looked up in the memory ring, then (for web views) in the disk
// ring, else read from its local source or downloaded; what decodes is kept in both
// rings. Writes no structure of its own; memory.cpp and disk.cpp write the rings.
#include "tiles/cache.h"

#include <time.h>

#include "core/files.h"
#include "core/geometry.h"
#include "core/screen.h"
#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/overzoom.h"
#include "tiles/plan.h"
#include "tiles/revalidate.h"
#include "tiles/views.h"

int tile_failed;   // the last web tile gettile gave was "not available", 1 or 0
long tile_pausems; // the last tile's server is left alone for this long yet, ms
static FetchReply lastanswer;  // how loadweb's download ended
static long lastpausems;       // after loadweb, its server is left alone for this long, ms

// A fresh copy of na for a tile that could not be had, or NULL without na.
static SDL_Surface *nacopy()
{
    return media_na ? tile_copy(media_na) : nullptr;
}

SDL_Surface *loaddisk(TileKey k)
{
    int n = disklookup(k);
    if (n < 0)
        return nullptr;
    // A tile not proven to come from the view's template as it is now (its record is
    // missing, damaged or of the earlier template) is never shown: the tile is
    // downloaded from the template there is now, and its slot emptied while records can
    // be kept (else nothing would prove the download's origin either).
    FreshVerdict verdict = fresh_judge(n, k, (int64_t)time(nullptr));
    if (!fresh_proven(verdict)) {
        if (fresh_writable())
            disk_drop(n);
        return nullptr;
    }
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    // fetch_response is free until the download that a miss here leads to.
    response_fill();
    long count = file_read(path, fetch_response, RESPONSE_SIZE);
    ResponseHold hold;
    SDL_Surface *tile = tile_decodeat(fetch_response, (int)count, k, k);
    // A stale tile is shown now and asked for again behind the frames.
    if (tile && verdict == FRESH_STALE)
        revalidate_want(n, k);
    return tile;
}
// Tile k from the bytes of its local source's tile src (k, or k's ancestor); *missing
// (when given) says whether the source lacks src.
static SDL_Surface *localimage(TileKey src, TileKey k, bool *missing = nullptr)
{
    const unsigned char *bytes = nullptr;
    int count = -1;
    if (viewkind(src.s) == VIEW_FOLDER) {
        char path[URL_SIZE];
        if (buildurl(path, sizeof path, src) == 0)
            count = local_readfile(path, &bytes);
    } else {
        count = local_read(src, &bytes);
    }
    if (missing)
        *missing = count < 0;
    return tile_decodeat(bytes, count, src, k);
}

// A tile a folder of vector tiles lacks, drawn from its nearest ancestor there (within
// FOLDER_LEVELS), or NULL.
static SDL_Surface *folderancestor(TileKey k)
{
    static const int FOLDER_LEVELS = 8;  // levels looked up, a file open each
    SDL_Surface *tile = nullptr;
    bool missing = true;
    for (int up = 1; !tile && missing && up <= FOLDER_LEVELS && standardzoom(k.z + up) >= 0; up++)
        tile = localimage(TileKey{k.x >> up, k.y >> up, k.z + up, k.s}, k, &missing);
    return tile;
}

// A tile of a local source, kept in memory only, never on disk. Past the source's
// deepest zoom it is the scaled part of its deepest ancestor, which the memory ring then
// keeps for the ancestor's other parts; a vector ancestor is drawn anew at k's zoom.
static SDL_Surface *localtile(TileKey k)
{
    SDL_Surface *tile = nullptr;
    int up = overzoom_levels(k.z, k.s);
    if (up > 0) {
        TileKey a{k.x >> up, k.y >> up, k.z + up, k.s};
        if (local_vector(k.s)) {
            tile = localimage(a, k);
        } else {
            SDL_Surface *ancestor = loadmemory(a);
            if (!ancestor && (ancestor = localimage(a, a)))
                ancestor = savememory(a, ancestor);
            tile = overzoom_scale(ancestor, k.x, k.y, up);
        }
    } else {
        bool missing = false;
        tile = localimage(k, k, &missing);
        if (!tile && missing && local_vectorfolder(k.s))
            tile = folderancestor(k);
    }
    if (!tile)
        tile = nacopy();
    return savememory(k, tile);
}

// Builds the URL of web tile k into url: the plan's for a planned key, else
// one built now. Returns 1, or 0 for a local view or a view without a usable template.
static int tileurl(char *url, size_t size, TileKey k)
{
    if (local_view(k.s))
        return 0;
    return plan_url(k, url, size) || buildurl(url, size, k) == 0;
}

SDL_RWops *loadweb(TileKey k)
{
    lastanswer = FetchReply{0, 1, 0, {}};
    lastpausems = 0;
    response_fill();
    SDL_RWops *stream = SDL_RWFromMem(fetch_response, RESPONSE_SIZE);
    if (!stream)
        return nullptr;
    char url[URL_SIZE];
    if (!tileurl(url, sizeof url, k) || !fetch_online()) {
        fetch_response[0] = 0;
        return stream;
    }
    // The frame's downloads may already have fetched this very URL.
    int fetched = fetch_take(k, url, lastanswer);
    if (fetched < 0) {
        lastanswer = fetch_get(url, AGENT_TILES);
        fetched = (int)lastanswer.count;
        if (lastanswer.failed)
            fetch_response[0] = 0;  // a cut body is never taken for a tile
    }
    lastpausems = fetch_pausedms(url);
    SDL_RWseek(stream, fetched, RW_SEEK_SET);
    return stream;
}

// The tile a download gave (r, its count bytes at the start of fetch_response, stream
// over them), stored on disk when its answer allows; NULL when there is none: no answer,
// a status other than 2xx, or a body that is no whole image. A body that filled
// fetch_response was cut by it.
static SDL_Surface *webtile(TileKey k, const FetchReply &r, SDL_RWops *stream)
{
    int count = SDL_RWtell(stream);
    if (r.failed || r.status / 100 != 2 || count >= RESPONSE_SIZE)
        return nullptr;
    // Only the bytes of this download: a cut body must not be completed by what an
    // earlier download left further on in fetch_response.
    ResponseHold hold;
    SDL_Surface *tile = tile_decodeat(fetch_response, count, k, k);
    HttpFresh f = httpmeta_fresh(r.meta);
    if (tile && f.store) {
        FreshRecord fresh = fresh_fromanswer(k, r.meta, f);
        savedisk(k, stream, count, &fresh);
    }
    return tile;
}

// Keeps a web tile that could not be had as "not available" for a short while: it is
// asked for again after the back-off, or once its server (paused pausems more) takes
// requests again.
static SDL_Surface *failedtile(TileKey k, long pausems)
{
    tile_failed = 1;
    tile_pausems = pausems;
    Uint32 wait = pausems > 0 ? (Uint32)pausems : memory_retry_ms;
    return savefailed(k, nacopy(), wait);
}

SDL_Surface *tile_athand(TileKey k)
{
    tile_failed = 0;
    tile_pausems = 0;
    SDL_Surface *tile = loadmemory(k);
    if (tile)
        return tile;
    if (local_view(k.s))
        return localtile(k);
    tile = loaddisk(k);
    return tile ? savememory(k, tile) : nullptr;
}

int tile_url(char *url, size_t size, TileKey k)
{
    return tileurl(url, size, k) && fetch_online();
}

SDL_Surface *tile_landed(TileKey k, const FetchReply &reply)
{
    tile_failed = 0;
    tile_pausems = 0;
    SDL_RWops *stream = SDL_RWFromMem(fetch_response, RESPONSE_SIZE);
    SDL_Surface *tile = nullptr;
    if (stream) {
        SDL_RWseek(stream, reply.failed ? 0 : reply.count, RW_SEEK_SET);
        tile = webtile(k, reply, stream);
        SDL_RWclose(stream);
    }
    if (tile)
        return savememory(k, tile);
    char url[URL_SIZE];
    return failedtile(k, tileurl(url, sizeof url, k) ? fetch_pausedms(url) : 0);
}

SDL_Surface *tile_unavailable(TileKey k, long pausems)
{
    return failedtile(k, pausems);
}

SDL_Surface *gettile(TileKey k)
{
    tile_failed = 0;
    tile_pausems = 0;
    SDL_Surface *tile = loadmemory(k);
    if (tile) {
        // A tile that failed moments ago is still "not available", and its server may
        // still be paused.
        if (memory_failed(k)) {
            char url[URL_SIZE];
            tile_failed = 1;
            tile_pausems = tileurl(url, sizeof url, k) ? fetch_pausedms(url) : 0;
        }
        return tile;
    }
    if (local_view(k.s))
        return localtile(k);
    tile = loaddisk(k);
    if (tile)
        return savememory(k, tile);
    SDL_RWops *stream = loadweb(k);
    tile = stream ? webtile(k, lastanswer, stream) : nullptr;
    if (stream)
        SDL_RWclose(stream);
    if (tile)
        return savememory(k, tile);
    return failedtile(k, lastpausems);
}
