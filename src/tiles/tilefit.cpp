// The scaling of decoded tiles to the 256-pixel grid, in integer arithmetic (the
// handheld has no FPU). No state.
#include "tiles/tilefit.h"

#include <cstdint>
#include <vector>

// ---- constants ---------------------------------------------------------------------
static const int FIT_SMALLEST = 64;    // least side of a power-of-two square that is fitted
static const int FIT_LARGEST = 1024;   // greatest, pixels

static bool poweroftwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The raw value of pixel (x, y) of a locked surface of 1 to 4 bytes a pixel.
static Uint32 rawpixel(const SDL_Surface *s, int x, int y)
{
    const Uint8 *p = (const Uint8 *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1:
        return p[0];
    case 2:
        return *(const Uint16 *)p;
    case 3:
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
        return (Uint32)p[0] | (Uint32)p[1] << 8 | (Uint32)p[2] << 16;
#else
        return (Uint32)p[0] << 16 | (Uint32)p[1] << 8 | (Uint32)p[2];
#endif
    default:
        return *(const Uint32 *)p;
    }
}

// The pixels of image as 0xAARRGGBB, a colour-keyed pixel fully transparent.
static std::vector<Uint32> argb(SDL_Surface *image)
{
    std::vector<Uint32> out((size_t)image->w * image->h);
    bool keyed = image->flags & SDL_SRCCOLORKEY;
    Uint32 key = image->format->colorkey;
    SDL_LockSurface(image);
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w; x++) {
            Uint32 raw = rawpixel(image, x, y);
            Uint8 r, g, b, a;
            SDL_GetRGBA(raw, image->format, &r, &g, &b, &a);
            if (keyed && raw == key)
                a = 0;
            out[(size_t)y * image->w + x] = (Uint32)a << 24 | (Uint32)r << 16 | (Uint32)g << 8 | b;
        }
    SDL_UnlockSurface(image);
    return out;
}

// The side x side pixels of a square of `from` pixels a side, each the mean of its
// block (colours weighted by their alpha) when shrinking, a repeated pixel when growing.
static std::vector<Uint32> rescale(const std::vector<Uint32> &in, int from, int side)
{
    std::vector<Uint32> out((size_t)side * side);
    if (from < side) {
        int k = side / from;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                out[(size_t)y * side + x] = in[(size_t)(y / k) * from + x / k];
        return out;
    }
    int k = from / side, n = k * k;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
            for (int dy = 0; dy < k; dy++)
                for (int dx = 0; dx < k; dx++) {
                    Uint32 p = in[(size_t)(y * k + dy) * from + x * k + dx];
                    uint32_t a = p >> 24;
                    sa += a;
                    sr += a * (p >> 16 & 0xFF);
                    sg += a * (p >> 8 & 0xFF);
                    sb += a * (p & 0xFF);
                }
            Uint32 pixel = 0;
            if (sa > 0)
                pixel = (sa + n / 2) / n << 24 | (sr + sa / 2) / sa << 16 | (sg + sa / 2) / sa << 8 |
                        (sb + sa / 2) / sa;
            out[(size_t)y * side + x] = pixel;
        }
    return out;
}

// A new surface of the pixels: 24-bit colour in 32 bits when all are opaque (so that
// tile_convert takes it to the screen's format), else with per-pixel alpha.
static SDL_Surface *surface(const std::vector<Uint32> &pixels, int side)
{
    bool opaque = true;
    for (Uint32 p : pixels)
        opaque = opaque && (p >> 24) == 0xFF;
    Uint32 amask = opaque ? 0 : 0xFF000000;
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE | (opaque ? 0 : SDL_SRCALPHA), side, side, 32,
                                          0x00FF0000, 0x0000FF00, 0x000000FF, amask);
    if (!s)
        return nullptr;
    SDL_LockSurface(s);
    for (int y = 0; y < side; y++) {
        Uint32 *row = (Uint32 *)((Uint8 *)s->pixels + y * s->pitch);
        for (int x = 0; x < side; x++)
            row[x] = opaque ? pixels[(size_t)y * side + x] & 0xFFFFFF : pixels[(size_t)y * side + x];
    }
    SDL_UnlockSurface(s);
    return s;
}

SDL_Surface *tile_fit(SDL_Surface *image)
{
    if (!image)
        return nullptr;
    int w = image->w, h = image->h;
    if (w == TILE_SIDE && h == TILE_SIDE)
        return image;
    bool fits = w == h && poweroftwo(w) && w >= FIT_SMALLEST && w <= FIT_LARGEST;
    if (!fits) {
        if (w <= TILE_KEPT_MAX && h <= TILE_KEPT_MAX)
            return image;
        SDL_FreeSurface(image);
        return nullptr;
    }
    SDL_Surface *fitted = surface(rescale(argb(image), w, TILE_SIDE), TILE_SIDE);
    SDL_FreeSurface(image);
    return fitted;
}
