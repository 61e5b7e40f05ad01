// The scaled picture on a display larger than 320x240. Owns the display surface and the
// 320x240 surface drawn in its place; scale_open() alone writes them.
#include "display/scale.h"

#include <cstring>

#include "core/geometry.h"

// ---- module state ------------------------------------------------------------------
static SDL_Surface *display;  // the video surface when it is not the drawn one, else NULL
static SDL_Surface *drawn;    // the 320x240 surface shown scaled on display, or NULL
static int factor = 1;        // whole scale factor, pixels per drawn pixel
static int left, top;         // top-left corner of the picture on display, pixels

// The drivers that own the whole display, whose size is the panel's.
static const char *const WHOLE_SCREEN[] = {"fbcon", "directfb"};

int scale_factor(int w, int h)
{
    int k = w / SCREEN_W < h / SCREEN_H ? w / SCREEN_W : h / SCREEN_H;
    return k > 1 ? k : 1;
}

void scale_display(int *w, int *h)
{
    *w = *h = 0;
    char name[32];
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    if (!info || !SDL_VideoDriverName(name, sizeof name))
        return;
    for (const char *whole : WHOLE_SCREEN) {
        if (strcmp(name, whole) == 0) {
            *w = info->current_w;
            *h = info->current_h;
        }
    }
}

SDL_Surface *scale_open(int w, int h, int bpp, Uint32 flags)
{
    if (drawn)
        SDL_FreeSurface(drawn);
    display = drawn = nullptr;
    factor = 1;
    if (w < SCREEN_W || h < SCREEN_H || (w == SCREEN_W && h == SCREEN_H))
        return SDL_SetVideoMode(SCREEN_W, SCREEN_H, bpp, flags);
    // 16 bits whatever the panel holds: SDL converts when the panel differs, and the
    // scaling stays one 16-bit copy.
    SDL_Surface *video = SDL_SetVideoMode(w, h, 16, flags & ~SDL_ANYFORMAT);
    if (!video)
        return nullptr;
    const SDL_PixelFormat *f = video->format;
    drawn = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_W, SCREEN_H, 16, f->Rmask, f->Gmask,
                                 f->Bmask, 0);
    if (!drawn)
        return nullptr;
    display = video;
    factor = scale_factor(w, h);
    left = (w - SCREEN_W * factor) / 2;
    top = (h - SCREEN_H * factor) / 2;
    // Both buffers of a double-buffered display start black; flips draw only the picture.
    for (int i = 0; i < 2; i++) {
        SDL_FillRect(display, nullptr, 0);
        SDL_Flip(display);
    }
    return drawn;
}

void scale_blit(SDL_Surface *from, SDL_Surface *to, int k, int x0, int y0)
{
    if (SDL_MUSTLOCK(to) && SDL_LockSurface(to) != 0)
        return;
    int w = from->w, h = from->h;
    if (x0 + w * k > to->w)
        w = (to->w - x0) / k;
    if (y0 + h * k > to->h)
        h = (to->h - y0) / k;
    size_t rowbytes = (size_t)w * k * 2;
    for (int r = 0; r < h; r++) {
        const Uint16 *src = (const Uint16 *)((const Uint8 *)from->pixels + r * from->pitch);
        Uint8 *first = (Uint8 *)to->pixels + (y0 + r * k) * to->pitch + x0 * 2;
        Uint16 *out = (Uint16 *)first;
        if (k == 2) {
            for (int c = 0; c < w; c++) {
                out[0] = out[1] = src[c];
                out += 2;
            }
        } else {
            for (int c = 0; c < w; c++)
                for (int i = 0; i < k; i++)
                    *out++ = src[c];
        }
        // The other rows of the block are copies of the first.
        for (int i = 1; i < k; i++)
            memcpy(first + i * to->pitch, first, rowbytes);
    }
    if (SDL_MUSTLOCK(to))
        SDL_UnlockSurface(to);
}

void scale_flip(SDL_Surface *shown)
{
    if (!shown)
        return;
    if (!display || shown != drawn) {
        SDL_Flip(shown);
        return;
    }
    scale_blit(drawn, display, factor, left, top);
    SDL_Flip(display);
}
