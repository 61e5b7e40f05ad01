// Stands in for SDL_gfx 2.0.25's zoomSurface on the device builds: nearest-pixel scaling
// with the same output size, surface format and pixel choice. Keeps no state.
#include <SDL/SDL_rotozoom.h>

#include <cmath>
#include <vector>

// ---- constants ---------------------------------------------------------------------
static const double SMALLEST_ZOOM = 0.001;  // factor below which the factor is taken as this
static const int GUARD_ROWS = 2;            // rows allocated past the end, unused
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
static const Uint32 RGBA_R = 0x000000FF, RGBA_G = 0x0000FF00, RGBA_B = 0x00FF0000,
                    RGBA_A = 0xFF000000;  // the 32-bit working format, bytes R G B A
#else
static const Uint32 RGBA_R = 0xFF000000, RGBA_G = 0x00FF0000, RGBA_B = 0x0000FF00,
                    RGBA_A = 0x000000FF;
#endif

// The scaled length of n pixels by a factor, at least one pixel.
static int scaled(int n, double factor)
{
    int v = (int)floor((double)n * factor + 0.5);
    return v < 1 ? 1 : v;
}

// For each output column (or row) of a 32-bit zoom, the source one: a 16.16 step,
// truncated, added up.
static std::vector<int> steps32(int from, int to)
{
    int step = (int)(65536.0 * (float)from / (float)to);
    std::vector<int> index((size_t)to);
    Uint32 acc = 0;
    for (int i = 0; i < to; i++) {
        index[(size_t)i] = (int)(acc >> 16);
        acc += (Uint32)step;
    }
    return index;
}

// For each output column (or row) of an 8-bit zoom, the source one: whole steps counted
// as the output length fits into multiples of the source length.
static std::vector<int> steps8(int from, int to)
{
    std::vector<int> index((size_t)to);
    int acc = 0, at = 0;
    for (int i = 0; i < to; i++) {
        index[(size_t)i] = at;
        acc += from;
        while (acc >= to) {
            acc -= to;
            at++;
        }
    }
    return index;
}

SDL_Surface *zoomSurface(SDL_Surface *src, double zoomx, double zoomy, int smooth)
{
    (void)smooth;
    if (!src)
        return nullptr;
    // Anything but 8 and 32 bits is scaled from an RGBA copy.
    SDL_Surface *from = src;
    bool own = false;
    int bpp = src->format->BitsPerPixel;
    if (bpp != 32 && bpp != 8) {
        from = SDL_CreateRGBSurface(SDL_SWSURFACE, src->w, src->h, 32, RGBA_R, RGBA_G, RGBA_B,
                                    RGBA_A);
        if (!from)
            return nullptr;
        SDL_BlitSurface(src, nullptr, from, nullptr);
        own = true;
        bpp = 32;
    }
    bool flipx = zoomx < 0, flipy = zoomy < 0;
    zoomx = fabs(zoomx) < SMALLEST_ZOOM ? SMALLEST_ZOOM : fabs(zoomx);
    zoomy = fabs(zoomy) < SMALLEST_ZOOM ? SMALLEST_ZOOM : fabs(zoomy);
    int w = scaled(from->w, zoomx), h = scaled(from->h, zoomy);

    SDL_Surface *out;
    const SDL_PixelFormat *f = from->format;
    if (bpp == 32)
        out = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h + GUARD_ROWS, 32, f->Rmask, f->Gmask,
                                   f->Bmask, f->Amask);
    else
        out = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h + GUARD_ROWS, 8, 0, 0, 0, 0);
    if (!out) {
        if (own)
            SDL_FreeSurface(from);
        return nullptr;
    }
    out->h = h;
    if (bpp == 8) {
        for (int i = 0; i < f->palette->ncolors; i++)
            out->format->palette->colors[i] = f->palette->colors[i];
        out->format->palette->ncolors = f->palette->ncolors;
    }

    if (SDL_MUSTLOCK(from))
        SDL_LockSurface(from);
    std::vector<int> cols = bpp == 32 ? steps32(from->w, w) : steps8(from->w, w);
    std::vector<int> rows = bpp == 32 ? steps32(from->h, h) : steps8(from->h, h);
    if (flipx)
        for (int &c : cols)
            c = from->w - 1 - c;
    if (flipy)
        for (int &r : rows)
            r = from->h - 1 - r;
    for (int y = 0; y < h; y++) {
        const Uint8 *line = (const Uint8 *)from->pixels + rows[(size_t)y] * from->pitch;
        Uint8 *dst = (Uint8 *)out->pixels + y * out->pitch;
        if (bpp == 32) {
            const Uint32 *in = (const Uint32 *)line;
            Uint32 *to = (Uint32 *)dst;
            for (int x = 0; x < w; x++)
                to[x] = in[cols[(size_t)x]];
        } else {
            for (int x = 0; x < w; x++)
                dst[x] = line[cols[(size_t)x]];
        }
    }
    if (SDL_MUSTLOCK(from))
        SDL_UnlockSurface(from);

    if (bpp == 32)
        SDL_SetAlpha(out, SDL_SRCALPHA, 255);
    else
        SDL_SetColorKey(out, SDL_SRCCOLORKEY | SDL_RLEACCEL, from->format->colorkey);
    if (own)
        SDL_FreeSurface(from);
    return out;
}
