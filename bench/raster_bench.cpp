// The rasteriser on a dense city tile made up the same way each run: landuse with holes,
// a wavy coast reaching far outside, 1,500 buildings, 500 streets drawn with casings, dashed
// paths and faint boundaries, into one 256x256 RGB565 tile. Each part alone and the whole.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/raster.h"

namespace {

// One shape of the scene: points in raster units (1/256 px), sub-paths split by starts.
struct Shape {
    std::vector<int32_t> xy;
    std::vector<int> starts;  // index of each sub-path's first point
    int kind;                 // 0 fill, 1 stroke, 2 dashed stroke
    int32_t wide;
    uint16_t colour;
    int alpha;
    RasterRule rule;
};

struct Rng {
    uint32_t s = 12345;
    int next(int n)  // 0..n-1
    {
        s = s * 1103515245u + 12345u;
        return (int)((s >> 8) % (uint32_t)n);
    }
};

// A tile coordinate of a 4096 extent in raster units of a 256 px tile.
int32_t unit(int v) { return v * 16; }

std::vector<Shape> makescene()
{
    std::vector<Shape> scene;
    Rng rng;
    auto add = [&](int kind, int32_t wide, uint16_t colour, int alpha) -> Shape & {
        scene.push_back(Shape{{}, {}, kind, wide, colour, alpha, RASTER_NONZERO});
        return scene.back();
    };
    auto point = [](Shape &s, int x, int y) {
        s.xy.push_back(unit(x));
        s.xy.push_back(unit(y));
    };
    // Landuse: three blocks with courtyards, even-odd, reaching over the buffer.
    for (int i = 0; i < 3; i++) {
        Shape &s = add(0, 0, (uint16_t)(0xC618 + i * 0x0821), 255);
        s.rule = RASTER_EVENODD;
        int x0 = -200 + i * 1400, x1 = x0 + 1800;
        s.starts.push_back(0);
        point(s, x0, -200), point(s, x1, -150), point(s, x1 + 100, 4300), point(s, x0, 4250);
        for (int h = 0; h < 4; h++) {
            s.starts.push_back((int)s.xy.size() / 2);
            int hx = x0 + 200 + h * 350, hy = 600 + h * 800;
            point(s, hx, hy), point(s, hx + 250, hy + 20), point(s, hx + 230, hy + 300), point(s, hx - 10, hy + 280);
        }
    }
    // A coast of 400 points, its far side well outside the tile.
    {
        Shape &s = add(0, 0, 0x9DDF, 255);
        s.starts.push_back(0);
        for (int i = 0; i <= 400; i++)
            point(s, -10113 + i * 85, 2600 + (i % 7) * 40 - (i % 13) * 25);
        point(s, 23816, 23816), point(s, -10113, 23816);
    }
    // Buildings: small quadrilaterals and L shapes, a little translucent.
    for (int i = 0; i < 1500; i++) {
        Shape &s = add(0, 0, 0xBDD7, 230);
        int x = rng.next(4096), y = rng.next(4096), w = 40 + rng.next(200), h = 40 + rng.next(200);
        int k = rng.next(30) - 15;
        s.starts.push_back(0);
        point(s, x, y), point(s, x + w, y + k), point(s, x + w - k, y + h);
        if (i % 3 == 0)
            point(s, x + w / 2, y + h), point(s, x + w / 2, y + h / 2);
        point(s, x - k, y + h - k);
    }
    // Roads: a casing and a fill each; streets of 1..12 segments 6..30 px long that
    // turn a little at each vertex and now and then at a right angle.
    for (int i = 0; i < 500; i++) {
        int n = 1 + rng.next(12);
        double x = rng.next(4600) - 250, y = rng.next(4600) - 250, a = rng.next(360) * 0.0174533;
        int32_t wide = (2 + rng.next(6)) * 96;
        Shape road{{}, {0}, 1, wide, 0xFFFF, 255, RASTER_NONZERO};
        for (int j = 0; j <= n; j++) {
            point(road, (int)x, (int)y);
            int len = 96 + rng.next(384);
            a += rng.next(8) == 0 ? 1.5708 : (rng.next(41) - 20) * 0.0174533;
            x += len * cos(a);
            y += len * sin(a);
        }
        Shape casing = road;
        casing.wide = wide + 2 * 256;
        casing.colour = 0x8410;
        scene.push_back(casing);
        scene.push_back(road);
    }
    // Paths and railways, dashed; boundaries, faint.
    for (int i = 0; i < 60; i++) {
        Shape &s = add(i % 2 ? 2 : 1, i % 2 ? 256 : 384, i % 2 ? 0x7BEF : 0xA145, i % 2 ? 255 : 128);
        s.starts.push_back(0);
        int x = rng.next(4096), y = rng.next(4096);
        for (int j = 0; j < 40; j++) {
            point(s, x, y);
            x += rng.next(300) - 150;
            y += rng.next(300) - 150;
        }
    }
    return scene;
}

const std::vector<Shape> &scene()
{
    static const std::vector<Shape> s = makescene();
    return s;
}

void draw(Raster *r, const RasterTarget &t, const Shape &s)
{
    static const int32_t dash[] = {3 * RASTER_ONE, 2 * RASTER_ONE};
    size_t sub = 0;
    for (size_t i = 0; i < s.xy.size() / 2; i++) {
        if (sub < s.starts.size() && (int)i == s.starts[sub]) {
            raster_move(r, s.xy[2 * i], s.xy[2 * i + 1]);
            sub++;
        } else {
            raster_line(r, s.xy[2 * i], s.xy[2 * i + 1]);
        }
    }
    if (s.kind == 0)
        raster_fill(r, t, s.colour, s.alpha, s.rule);
    else
        raster_stroke(r, t, s.wide, RASTER_ROUND, s.colour, s.alpha, s.kind == 2 ? dash : nullptr,
                      s.kind == 2 ? 2 : 0);
}

// Arg: 0 the whole tile, 1 its fills, 2 its strokes without dashes, 3 its dashed strokes.
void BM_RasterTile(benchmark::State &state)
{
    int part = (int)state.range(0);
    std::vector<uint16_t> pixels(256 * 256, 0xEF5D);
    RasterTarget t = {pixels.data(), 256, 256, 256};
    Raster *r = raster_new();
    long shapes = 0;
    for (auto _ : state) {
        for (const Shape &s : scene())
            if (part == 0 || s.kind == part - 1) {
                draw(r, t, s);
                shapes++;
            }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["shapes_per_tile"] = benchmark::Counter((double)shapes, benchmark::Counter::kAvgIterations);
    raster_free(r);
}
BENCHMARK(BM_RasterTile)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
