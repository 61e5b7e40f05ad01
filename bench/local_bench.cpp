// Benchmarks of the local tile sources: one tile from an indexed MBTiles file of 1,000
// tiles beside one of 1,000,000 (read alone, and read, decoded and stored as gettile does
// it), and a warm frame over a local view beside the same frame over a web view. The
// files are written once per run into a temporary directory, which is removed at exit.
// Run from the repository root (scripts/bench does): the tile image is a real one from
// tests/data.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "core/mapview.h"
#include "display/transition.h"
#include "display/view.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/views.h"

static const char *const TILE_IMAGE = "tests/data/tiles/osm_5_5_12.png";
static const int ZOOM = 10;             // zoom_level of every tile, levels
static const int SIDE = 1 << ZOOM;      // tiles across the world at that level
static const int HOT = 1000;            // tiles that hold the real image, in both files
static const int FILLER = 64;           // bytes of every other tile's blob
static const int VIEW = 11;             // the view slot the files are read through
static const int TILE_Z = 17 - ZOOM;    // the tile key's z of that level

static std::string workdir;  // the temporary directory, "" until made

static void removework()
{
    if (!workdir.empty())
        system(("rm -rf '" + workdir + "'").c_str());
}

static std::string imagebytes()
{
    std::string out;
    if (FILE *f = fopen(TILE_IMAGE, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// Tile i of a file of count tiles, in column order: (column, row from the north).
static void tilekey(long i, int *column, int *row)
{
    *column = (int)(i / SIDE);
    *row = (int)(i % SIDE);
}

// The tile number of hot tile k: spread evenly over the file.
static long hottile(int k, long count) { return (long)((double)k * (double)count / HOT); }

// Writes an indexed MBTiles file of count tiles at zoom level ZOOM; returns its path.
static std::string makefile(long count, const std::string &image)
{
    if (workdir.empty()) {
        char tmpl[] = "/tmp/orvista-bench-mbtiles-XXXXXX";
        if (!mkdtemp(tmpl))
            return "";
        workdir = tmpl;
        atexit(removework);
    }
    std::string path = workdir + "/" + std::to_string(count) + ".mbtiles";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return "";
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                     "CREATE TABLE metadata (name text, value text);"
                     "INSERT INTO metadata VALUES ('format', 'png');"
                     "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer,"
                     " tile_data blob);", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    std::string filler(FILLER, 'f');
    long nexthot = 0;
    int k = 0;
    for (long i = 0; i < count; i++) {
        int column, row;
        tilekey(i, &column, &row);
        bool hot = i == nexthot;
        if (hot)
            nexthot = ++k < HOT ? hottile(k, count) : -1;
        const std::string &blob = hot ? image : filler;
        sqlite3_bind_int(st, 1, ZOOM);
        sqlite3_bind_int(st, 2, column);
        sqlite3_bind_int(st, 3, SIDE - 1 - row);
        sqlite3_bind_blob(st, 4, blob.data(), (int)blob.size(), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);"
                     "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// urls.txt with view VIEW reading path (a web template when path is ""), read in.
static bool useview(const std::string &word)
{
    std::string urls = workdir.empty() ? std::string("/tmp") : workdir;
    urls += "/urls.txt";
    FILE *f = fopen(urls.c_str(), "w");
    if (!f)
        return false;
    for (int v = 0; v < VIEWS; v++)
        if (v != NOVIEW)
            fprintf(f, "%s\n", v == VIEW && !word.empty() ? word.c_str() : "http://127.0.0.1:9/tile.png");
    fclose(f);
    return readurls(urls.c_str()) == 0;
}

// The file of range(0) tiles, made once per size.
static bool openfile(benchmark::State &state, long count)
{
    static std::string paths[2];
    static std::string image = imagebytes();
    if (image.empty()) {
        state.SkipWithError("tests/data/tiles/osm_5_5_12.png not found: run from the repository root");
        return false;
    }
    std::string &path = paths[count > 1000];
    if (path.empty())
        path = makefile(count, image);
    if (path.empty() || !useview("mbtiles:" + path) || !local_view(VIEW)) {
        state.SkipWithError("cannot make or open the MBTiles file");
        return false;
    }
    return true;
}

// The hot tiles' keys in a shuffled order, so that reads jump about the file.
static std::vector<std::pair<int, int>> hotkeys(long count)
{
    std::vector<std::pair<int, int>> keys;
    for (int k = 0; k < HOT; k++) {
        int column, row;
        tilekey(hottile(k, count), &column, &row);
        keys.push_back({column, row});
    }
    srand(1);
    for (size_t i = keys.size() - 1; i > 0; i--)
        std::swap(keys[i], keys[(size_t)rand() % (i + 1)]);
    return keys;
}

// One tile's bytes from the file: the query alone.
static void BM_MbtilesRead(benchmark::State &state)
{
    long count = state.range(0);
    if (!openfile(state, count))
        return;
    std::vector<std::pair<int, int>> keys = hotkeys(count);
    size_t i = 0;
    for (auto _ : state) {
        const unsigned char *bytes = nullptr;
        const auto &k = keys[i++ % keys.size()];
        int n = local_read({k.first, k.second, TILE_Z, VIEW}, &bytes);
        if (n <= 0) {
            state.SkipWithError("a hot tile is missing");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    local_close();
}
BENCHMARK(BM_MbtilesRead)->Arg(1000)->Arg(1000000);

// One tile as the map gets it: gettile missing the memory ring, reading, decoding and
// converting the tile and storing it in the ring.
static void BM_MbtilesTile(benchmark::State &state)
{
    long count = state.range(0);
    bench_video();
    if (!openfile(state, count))
        return;
    std::vector<std::pair<int, int>> keys = hotkeys(count);
    size_t i = 0;
    for (auto _ : state) {
        // More distinct tiles than the ring holds: every ask misses it.
        const auto &k = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(gettile({k.first, k.second, TILE_Z, VIEW}));
    }
    local_close();
    warm_forget();
}
BENCHMARK(BM_MbtilesTile)->Arg(1000)->Arg(1000000);

// A warm frame of 9 tiles: range(0) 0 over a web view, 1 over a local view, the same
// tiles in the memory ring at the same place as the warm frame "9 tiles" of BM_Frame.
static void BM_FrameLocal(benchmark::State &state)
{
    bench_video();
    bool local = state.range(0) == 1;
    if (local && !openfile(state, 1000))
        return;
    if (!local && !useview(""))
        return state.SkipWithError("cannot read urls.txt");
    memory_clear();
    mapview.x = 10.5f, mapview.y = 20.5f, mapview.z = 10, mapview.s = VIEW;
    for (int r = (int)(mapview.y - 1.0f); (float)r < mapview.y + 1.0f; r++)
        for (int c = (int)(mapview.x - 1.0f); (float)c < mapview.x + 1.0f; c++) {
            SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 24, 0xFF, 0xFF00, 0xFF0000, 0);
            SDL_FillRect(t, nullptr, SDL_MapRGB(t->format, (Uint8)(c * 40), (Uint8)(r * 40), 99));
            savememory({c, r, mapview.z, VIEW}, tile_convert(t));
        }
    display(KIND_NONE);
    for (auto _ : state)
        display(KIND_NONE);
    state.SetLabel(local ? "local view" : "web view");
    local_close();
    warm_forget();
}
BENCHMARK(BM_FrameLocal)->Arg(0)->Arg(1);
