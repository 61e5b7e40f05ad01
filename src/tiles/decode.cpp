// Decoding of tile bytes: the check before any decoder runs, then SDL_image's PNG or
// JPEG reader or libwebp, then the 256-pixel grid (tilefit.h) and the screen's format;
// vector tiles go to their drawing (vector.h).
#include "tiles/decode.h"

#include <SDL/SDL_image.h>

#include "tiles/imagecheck.h"
#include "tiles/mvt.h"
#include "tiles/tilefit.h"
#include "tiles/vector.h"
#include "tiles/webp.h"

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

SDL_Surface *tile_copy(SDL_Surface *image)
{
    SDL_Surface *copy = nullptr;
    if (SDL_GetVideoSurface() && !hasalpha(image))
        copy = SDL_DisplayFormat(image);
    return copy ? copy : SDL_ConvertSurface(image, image->format, image->flags);
}

static SDL_Surface *decodetile(SDL_RWops *stream)
{
    if (IMG_isPNG(stream))
        return IMG_LoadPNG_RW(stream);
    if (IMG_isJPG(stream))
        return IMG_LoadJPG_RW(stream);
    return nullptr;
}

SDL_Surface *tile_decode(const void *bytes, int count)
{
    if (count <= 0 || image_check((const unsigned char *)bytes, (size_t)count))
        return nullptr;
    if (webp_is((const unsigned char *)bytes, (size_t)count))
        return tile_convert(tile_fit(webp_decode((const unsigned char *)bytes, (size_t)count)));
    SDL_RWops *stream = SDL_RWFromConstMem(bytes, count);
    if (!stream)
        return nullptr;
    SDL_Surface *image = decodetile(stream);
    SDL_RWclose(stream);
    return tile_convert(tile_fit(image));
}

SDL_Surface *tile_decodeat(const void *bytes, int count, TileKey src, TileKey k)
{
    if (count > 0 && mvt_sniff(bytes, (size_t)count))
        return vector_draw(bytes, count, src, k);
    return samekey(src, k) ? tile_decode(bytes, count) : nullptr;
}
