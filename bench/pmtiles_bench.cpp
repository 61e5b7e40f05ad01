// Benchmarks of PMTiles archives beside MBTiles files holding the same tiles: tiles read
// per second from a file of 1,000 tiles (a root directory only) in a shuffled order, and
// from one of 100,000 tiles (leaf directories of 4,096 entries, as go-pmtiles makes
// them) in the order a map panning over a region asks for them, and 1,000 of its tiles
// spread over it, shuffled (the worst case: most reads need a leaf the cache put out);
// with the bytes the directory cache holds. The MBTiles files are written here, the archives made of them by
// scripts/mkpmtiles.py, once per run in a temporary directory removed at exit. Run from
// the repository root (scripts/bench does).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tiles/local.h"
#include "tiles/pmtiles.h"
#include "tiles/views.h"

static const char *const TILE_IMAGE = "tests/data/tiles/osm_5_5_12.png";
static const int ZOOM = 10;           // zoom_level of every tile, levels
static const int SIDE = 1 << ZOOM;    // tiles across the world at that level
static const int TILE_Z = 17 - ZOOM;  // the tile key's z of that level
static const int VIEW = 11;           // the view slot the files are read through
static const int REGION = 32;         // tiles a side of the region panned over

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

// Writes an MBTiles file of count tiles of zoom level ZOOM, the first count of the
// world's rows in column order, each the real image with its number after it (so that
// no two are the same and each is a directory entry of its own), and the archive made
// of it. Returns the MBTiles path without its extension, "" on failure.
static std::string makefiles(long count, const std::string &image, int leaf)
{
    if (workdir.empty()) {
        char tmpl[] = "/tmp/orvista-bench-pmtiles-XXXXXX";
        if (!mkdtemp(tmpl))
            return "";
        workdir = tmpl;
        atexit(removework);
    }
    std::string base = workdir + "/" + std::to_string(count);
    sqlite3 *db = nullptr;
    if (sqlite3_open((base + ".mbtiles").c_str(), &db) != SQLITE_OK)
        return "";
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                     "CREATE TABLE metadata (name text, value text);"
                     "INSERT INTO metadata VALUES ('format', 'png');"
                     "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer,"
                     " tile_data blob);", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    for (long i = 0; i < count; i++) {
        std::string blob = image + std::to_string(i);
        sqlite3_bind_int(st, 1, ZOOM);
        sqlite3_bind_int(st, 2, (int)(i % SIDE));
        sqlite3_bind_int(st, 3, SIDE - 1 - (int)(i / SIDE));
        sqlite3_bind_blob(st, 4, blob.data(), (int)blob.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);"
                     "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string cmd = "python3 scripts/mkpmtiles.py '" + base + ".mbtiles' '" + base + ".pmtiles'";
    if (leaf > 0)
        cmd += " --leaf " + std::to_string(leaf);
    return system(cmd.c_str()) == 0 ? base : "";
}

// urls.txt with view VIEW reading word, read in.
static bool useview(const std::string &word)
{
    std::string urls = workdir + "/urls.txt";
    FILE *f = fopen(urls.c_str(), "w");
    if (!f)
        return false;
    for (int v = 0; v < VIEWS; v++)
        if (v != NOVIEW)
            fprintf(f, "%s\n", v == VIEW ? word.c_str() : "http://127.0.0.1:9/tile.png");
    fclose(f);
    return readurls(urls.c_str()) == 0 && local_view(VIEW);
}

// The keys read: 1,000 tiles (every one of the small file, or every 100th of the large
// one) shuffled, or the region's tiles row by row, then the region one tile further
// east, and so on (a pan), over the large file.
static std::vector<std::pair<int, int>> keys(bool region, int every)
{
    std::vector<std::pair<int, int>> out;
    if (!region) {
        for (int i = 0; i < 1000 * every; i += every)
            out.push_back({i % SIDE, i / SIDE});
        srand(1);
        for (size_t i = out.size() - 1; i > 0; i--)
            std::swap(out[i], out[(size_t)rand() % (i + 1)]);
        return out;
    }
    for (int step = 0; step < 8 * REGION; step++)
        for (int r = 0; r < REGION; r++)
            for (int c = 0; c < REGION; c++)
                out.push_back({(step + c) % SIDE, 8 + r});
    return out;
}

// range(0): 0 the 1,000-tile files, shuffled; 1 the 100,000-tile files, panned; 2 the
// same, shuffled. range(1): 0 MBTiles, 1 PMTiles.
static void BM_ArchiveRead(benchmark::State &state)
{
    int mode = (int)state.range(0);
    bool big = mode > 0, archive = state.range(1) == 1;
    static std::string bases[2];
    static std::string image = imagebytes();
    if (image.empty())
        return state.SkipWithError("tests/data/tiles/osm_5_5_12.png not found: run from the repository root");
    std::string &base = bases[big];
    if (base.empty())
        base = makefiles(big ? 100000 : 1000, image, big ? 4096 : 0);
    if (base.empty() || !useview(archive ? "pmtiles:" + base + ".pmtiles" : "mbtiles:" + base + ".mbtiles"))
        return state.SkipWithError("cannot make or open the files");
    std::vector<std::pair<int, int>> order = keys(mode == 1, mode == 2 ? 100 : 1);
    size_t i = 0;
    long most = 0;
    for (auto _ : state) {
        const unsigned char *bytes = nullptr;
        const auto &k = order[i++ % order.size()];
        if (local_read({k.first, k.second, TILE_Z, VIEW}, &bytes) <= 0) {
            state.SkipWithError("a tile is missing");
            break;
        }
        benchmark::DoNotOptimize(bytes);
        if (archive && pmtiles_cached() > most)
            most = pmtiles_cached();
    }
    state.counters["tiles_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    if (archive) {
        state.counters["directory_cache_bytes"] = benchmark::Counter((double)pmtiles_cached());
        state.counters["directory_cache_most_bytes"] = benchmark::Counter((double)most);
    }
    static const char *const CASES[] = {", 1,000 tiles, shuffled", ", 100,000 tiles, panned", ", 100,000 tiles, shuffled"};
    state.SetLabel(std::string(archive ? "PMTiles" : "MBTiles") + CASES[mode]);
    local_close();
}
BENCHMARK(BM_ArchiveRead)->ArgsProduct({{0, 1, 2}, {0, 1}});
