// Tiles of a local source past its deepest zoom, cut from the deepest ancestor and scaled
// up nearest neighbour, so that zooming in on a small map stays readable. Owns no state:
// the tile path (cache.cpp) calls it, the memory ring (memory.cpp) keeps the ancestor and
// the scaled tiles.
#include "tiles/overzoom.h"

#include <cstdint>
#include <cstring>

#include "core/geometry.h"
#include "tiles/local.h"

// ---- constants ---------------------------------------------------------------------
static const int STANDARD_TOP = 17;  // a key's z plus its MBTiles zoom_level
static const int LEVELS_MAX = 30;    // deepest step down whose pixel arithmetic fits

int overzoom_levels(int z, int v)
{
    int deepest = local_maxzoom(v);
    if (deepest < 0)
        return 0;
    // Deeper than any pixel arithmetic here reaches (no zoom of the program's): no tile.
    int levels = STANDARD_TOP - z - deepest;
    return levels > 0 && levels <= LEVELS_MAX ? levels : 0;
}

// Where a scaled tile's pixel i (0..255) falls in the ancestor, along one axis: tile
// number t of the 2^levels the ancestor splits into, over an ancestor of size pixels.
static int sourcepixel(int64_t t, int i, int levels, int size)
{
    int64_t span = (int64_t)TILE_SIZE << levels;  // the ancestor's side at this zoom, pixels
    int64_t at = (t & (((int64_t)1 << levels) - 1)) * TILE_SIZE + i;
    return (int)(at * size / span);
}

SDL_Surface *overzoom_scale(SDL_Surface *ancestor, int x, int y, int levels)
{
    if (!ancestor || levels < 1 || levels > LEVELS_MAX || ancestor->w < 1 || ancestor->h < 1)
        return nullptr;
    const SDL_PixelFormat *f = ancestor->format;
    SDL_Surface *out = SDL_CreateRGBSurface(SDL_SWSURFACE, TILE_SIZE, TILE_SIZE, f->BitsPerPixel,
                                            f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!out)
        return nullptr;
    if (f->palette && out->format->palette)
        SDL_SetColors(out, f->palette->colors, 0, f->palette->ncolors);
    if (ancestor->flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(out, SDL_SRCCOLORKEY, f->colorkey);
    SDL_SetAlpha(out, ancestor->flags & SDL_SRCALPHA, f->alpha);

    int bpp = f->BytesPerPixel;
    int columns[TILE_SIZE];
    for (int i = 0; i < TILE_SIZE; i++)
        columns[i] = sourcepixel(x, i, levels, ancestor->w);
    SDL_LockSurface(ancestor);
    SDL_LockSurface(out);
    for (int j = 0; j < TILE_SIZE; j++) {
        const uint8_t *src = (const uint8_t *)ancestor->pixels +
                             (size_t)sourcepixel(y, j, levels, ancestor->h) * ancestor->pitch;
        uint8_t *dst = (uint8_t *)out->pixels + (size_t)j * out->pitch;
        for (int i = 0; i < TILE_SIZE; i++)
            memcpy(dst + (size_t)i * bpp, src + (size_t)columns[i] * bpp, (size_t)bpp);
    }
    SDL_UnlockSurface(out);
    SDL_UnlockSurface(ancestor);
    return out;
}
