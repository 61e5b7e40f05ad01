// The scripted sessions of the benchmark binary, each run in a process of its own by
// scripts/bench: warm frames for callgrind, cold frames against a delaying tile server,
// and the peak resident memory of a session against a minimal SDL program.
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/init.h"
#include "bench.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "core/sound.h"
#include "display/view.h"
#include "geo/services.h"
#include "support/netsession.h"
#include "tiles/arrive.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/trust.h"
#include "tiles/views.h"
#include "ui/menu.h"
#include "ui/preload.h"
#include "ui/search.h"

// ---- constants ---------------------------------------------------------------------
static const double DELAY = 0.100;  // seconds the server waits before each answer
static const int COLD_RUNS = 3;     // frames measured per case and mode; the median counts
static const int RSS_FRAMES = 5;    // frames of 9 new tiles in the memory session

static double now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

// Runs the main loop's part of the downloads until the last tile of the frame is on
// screen (or 30 s passed).
static void landall()
{
    double end = now() + 30.0;
    while (arrive_pending() > 0 && now() < end) {
        arrive_wait(10);
        display_arrivals();
    }
}

// --frames warm|reference CASE N: the frames that callgrind counts (collect only inside
// bench_warm_frames or bench_reference_frames).
int session_callgrind(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    int c = atoi(argv[3]), n = atoi(argv[4]);
    if (c < 0 || c >= WARM_CASES || n <= 0)
        return 2;
    warm_setup(c);
    bench_warm_frames(1);
    bench_reference_frames(1);
    long before = bench_allocs;
    if (strcmp(argv[2], "warm") == 0)
        bench_warm_frames(n);
    else
        bench_reference_frames(n);
    printf("allocs %ld\n", bench_allocs - before);
    return 0;
}

// Arrival times (seconds since the epoch) of the requests logged after since.
static std::vector<double> arrivals(const char *log, double since)
{
    std::vector<double> out;
    FILE *f = fopen(log, "r");
    if (!f)
        return out;
    char line[2048];
    while (fgets(line, sizeof line, f)) {
        double t = atof(line);
        if (t >= since)
            out.push_back(t);
    }
    fclose(f);
    return out;
}

// The run directory a session made, removed with what the session left in it when the
// benchmark ends: "" while none was made.
static std::string rundir;

static void removerundir()
{
    std::error_code ec;
    if (!rundir.empty() && chdir("/") == 0)
        std::filesystem::remove_all(rundir, ec);
}

// Makes a run directory of its own under /tmp, named after kind, and enters it; it goes
// when the benchmark ends. Returns 0, or -1 when it cannot be made or entered.
static int enterrundir(const char *kind)
{
    char dir[64];
    snprintf(dir, sizeof dir, "/tmp/orvista-%s-XXXXXX", kind);
    if (!mkdtemp(dir))
        return -1;
    if (rundir.empty())
        atexit(removerundir);
    removerundir();
    rundir = dir;
    return chdir(dir) == 0 ? 0 : -1;
}

// --cold BASE LOG: frames whose tiles are neither in memory nor on disk, from a server
// that waits DELAY before every answer; times in units of that delay, until the last
// tile is on screen.
int session_cold(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const char *base = argv[2], *log = argv[3];
    if (enterrundir("cold") != 0)
        return 1;
    FILE *f = fopen("urls.txt", "w");
    if (!f)
        return 1;
    for (int v = 0; v < VIEWS; v++)
        if (v != NOVIEW)
            fprintf(f, "%s/delay/%d/v%d/%s.png\n", base, (int)(DELAY * 1000), v,
                    v == 11 ? "%d/%d/%d" : "x");
    fclose(f);
    if (readurls("urls.txt") != 0)
        return 1;
    bench_video();
    config.effect = 0;
    diskindex_load();

    struct Case {
        const char *name;
        float x0, y0;  // first centre; each run moves on to fresh tiles
    } cases[] = {
        // name                x0     y0
        {"first frame, 4 tiles", 10.0f, 10.0f},
        {"frame of 9 missing tiles", 10.5f, 40.5f},
    };
    int run = 0;
    for (const Case &c : cases) {
        for (int on = 0; on <= 1; on++) {
            std::vector<double> units;
            std::vector<double> first;  // arrivals of the first run, from its start
            for (int i = 0; i < COLD_RUNS; i++, run++) {
                mapview.x = c.x0 + 10.0f * (float)run, mapview.y = c.y0, mapview.z = 8, mapview.s = 11;
                // Concurrent: the program's frame, drawn at once, its tiles landing after
                // it; serial: a frame that waits for its tiles, downloaded one by one.
                prefetch_on = on;
                arrive_on = on;
                double t0 = now();
                display(KIND_NONE);
                landall();
                double t1 = now();
                units.push_back((t1 - t0) / DELAY);
                if (i == 0)
                    for (double t : arrivals(log, t0))
                        first.push_back((t - t0) * 1000.0);
            }
            std::sort(units.begin(), units.end());
            printf("cold\t%s\t%s\t%.2f\n", c.name, on ? "concurrent" : "serial", units[COLD_RUNS / 2]);
            printf("arrivals\t%s\t%s\t", c.name, on ? "concurrent" : "serial");
            for (double ms : first)
                printf(" %.0f", ms);
            printf("\n");
        }
    }
    fetch_cleanup();
    return 0;
}

int writeurls(const char *base, const char *prefix, int view, const char *tmpl)
{
    static const char *const paths[VIEWS] = {
        "v0/%d/%d/%d/%d", "v1/%d/%s", "alpha/v2/%d/%d/%d/%d", "v3/%d/%d/%d/%d", "v4/%s",
        "v5/%s", "v6/%s", "v7/%s", "v8/%d/%d/%d", "v9/%d/%d/%d", "alpha/v10/%d/%d/%d",
        "v11/%d/%d/%d", "v12/%d/%d/%d", nullptr, "v14/%d/%d/%d", "v15/%d/%d/%d", "v16/%s",
        "v17/%s", "v18/%s", "v19/%d/%d/%d", "v20/%d/%d/%d", "v21/%d/%d/%d", "v22/%d/%d/%d",
    };
    FILE *f = fopen("urls.txt", "w");
    if (!f)
        return -1;
    for (int v = 0; v < VIEWS; v++)
        if (v == view)
            fprintf(f, "%s\n", tmpl);
        else if (paths[v])
            fprintf(f, "%s%s/%s.png\n", base, prefix, paths[v]);
    fclose(f);
    return readurls("urls.txt");
}

int netsetup()
{
    if (enterrundir("net") != 0)
        return -1;
    mkdir("data", 0755);  // the CA bundle and the disk index go here
    mkdir("cache", 0755);
    mkdir("kml", 0755);
    bench_video();
    // The sessions of the HTTP path count the requests of frames that wait for their
    // tiles, as the preload does.
    arrive_on = 0;
    config.effect = 0;
    config.info = 0;
    config.kml = 0;
    config.cache_size = 1600;
    diskindex_load();
    // A failed tile is kept as a copy of na, as in the program, for its back-off.
    if (!media_na && video_screen)
        media_na = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, video_screen->format->BitsPerPixel,
                                  video_screen->format->Rmask, video_screen->format->Gmask,
                                  video_screen->format->Bmask, video_screen->format->Amask);
    return fetch_open();
}

// --preload BASE [MS]: the preload of two levels (80 tiles) from a server that waits DELAY
// before every answer, one tile at a time and downloading ahead; tiles per DELAY.
int session_preload(int argc, char **argv)
{
    if (argc < 3 || netsetup() != 0)
        return 2;
    // A third argument, the delay in milliseconds, measures other round trips.
    double delay = argc > 3 ? atof(argv[3]) / 1000.0 : DELAY;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "/delay/%d", (int)(delay * 1000));
    if (writeurls(argv[2], prefix) != 0)
        return 1;
    cache_levels = 2;
    for (int on = 0; on <= 1; on++) {
        prefetch_on = on;
        mapview.x = 100.0f + 50.0f * (float)on, mapview.y = 100.0f, mapview.z = 10, mapview.s = 4;
        long connects = fetch_connects;
        double t0 = now();
        int tiles = preload();
        double rounds = (now() - t0) / delay;
        printf("preload\t%s\t%.2f\t%ld\n", on ? "concurrent" : "serial", tiles / rounds,
               fetch_connects - connects);
    }
    fetch_cleanup();
    return 0;
}

static int askparis(SDL_Surface *, int, int, char *buffer, int maxlen)
{
    snprintf(buffer, (size_t)maxlen + 2, "%s", "Paris");
    return 1;
}

// --session BASE CAFILE: 30 frames of pans, zooms and view changes (five one tile at a
// time), a preload of one level, an address search and a route, all from the server at
// BASE ("-": no CA file of its own). Prints the connections its transfers opened.
int session_net(int argc, char **argv)
{
    if (argc < 4 || netsetup() != 0)
        return 2;
    if (strcmp(argv[3], "-") != 0) {
        // The CA file becomes the bundle every transfer trusts, as on the handheld.
        std::ifstream from(argv[3], std::ios::binary);
        std::ofstream(TRUST_BUNDLE, std::ios::binary) << from.rdbuf();
        trust_init();
    }
    if (writeurls(argv[2], "") != 0)
        return 1;
    FILE *f = fopen("services.txt", "w");
    if (!f)
        return 1;
    fprintf(f, "geocode_url %s/say/200%%2C8%%2C48.8566%%2C2.3522\ngeocode_key k\n"
               "directions_url %s/route\n", argv[2], argv[2]);
    fclose(f);
    services_load("services.txt");
    search_askfor = askparis;
    netsession([](int i) {
        if (i == 0)
            printf("session\tfirstframe\t%d\n", memory_next);  // tiles it asked for
    });
    printf("session\tconnects\t%ld\n", fetch_connects);
    fetch_cleanup();
    return 0;
}

// The number after "field" in the kernel's file about this process (/proc/self/...), or -1.
static long procfield(const char *file, const char *field)
{
    FILE *f = fopen(file, "r");
    if (!f)
        return -1;
    char line[256];
    size_t n = strlen(field);
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0)
            kb = atol(line + n);
    fclose(f);
    return kb;
}

// Anonymous (private) memory of this process as smaps_rollup counts it, KiB.
static long anonkb() { return procfield("/proc/self/smaps_rollup", "Anonymous:"); }

// Peak resident memory of this process, KiB.
static long peakkb() { return procfield("/proc/self/status", "VmHWM:"); }

// --rss baseline: a minimal SDL program with the same window, font and audio device.
// --rss session DIR [NAME]: the program started in DIR (urls.txt at a tile server), then
// frames of new tiles until the memory ring has turned, one of them a hybrid view;
// its figures are printed under NAME (default "session").
int session_rss(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (strcmp(argv[2], "baseline") == 0) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) == -1 || TTF_Init() == -1)
            return 1;
        SDL_Surface *video = SDL_SetVideoMode(320, 240, 16, SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF);
        TTF_Font *f = TTF_OpenFont("data/font.ttf", 11);
        int audio = sound_open();
        if (!video || !f || audio < 0)
            return 1;
        SDL_Flip(video);
        printf("rss\tbaseline\t%ld\n", peakkb());
        printf("anon\tbaseline\t%ld\n", anonkb());
        return 0;
    }
    if (strcmp(argv[2], "session") != 0 || argc < 4 || chdir(argv[3]) != 0)
        return 2;
    const char *name = argc > 4 ? argv[4] : "session";
    init();
    config.effect = 0;
    for (int i = 0; i < RSS_FRAMES; i++) {
        mapview.x = 20.5f + 3.0f * (float)i, mapview.y = 20.5f, mapview.z = 10, mapview.s = 11;
        display(KIND_NONE);
        landall();
    }
    mapview.x = 60.5f, mapview.y = 20.5f, mapview.z = 10, mapview.s = 2;
    display(KIND_NONE);
    landall();
    int held = 0;
    for (const MemoryEntry &m : memory_ring)
        held += m.surface != nullptr;
    printf("rss\t%s\t%ld\t%d\n", name, peakkb(), held);
    printf("anon\t%s\t%ld\n", name, anonkb());
    return 0;
}
