// Benchmarks of a long recorded track: reading a 100,000-point GPX file, the memory its
// nodes hold per point, and a warm map frame with the overlays on, with and without the
// track crossing the screen now and then but lying mostly off it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "core/config.h"
#include "core/mapview.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/coords.h"
#include "geo/gpx.h"
#include "geo/kml.h"

static const int TRACK_POINTS = 100000;  // a long day's recording at one point a second
static const int TRACK_ZOOM = 10;        // zoom of warm case 0, where the track is laid out

// A scratch directory holding kml/track.gpx: a loop 14 tiles either way around (15, 25)
// at zoom 10, crossing the 4-tile screen of warm case 0 at (10, 20) now and then.
static const std::string &trackdir()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    char tmpl[] = "/tmp/orvista-gpx-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    dir = tmpl;
    atexit([] {
        unlink((dir + "/kml/track.gpx").c_str());
        rmdir((dir + "/kml").c_str());
        rmdir(dir.c_str());
    });
    mkdir((dir + "/kml").c_str(), 0755);
    FILE *f = fopen((dir + "/kml/track.gpx").c_str(), "w");
    if (!f)
        abort();
    fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>day</name><trkseg>\n");
    for (int i = 0; i < TRACK_POINTS; i++) {
        double t = i * 0.0007;
        float lat, lon;
        xy2latlon((float)(15.0 + 14.0 * sin(3.0 * t)), (float)(25.0 + 14.0 * sin(2.0273 * t + 0.4)), &lat, &lon,
                  TRACK_ZOOM);
        fprintf(f, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%d</ele><time>2026-06-01T08:%02d:%02dZ</time></trkpt>\n",
                lat, lon, 100 + i % 50, i / 60 % 60, i % 60);
    }
    fprintf(f, "</trkseg></trk>\n</gpx>\n");
    fclose(f);
    return dir;
}

// Loads kml/ of the track directory, from it as the working directory.
static void loadtrack()
{
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(trackdir().c_str()) != 0)
        abort();
    kml_load();
    if (chdir(old) != 0)
        abort();
}

static void BM_GpxLoad(benchmark::State &state)
{
    bench_video();
    trackdir();
    kml_free();
    size_t held = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        loadtrack();
        state.PauseTiming();
        held = mallinfo2().uordblks - before;
        kml_free();
        state.ResumeTiming();
    }
    state.counters["bytes_per_point"] = benchmark::Counter((double)held / TRACK_POINTS);
    state.counters["points_per_s"] =
        benchmark::Counter((double)TRACK_POINTS * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpxLoad);

// Case 0 warm, the overlays on, and the track loaded when with.
static void gpxframe_setup(bool with)
{
    warm_setup(0);
    kml_free();
    if (with)
        loadtrack();
    config.kml = 1;
    display(KIND_NONE);
}

extern "C" __attribute__((noinline)) void bench_gpx_frames(int n)
{
    for (int i = 0; i < n; i++)
        display(KIND_NONE);
}

int session_gpxframes(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    int with = atoi(argv[2]), n = atoi(argv[3]);
    if ((with != 0 && with != 1) || n <= 0)
        return 2;
    gpxframe_setup(with);
    long before = bench_allocs;
    bench_gpx_frames(n);
    printf("allocs %ld\n", bench_allocs - before);
    return 0;
}

// A warm frame of case 0 with the overlays on: range(0) 0 without the track, 1 with it.
static void BM_GpxFrame(benchmark::State &state)
{
    int oldkml = config.kml;
    gpxframe_setup(state.range(0));
    for (auto _ : state)
        bench_gpx_frames(1);
    config.kml = oldkml;
    // How much of the track the frame shows: points within the screen.
    int shown = 0;
    for (const placemark *n = kml_list; n; n = n->link) {
        if (n->kind != KML_TRACK)
            continue;
        const gpx_track *t = (const gpx_track *)n->coordinates;
        float scale = (float)pow(2.0, 16 - TRACK_ZOOM);
        for (uint32_t i = 0; i < t->count; i++) {
            float sx = (gpx_points(t)[2 * i] * scale - mapview.x) * 256.0f + 160.0f;
            float sy = (gpx_points(t)[2 * i + 1] * scale - mapview.y) * 256.0f + 120.0f;
            shown += sx >= 0 && sx < 320 && sy >= 0 && sy < 240;
        }
    }
    state.counters["points_on_screen"] = benchmark::Counter(shown);
    kml_free();
    state.SetLabel(state.range(0) ? "100,000-point track, mostly off screen" : "no track");
}
BENCHMARK(BM_GpxFrame)->Arg(0)->Arg(1);
