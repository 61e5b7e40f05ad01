// Benchmarks of the frame path on the dummy video driver: a warm frame beside its
// reference, the animations, the disk index scan and a long KML line; and the entry of
// the scripted sessions (callgrind, cold frames, peak memory). scripts/bench runs them all.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/init.h"
#include "bench.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/paths.h"
#include "core/screen.h"
#include "display/labels.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/coords.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"

// ---- warm frames -------------------------------------------------------------------
// The set-ups. Columns: name, centre x, centre y, view (views 2 and 10 draw a base).
struct WarmCase {
    const char *name;
    float x, y;
    int s;
};
static const WarmCase WARM[WARM_CASES] = {
    // name        x      y      view
    {"4 tiles", 10.0f, 20.0f, 4},
    {"9 tiles", 10.5f, 20.5f, 4},
    {"view 2", 10.5f, 20.5f, 2},
    {"view 10", 10.5f, 20.5f, 10},
};
const char *const warm_name[WARM_CASES] = {"4 tiles", "9 tiles", "view 2", "view 10"};

static const int WARM_ZOOM = 10;
static SDL_Surface *reftiles[FETCH_MAX];  // the tiles of the frame, in drawing order
static SDL_Rect refat[FETCH_MAX];         // where each is drawn
static int nref;                            // tiles drawn per reference frame, count

void bench_video()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    init_video();
    config_defaults();
    config.info = 0;
    config.kml = 0;
    config.cache_size = 0;
    // A handle as the program has one, so that display() takes its download path too.
    fetch_open();
}

// An opaque tile as a decoded JPEG or PNG comes, in the screen's format.
static SDL_Surface *opaquetile(unsigned seed)
{
    SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    Uint8 *p = (Uint8 *)t->pixels;
    for (int i = 0; i < t->pitch * t->h; i++)
        p[i] = (Uint8)((seed * 2654435761u + (unsigned)i * 40503u) >> 13);
    return tile_convert(t);
}

// An overlay tile as a decoded RGBA PNG comes: mostly clear, an opaque square and a
// half-transparent band, kept 32-bit with its alpha.
static SDL_Surface *overlaytile(unsigned seed)
{
    SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, 256, 256, 32, 0xFF, 0xFF00,
                                          0xFF0000, 0xFF000000);
    for (int r = 0; r < 256; r++) {
        Uint32 *row = (Uint32 *)((Uint8 *)t->pixels + r * t->pitch);
        for (int c = 0; c < 256; c++) {
            Uint32 alpha = (c >= 96 && c < 160 && r >= 96 && r < 160) ? 255 : (r % 32 < 4) ? 128 : 0;
            row[c] = (alpha << 24) | ((seed * 97u + (unsigned)c) & 0xFFFFFF);
        }
    }
    return tile_convert(t);
}

static int warm_ready = -1;  // the case whose tiles are in the ring, or -1

void warm_forget() { warm_ready = -1; }

void warm_setup(int c)
{
    bench_video();
    if (warm_ready == c)
        return;
    warm_ready = c;
    memory_clear();
    const WarmCase &w = WARM[c];
    mapview.x = w.x, mapview.y = w.y, mapview.z = WARM_ZOOM, mapview.s = w.s;
    int base = mapview.s == 2 ? 1 : mapview.s == 10 ? 9 : -1;
    for (int t = 0; t < nref; t++)
        SDL_FreeSurface(reftiles[t]);
    nref = 0;
    unsigned seed = 1;
    // The reference draws tiles of its own, as decoded: the ring may keep its translucent
    // ones in a smaller form.
    auto put = [&](int col, int r, int v, bool overlay, Sint16 px, Sint16 py) {
        savememory({col, r, mapview.z, v}, overlay ? overlaytile(seed) : opaquetile(seed));
        reftiles[nref] = overlay ? overlaytile(seed) : opaquetile(seed);
        refat[nref++] = SDL_Rect{px, py, 0, 0};
        seed++;
    };
    for (int r = (int)(mapview.y - 1.0f); (float)r < mapview.y + 1.0f; r++)
        for (int col = (int)(mapview.x - 1.0f); (float)col < mapview.x + 1.0f; col++) {
            Sint16 px = (Sint16)(int)(((float)col - mapview.x) * 256.0f + 160.0f);
            Sint16 py = (Sint16)(int)(((float)r - mapview.y) * 256.0f + 120.0f);
            if (base >= 0)
                put(col, r, base, false, px, py);
            put(col, r, mapview.s, base >= 0, px, py);
        }
}

extern "C" __attribute__((noinline)) void bench_warm_frames(int n)
{
    for (int i = 0; i < n; i++)
        display(KIND_NONE);
}

extern "C" __attribute__((noinline)) void bench_reference_frames(int n)
{
    for (int i = 0; i < n; i++) {
        SDL_UpperBlit(video_next, nullptr, video_prev, nullptr);
        for (int t = 0; t < nref; t++) {
            SDL_Rect at = refat[t];
            SDL_UpperBlit(reftiles[t], nullptr, video_next, &at);
        }
        SDL_UpperBlit(video_next, nullptr, video_screen, nullptr);
        SDL_Flip(video_screen);
    }
}

// One warm frame of case range(0): range(1) 0 through display(), 1 the reference. Both
// modes of a case run one after the other on the same tiles.
static void BM_Frame(benchmark::State &state)
{
    int c = (int)state.range(0), reference = (int)state.range(1);
    warm_setup(c);
    void (*frames)(int) = reference ? bench_reference_frames : bench_warm_frames;
    frames(1);
    long before = bench_allocs;
    for (auto _ : state)
        frames(1);
    state.counters["allocs_per_frame"] =
        benchmark::Counter((double)(bench_allocs - before) / (double)state.iterations());
    state.SetLabel(std::string(warm_name[c]) + (reference ? ", reference" : ", display"));
}
BENCHMARK(BM_Frame)->Apply([](benchmark::internal::Benchmark *b) {
    for (int c = 0; c < WARM_CASES; c++)
        b->Args({c, 0})->Args({c, 1});
});

// ---- other parts of the frame path -------------------------------------------------
static void BM_Transition(benchmark::State &state)
{
    bench_video();
    for (auto _ : state)
        transition((int)state.range(0));
}
BENCHMARK(BM_Transition)->Arg(KIND_SLIDE_RIGHT)->Arg(KIND_ZOOM_IN)->Arg(KIND_ZOOM_OUT)->Arg(KIND_FADE);

static void BM_DiskIndexMiss(benchmark::State &state)
{
    bench_video();
    static DiskEntry entries[1600] = {};
    DiskEntry *saved = disk_index;
    int savedsize = disk_size;
    disk_index = entries;
    disk_size = 1600;
    for (auto _ : state)
        benchmark::DoNotOptimize(loaddisk({123, 456, 3, 4}));
    disk_index = saved;
    disk_size = savedsize;
}
BENCHMARK(BM_DiskIndexMiss);

static void BM_KmlLine(benchmark::State &state)
{
    bench_video();
    std::vector<float> points;
    for (int i = 0; i < state.range(0); i++) {
        float px, py;
        latlon2xy(45.0f + (i % 7) * 0.01f, -10.0f + i * 0.02f, &px, &py, GPX_ZOOM);
        points.push_back(px);
        points.push_back(py);
    }
    placemark line = {};
    line.kind = KML_TRACK;
    line.coordinates = gpx_maketrack(points.data(), points.size() / 2);
    line.width = 3;
    kml_list = &line;
    for (auto _ : state)
        kml_display(video_screen, 1.0f, 1.0f, 16);
    kml_list = nullptr;
    free(line.coordinates);
}
BENCHMARK(BM_KmlLine)->Arg(1000);

// A filled polygon of n corners round the view centre, larger than the screen.
static void BM_KmlArea(benchmark::State &state)
{
    bench_video();
    int n = (int)state.range(0);
    size_t bytes = sizeof(kml_area) + sizeof(uint32_t) + (size_t)n * 2 * sizeof(float);
    kml_area *a = (kml_area *)malloc(bytes);
    a->count = (uint32_t)n;
    a->rings = 1;
    *(uint32_t *)kml_ringends(a) = (uint32_t)n;
    float *p = (float *)kml_areapoints(a);
    a->bounds = gpx_box{1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < n; i++) {
        float r = (i % 2 ? 0.9f : 1.0f) * 400.0f / 256.0f / 32.0f;  // zoom-16 units at zoom 11
        p[2 * i] = 1.0f + r * (float)cos(2 * M_PI * i / n);
        p[2 * i + 1] = 1.0f + r * (float)sin(2 * M_PI * i / n);
        a->bounds.left = std::min(a->bounds.left, p[2 * i]);
        a->bounds.right = std::max(a->bounds.right, p[2 * i]);
        a->bounds.top = std::min(a->bounds.top, p[2 * i + 1]);
        a->bounds.bottom = std::max(a->bounds.bottom, p[2 * i + 1]);
    }
    placemark area = {};
    area.kind = KML_AREA;
    area.coordinates = a;
    area.colour = 0x00FF0080;
    kml_list = &area;
    for (auto _ : state)
        kml_display(video_screen, 32.0f, 32.0f, 11);
    kml_list = nullptr;
    free(a);
}
BENCHMARK(BM_KmlArea)->Arg(64)->Arg(4096);

// Named points on a grid over the screen, as many names as fit drawn beside them.
static void BM_KmlLabels(benchmark::State &state)
{
    bench_video();
    if (!media_font && TTF_Init() == 0)
        media_font = TTF_OpenFont(resource(FONT_FILE).c_str(), 11);  // run from the project
    if (!media_font) {
        state.SkipWithError("no data/font.ttf here");
        return;
    }
    static float coords[48][KML_POINT_FLOATS];
    static placemark points[48];
    SDL_Surface *marker = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (int i = 0; i < 48; i++) {
        coords[i][2] = 1.0f + ((i % 6) * 52 - 140) / 256.0f;  // zoom-16 units, view (1, 1)
        coords[i][3] = 1.0f + ((i / 6) * 30 - 110) / 256.0f;
        points[i] = placemark{};
        points[i].name = (char *)"Placemark name";
        points[i].image = marker;
        points[i].kind = KML_POINT;
        points[i].coordinates = coords[i];
        points[i].link = i + 1 < 48 ? &points[i + 1] : nullptr;
    }
    kml_list = &points[0];
    for (auto _ : state)
        drawlabels(video_screen, 1.0f, 1.0f, 16);
    kml_list = nullptr;
    SDL_FreeSurface(marker);
}
BENCHMARK(BM_KmlLabels);

// ---- entry -------------------------------------------------------------------------
// The modes of the binary besides the benchmarks, by their first argument.
static const struct {
    const char *flag;
    int (*run)(int argc, char **argv);
} MODES[] = {
    {"--frames", session_callgrind},     {"--cold", session_cold},
    {"--rss", session_rss},              {"--gpx-frames", session_gpxframes},
    {"--preload", session_preload},      {"--session", session_net},
    {"--fresh", session_fresh},          {"--stale", session_stale},
    {"--paused", session_paused},        {"--track-appends", session_trackappends},
    {"--latency", session_latency},
};

int main(int argc, char **argv)
{
    for (const auto &m : MODES)
        if (argc > 1 && strcmp(argv[1], m.flag) == 0)
            return m.run(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
