// Stand-ins for tiles still downloading: an ancestor from the memory ring or the disk
// cache, or the world overview, cut and scaled by overzoom_scale(). Owns no state; reads
// the rings and the local sources through the tile path.
#include "tiles/standin.h"

#include "core/geometry.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/overzoom.h"
#include "tiles/views.h"

// The ancestor `up` levels above k, or k itself for up 0, in view v.
static TileKey above(TileKey k, int up, int v)
{
    return TileKey{k.x >> up, k.y >> up, k.z + up, v};
}

// The part of image that tile k covers, up levels below it, as a new surface.
static SDL_Surface *cut(SDL_Surface *image, TileKey k, int up)
{
    return up > 0 ? overzoom_scale(image, k.x, k.y, up) : tile_copy(image);
}

// Tile a of the memory ring when it holds a real one (not "not available"), else NULL.
static SDL_Surface *inmemory(TileKey a)
{
    return memory_has(a) && !memory_failed(a) ? loadmemory(a) : nullptr;
}

// The world overview's picture of tile k: its ancestor at the overview's deepest zoom,
// or the overview's own tile when it goes that deep.
static SDL_Surface *worldpicture(TileKey k)
{
    if (!local_view(WORLD_VIEW))
        return nullptr;
    int deepest = local_maxzoom(WORLD_VIEW), zoom = standardzoom(k.z);
    if (deepest < 0 || zoom < 0)
        return nullptr;
    int up = zoom > deepest ? zoom - deepest : 0;
    TileKey a = above(k, up, WORLD_VIEW);
    SDL_Surface *image = inmemory(a);
    if (!image) {
        image = tile_athand(a);  // a local tile: read and kept in the ring
        if (memory_failed(a))
            image = nullptr;
    }
    return image ? cut(image, k, up) : nullptr;
}

SDL_Surface *standin(TileKey k, int world)
{
    for (int up = 1; up <= STANDIN_LEVELS && standardzoom(k.z + up) >= 0; up++) {
        TileKey a = above(k, up, k.s);
        SDL_Surface *image = inmemory(a);
        if (!image && (image = loaddisk(a)))
            image = savememory(a, image);
        if (image)
            return cut(image, k, up);
    }
    return world && k.s != WORLD_VIEW ? worldpicture(k) : nullptr;
}
