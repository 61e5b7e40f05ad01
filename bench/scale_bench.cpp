// The scaled picture of a display larger than 320x240: one flip's copy of the 320x240
// picture onto the display at 2x and 3x, beside SDL's own blit of a display-sized surface
// (the same bytes written, unscaled) as the reference.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>

#include "display/scale.h"

static SDL_Surface *surface16(int w, int h)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_LockSurface(s);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ((Uint16 *)((Uint8 *)s->pixels + y * s->pitch))[x] = (Uint16)(x * 31 + y * 977);
    SDL_UnlockSurface(s);
    return s;
}

static void BM_ScaleBlit(benchmark::State &state)
{
    int k = (int)state.range(0);
    SDL_Surface *from = surface16(320, 240);
    SDL_Surface *to = surface16(320 * k, 240 * k);
    for (auto _ : state) {
        scale_blit(from, to, k, 0, 0);
        benchmark::DoNotOptimize(to->pixels);
    }
    state.counters["pixels_written"] = 320.0 * 240 * k * k;
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
}
BENCHMARK(BM_ScaleBlit)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

static void BM_ScaleReference(benchmark::State &state)
{
    int k = (int)state.range(0);
    SDL_Surface *from = surface16(320 * k, 240 * k);
    SDL_Surface *to = surface16(320 * k, 240 * k);
    for (auto _ : state) {
        SDL_BlitSurface(from, nullptr, to, nullptr);
        benchmark::DoNotOptimize(to->pixels);
    }
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
}
BENCHMARK(BM_ScaleReference)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
