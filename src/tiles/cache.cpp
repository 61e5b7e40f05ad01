// The tile path: a key is looked up in the memory ring, then (for web views) in the disk
// ring, else read from its local source or downloaded; what decodes is kept in both
// rings. Writes no structure of its own; memory.cpp and disk.cpp write the rings.
#include "tiles/cache.h"

#include <SDL/SDL_image.h>

#include "core/files.h"
#include "core/init.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/imagecheck.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/overzoom.h"
#include "tiles/plan.h"
#include "tiles/views.h"

int tile_failed;   // the last web tile gettile gave was "not available", 1 or 0
long tile_pausems; // the last tile's server is left alone for this long yet, ms

static bool hasalpha(const SDL_Surface *image)
{
    return (image->flags & SDL_SRCALPHA) && image->format->Amask;
}

// Opaque and colour-keyed images go to the screen's format, so that drawing them is a
// plain copy. Images with per-pixel alpha stay as decoded: SDL's converted form is
// blended onto 16 bits through a coarser 5-bit alpha and would draw slightly different.
SDL_Surface *tile_convert(SDL_Surface *image)
{
    if (!image || !SDL_GetVideoSurface() || hasalpha(image))
        return image;
    SDL_Surface *converted = SDL_DisplayFormat(image);
    if (!converted)
        return image;
    SDL_FreeSurface(image);
    return converted;
}

// A fresh copy of na for a tile that could not be had, or NULL without na.
static SDL_Surface *nacopy()
{
    if (!media_na)
        return nullptr;
    SDL_Surface *copy = nullptr;
    if (SDL_GetVideoSurface() && !hasalpha(media_na))
        copy = SDL_DisplayFormat(media_na);
    return copy ? copy : SDL_ConvertSurface(media_na, media_na->format, media_na->flags);
}
static SDL_Surface *decodetile(SDL_RWops *stream)
{
    if (IMG_isPNG(stream))
        return IMG_LoadPNG_RW(stream);
    if (IMG_isJPG(stream))
        return IMG_LoadJPG_RW(stream);
    return nullptr;
}

// Decodes the count bytes at bytes as a tile, as decodetile does, once image_check has
// found them a whole tile of bounded size; NULL when there are none or they are not.
static SDL_Surface *decodebytes(const void *bytes, int count)
{
    if (count <= 0 || image_check((const unsigned char *)bytes, (size_t)count))
        return nullptr;
    SDL_RWops *stream = SDL_RWFromConstMem(bytes, count);
    if (!stream)
        return nullptr;
    SDL_Surface *image = decodetile(stream);
    SDL_RWclose(stream);
    return image;
}

SDL_Surface *loaddisk(int x, int y, int z, int s)
{
    int n = disklookup(x, y, z, s);
    if (n < 0)
        return nullptr;
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    // fetch_response is free until the download that a miss here leads to.
    long count = file_read(path, fetch_response, RESPONSE_SIZE);
    return tile_convert(decodebytes(fetch_response, (int)count));
}
static SDL_Surface *localimage(int x, int y, int z, int s)
{
    const unsigned char *bytes = nullptr;
    int count = -1;
    if (viewkind(s) == VIEW_FOLDER) {
        char path[URL_SIZE];
        if (buildurl(path, sizeof path, x, y, z, s) == 0)
            count = local_readfile(path, &bytes);
    } else {
        count = local_read(x, y, z, s, &bytes);
    }
    return tile_convert(decodebytes(bytes, count));
}

// A tile of a local source, kept in memory only, never on disk. Past the source's
// deepest zoom it is the scaled part of its deepest ancestor, which the memory ring then
// keeps for the ancestor's other parts.
static SDL_Surface *localtile(int x, int y, int z, int s)
{
    SDL_Surface *tile = nullptr;
    int up = overzoom_levels(z, s);
    if (up > 0) {
        int ax = x >> up, ay = y >> up, az = z + up;
        SDL_Surface *ancestor = loadmemory(ax, ay, az, s);
        if (!ancestor && (ancestor = localimage(ax, ay, az, s)))
            ancestor = savememory(ax, ay, az, s, ancestor);
        tile = overzoom_scale(ancestor, x, y, up);
    } else {
        tile = localimage(x, y, z, s);
    }
    if (!tile)
        tile = nacopy();
    return savememory(x, y, z, s, tile);
}

SDL_RWops *loadweb(int x, int y, int z, int s)
{
    SDL_RWops *stream = SDL_RWFromMem(fetch_response, RESPONSE_SIZE);
    if (!stream)
        return nullptr;
    // A planned key's URL was built with the plan; any other is built now.
    char url[URL_SIZE];
    int planned = !local_view(s) && plan_url(x, y, z, s, url, sizeof url);
    if (local_view(s) || (!planned && buildurl(url, sizeof url, x, y, z, s) != 0) || !fetch_online()) {
        fetch_response[0] = 0;
        return stream;
    }
    // The frame's downloads may already have fetched this very URL.
    int fetched = fetch_take(x, y, z, s, url);
    if (fetched < 0) {
        FetchReply reply = fetch_get(url, AGENT_TILES);
        fetched = (int)reply.count;
        if (reply.failed)
            fetch_response[0] = 0;  // a cut body is never taken for a tile
    }
    SDL_RWseek(stream, fetched, RW_SEEK_SET);
    return stream;
}

SDL_Surface *gettile(int x, int y, int z, int s)
{
    SDL_Surface *tile = loadmemory(x, y, z, s);
    if (tile)
        return tile;
    if (local_view(s))
        return localtile(x, y, z, s);
    tile = loaddisk(x, y, z, s);
    if (tile)
        return savememory(x, y, z, s, tile);
    SDL_RWops *stream = loadweb(x, y, z, s);
    if (stream) {
        int count = SDL_RWtell(stream);
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        // Only the bytes of this download: a cut body must not be completed by what an
        // earlier download left further on in fetch_response. A body that filled it was
        // cut by it.
        SDL_Surface *image = count < RESPONSE_SIZE ? decodebytes(fetch_response, count) : nullptr;
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        if (image) {
            savedisk(x, y, z, s, stream, count);
            tile = tile_convert(image);
        }
    }
    if (!tile)
        tile = nacopy();
    tile = savememory(x, y, z, s, tile);
    if (stream)
        SDL_RWclose(stream);
    return tile;
}
