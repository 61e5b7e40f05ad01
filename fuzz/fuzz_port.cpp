// Fuzz target of port/'s stand-ins as a device build uses them on tile bodies: the bytes
// are checked and decoded as PNG, JPEG or BMP, and a picture that comes out is scaled as
// the zoom transition scales and drawn on with the primitives the overlays use.
#include <SDL/SDL.h>
#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Aborts with a message naming the broken expectation.
[[noreturn]] static void fuzz_fail(const char *what)
{
    fprintf(stderr, "fuzz_port: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        fuzz_fail("no SDL");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SDL_RWops *rw = SDL_RWFromConstMem(data, (int)size);
    if (!rw)
        return 0;
    int png = IMG_isPNG(rw), jpg = IMG_isJPG(rw);
    if (SDL_RWtell(rw) != 0)
        fuzz_fail("a format check moved the stream");
    SDL_Surface *image = png ? IMG_LoadPNG_RW(rw) : jpg ? IMG_LoadJPG_RW(rw) : nullptr;
    SDL_RWclose(rw);
    if (!image) {
        // Whatever the bytes, the general loader fails cleanly or gives a picture.
        SDL_FreeSurface(IMG_Load_RW(SDL_RWFromConstMem(data, (int)size), 1));
        return 0;
    }
    if (image->w <= 0 || image->h <= 0 || !image->pixels)
        fuzz_fail("a decoded picture without pixels");
    // Large pictures are decoded in full but scaled and drawn on only when small, to keep
    // each run short.
    if ((long)image->w * image->h <= 512 * 512) {
        SDL_Surface *zoomed = zoomSurface(image, 1.3, 1.3, SMOOTHING_OFF);
        if (!zoomed)
            fuzz_fail("no zoomed copy");
        SDL_Surface *targets[] = {image, zoomed};
        for (SDL_Surface *s : targets) {
            boxRGBA(s, -3, -3, (Sint16)(s->w / 2), 15, 0, 0, 0, 200);
            rectangleRGBA(s, 2, 2, (Sint16)(s->w - 3), (Sint16)(s->h - 3), 255, 255, 255, 255);
            lineColor(s, -20, (Sint16)(s->h + 5), (Sint16)(s->w + 9), -7, 0x0000FFAA);
            circleColor(s, (Sint16)(s->w / 2), (Sint16)(s->h / 2), 30, 0x1A73E8C0);
            filledCircleColor(s, (Sint16)(s->w / 2), (Sint16)(s->h / 2), 6, 0xFFFFFFFF);
        }
        SDL_FreeSurface(zoomed);
    }
    SDL_FreeSurface(image);
    return 0;
}
