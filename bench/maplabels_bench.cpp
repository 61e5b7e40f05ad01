// Vector map names on a dense frame: nine tiles, each offering the names of a city
// centre (places, water, many road lines sharing their names with the tiles around),
// placed alone and placed and drawn with their pictures kept.
#include <SDL/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "core/screen.h"
#include "display/maplabels.h"

enum { PLACES = 16, WATERS = 4, ROADS = 120, ROAD_NAMES = 40, ROAD_POINTS = 8 };

static std::vector<VectorLabel> dense_tiles[9];  // the nine tiles' labels

static bool densesetup(benchmark::State &state)
{
    bench_video();
    if (!media_font && TTF_Init() == 0)
        media_font = TTF_OpenFont(resource(FONT_FILE).c_str(), 11);  // run from the project
    if (!media_font) {
        state.SkipWithError("no data/font.ttf here");
        return false;
    }
    unsigned seed = 12345;
    auto next = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
    for (int t = 0; t < 9; t++) {
        std::vector<VectorLabel> &l = dense_tiles[t];
        l.clear();
        for (int i = 0; i < PLACES + WATERS + ROADS; i++) {
            VectorLabel v;
            v.colour = 0x2104;
            if (i < PLACES + WATERS) {
                bool water = i >= PLACES;
                v.text = (water ? "Lake " : "Quarter ") + std::to_string(t * 100 + i);
                v.kind = (uint8_t)(water ? (int)VL_WATER : VL_CITY + i % 4);
                v.rank = (uint16_t)next(20);
                v.x = (int16_t)next(256), v.y = (int16_t)next(256);
            } else {
                v.text = "Street " + std::to_string(next(ROAD_NAMES));
                v.kind = VL_ROAD;
                v.rank = (uint16_t)next(8);
                int x = next(256), y = next(256), dx = next(17) - 8, dy = next(17) - 8;
                for (int p = 0; p < ROAD_POINTS; p++)
                    v.line.push_back((int16_t)(x + p * dx * 3 + next(3))), v.line.push_back((int16_t)(y + p * dy * 3 + next(3)));
            }
            l.push_back(v);
        }
    }
    return true;
}

// The frame of the nine tiles about the centre of the middle one.
static int densetiles(LabelTile *out)
{
    for (int t = 0; t < 9; t++)
        out[t] = LabelTile{&dense_tiles[t], SCREEN_MIDX - 128 + (t % 3 - 1) * 256, SCREEN_MIDY - 128 + (t / 3 - 1) * 256};
    return 9;
}

static void BM_MapLabelsPlace(benchmark::State &state)
{
    if (!densesetup(state))
        return;
    LabelTile tiles[9];
    int n = densetiles(tiles);
    PlacedLabel placed[MAPLABELS_MAX];
    int count = 0;
    for (auto _ : state) {
        count = placemaplabels(tiles, n, 16, SCREEN_W, SCREEN_H, placed, MAPLABELS_MAX);
        benchmark::DoNotOptimize(count);
    }
    state.counters["placed"] = count;
}
BENCHMARK(BM_MapLabelsPlace)->Unit(benchmark::kMicrosecond);

static void BM_MapLabelsPaint(benchmark::State &state)
{
    if (!densesetup(state))
        return;
    LabelTile tiles[9];
    int n = densetiles(tiles);
    paintmaplabels(video_next, tiles, n, 16);  // the pictures made once, as panning keeps them
    for (auto _ : state)
        paintmaplabels(video_next, tiles, n, 16);
}
BENCHMARK(BM_MapLabelsPaint)->Unit(benchmark::kMicrosecond);
