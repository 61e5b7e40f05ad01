// Benchmarks of the trail: the nearest point of a 100,000-point followed line, the cost
// of one appended fix of a recording, and the memory a 10-hour recording at one fix a
// second holds as it goes.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geo/coords.h"
#include "geo/follow.h"
#include "geo/track.h"

static const int LINE_POINTS = 100000;  // a long day's recording at one point a second
static const int HOURS = 10;            // the long recording of the memory figure

// A day's wander from 46.5 N 7.5 E in zoom-16 tile units: a step of about 4 m a point,
// turning slowly, so that the line folds back on itself as walks do.
static std::vector<float> dayline()
{
    std::vector<float> p;
    std::mt19937 rng(7);
    std::normal_distribution<double> turn(0.0, 0.15);
    double lat = 46.5, lon = 7.5, heading = 0.0;
    for (int i = 0; i < LINE_POINTS; i++) {
        float x, y;
        latlon2xy((float)lat, (float)lon, &x, &y, 16);
        p.push_back(x), p.push_back(y);
        heading += turn(rng);
        lat += 4.0 / 111195.0 * cos(heading);
        lon += 4.0 / 76500.0 * sin(heading);
    }
    return p;
}

// A fix near the line, a few metres to a kilometre off, for the i-th query.
static void BM_FollowNearest(benchmark::State &state)
{
    std::vector<float> line = dayline();
    size_t before = mallinfo2().uordblks;
    follow_points(line.data(), LINE_POINTS, "day");
    size_t held = mallinfo2().uordblks - before;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> at(0, LINE_POINTS - 1);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::vector<std::pair<float, float>> queries;
    for (int i = 0; i < 4096; i++) {
        int k = at(rng);
        double spread = i % 8 == 0 ? 1e-5 : 1e-7;  // ~1 km and ~10 m, zoom-16 tile units
        queries.push_back({(float)(line[2 * k] + off(rng) * spread), (float)(line[2 * k + 1] + off(rng) * spread)});
    }
    size_t i = 0;
    FollowHit hit;
    for (auto _ : state) {
        const auto &q = queries[i++ & 4095];
        follow_nearest(q.first, q.second, &hit);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["index_bytes_per_point"] = benchmark::Counter((double)held / LINE_POINTS);
    state.SetLabel("100,000-point line");
    follow_clear();
}
BENCHMARK(BM_FollowNearest);

// A scratch directory to record in; the recording's file is removed at the end.
static std::string scratch()
{
    char tmpl[] = "/tmp/orvista-trail-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    return tmpl;
}

// Stops the recording and removes its file, tracks/ and the scratch directory.
static void removescratch(const std::string &dir, const char *old)
{
    std::string path = track_state.path;
    track_stop();
    unlink(path.c_str());
    rmdir("tracks");
    if (chdir(old) != 0 || rmdir(dir.c_str()) != 0)
        fprintf(stderr, "%s: not removed\n", dir.c_str());
}

// Fix i of a walk east at 1.4 m/s, one a second.
static void fixof(int i, double *lat, double *lon, double *time)
{
    *lat = 46.5 + 0.00001 * sin(i * 0.001);
    *lon = 7.5 + i * 1.4 / 76500.0;
    *time = 1798761600.0 + i;
}

extern "C" __attribute__((noinline)) void bench_track_appends(int from, int n)
{
    for (int i = from; i < from + n; i++) {
        double lat, lon, time;
        fixof(i, &lat, &lon, &time);
        track_offer(lat, lon, time, 0);  // one clock for all: the file is synced once
    }
}

// --track-appends N: N appends of a recording (callgrind counts bench_track_appends),
// and the heap the recording holds after an hour and after HOURS hours at 1 Hz.
int session_trackappends(int argc, char **argv)
{
    if (argc < 3 || atoi(argv[2]) <= 0)
        return 2;
    int n = atoi(argv[2]);
    std::string dir = scratch();
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0)
        abort();
    trail_settings.min_metres = 1;  // every fix is a point
    size_t start = mallinfo2().uordblks;
    if (track_start(0.0) != 0)
        abort();
    bench_track_appends(0, n);
    int done = n;
    size_t hour = 0;
    for (int h = 1; h <= HOURS; h++) {
        if (done < h * 3600)
            bench_track_appends(done, h * 3600 - done), done = h * 3600;
        if (h == 1)
            hour = mallinfo2().uordblks - start;
    }
    size_t ten = mallinfo2().uordblks - start;
    printf("appends %d\npoints %u\nheld_1h %zu\nheld_%dh %zu\n", n, track_state.points, hour, HOURS, ten);
    removescratch(dir, old);
    return 0;
}

// One appended fix, its write into the file included (the sync at most once a second is
// the card's time, not the program's: it is left out by the one clock).
static void BM_TrackAppend(benchmark::State &state)
{
    std::string dir = scratch();
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0)
        abort();
    trail_settings.min_metres = 1;  // every fix is a point
    track_start(0.0);
    int i = 0;
    for (auto _ : state)
        bench_track_appends(i++, 1);
    removescratch(dir, old);
}
BENCHMARK(BM_TrackAppend);
