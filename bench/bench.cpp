// Benchmarks of the frame path on the dummy video driver: composing a frame from the
// memory ring, the animations, the disk index scan and drawing a long KML line.
// Run build/orvista_bench; for instruction counts, under valgrind --tool=callgrind.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/init.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/kml.h"
#include "tiles/cache.h"

static void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    init_video();
    config_defaults();
}

// Fills the memory ring with the tiles of the view around (x, y) at zoom z of view s.
static void filltiles()
{
    int slot = 0;
    for (int r = (int)(y - 1.0f); (float)r < y + 1.0f; r++)
        for (int c = (int)(x - 1.0f); (float)c < x + 1.0f; c++) {
            SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 16, 0xF800, 0x07E0, 0x001F, 0);
            SDL_FillRect(t, nullptr, (Uint32)(slot * 2654435761u));
            savememory(c, r, z, s, tile_convert(t));
            slot++;
        }
}

static void BM_DisplayFromMemory(benchmark::State &state)
{
    setup();
    x = 10.5f, y = 20.5f, z = 10, s = 4;
    filltiles();
    for (auto _ : state)
        display(KIND_NONE);
}
BENCHMARK(BM_DisplayFromMemory);

static void BM_Transition(benchmark::State &state)
{
    setup();
    for (auto _ : state)
        transition((int)state.range(0));
}
BENCHMARK(BM_Transition)->Arg(KIND_SLIDE_RIGHT)->Arg(KIND_ZOOM_IN)->Arg(KIND_ZOOM_OUT)->Arg(KIND_FADE);

static void BM_DiskIndexMiss(benchmark::State &state)
{
    setup();
    static DiskEntry entries[1600] = {};
    disk = entries;
    disk_size = 1600;
    for (auto _ : state)
        benchmark::DoNotOptimize(loaddisk(123, 456, 3, 4));
    disk = nullptr;
    disk_size = 0;
}
BENCHMARK(BM_DiskIndexMiss);

static void BM_KmlLine(benchmark::State &state)
{
    setup();
    std::string text;
    for (int i = 0; i < state.range(0); i++)
        text += std::to_string(-10.0 + i * 0.02) + "," + std::to_string(45.0 + (i % 7) * 0.01) + ",0 ";
    placemark line = {};
    line.kind = KML_LINE;
    line.coordinates = (void *)text.c_str();
    kml_list = &line;
    for (auto _ : state)
        kml_display(screen, 1.0f, 1.0f, 16);
    kml_list = nullptr;
}
BENCHMARK(BM_KmlLine)->Arg(1000);

BENCHMARK_MAIN();
