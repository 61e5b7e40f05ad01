// The WebP decoder of the tile path, over libwebp's simple decoding API (no animation,
// which image_check refuses before). A build without libwebp (ORVISTA_WEBP undefined)
// decodes no WebP, and such tiles are "not available". No state.
#include "tiles/webp.h"

#include <cstring>

#ifdef ORVISTA_WEBP
#include <webp/decode.h>
#endif

int webp_is(const unsigned char *bytes, size_t n)
{
    return bytes && n >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WEBP", 4) == 0;
}

SDL_Surface *webp_decode(const unsigned char *bytes, size_t n)
{
#ifdef ORVISTA_WEBP
    WebPBitstreamFeatures f;
    if (!webp_is(bytes, n) || WebPGetFeatures(bytes, n, &f) != VP8_STATUS_OK || f.has_animation)
        return nullptr;
    int alpha = f.has_alpha ? 1 : 0;
    // Bytes in memory order R, G, B (, A), as the masks say on either byte order.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    Uint32 rmask = 0x000000FF, gmask = 0x0000FF00, bmask = 0x00FF0000, amask = alpha ? 0xFF000000 : 0;
#else
    Uint32 rmask = alpha ? 0xFF000000 : 0xFF0000, gmask = alpha ? 0x00FF0000 : 0x00FF00,
           bmask = alpha ? 0x0000FF00 : 0x0000FF, amask = alpha ? 0x000000FF : 0;
#endif
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE | (alpha ? SDL_SRCALPHA : 0), f.width, f.height,
                                          alpha ? 32 : 24, rmask, gmask, bmask, amask);
    if (!s)
        return nullptr;
    SDL_LockSurface(s);
    size_t size = (size_t)s->pitch * s->h;
    uint8_t *out = alpha ? WebPDecodeRGBAInto(bytes, n, (uint8_t *)s->pixels, size, s->pitch)
                         : WebPDecodeRGBInto(bytes, n, (uint8_t *)s->pixels, size, s->pitch);
    SDL_UnlockSurface(s);
    if (!out) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
#else
    (void)bytes;
    (void)n;
    return nullptr;
#endif
}
