// Benchmarks of the disk index at the default size and the menu's largest: the lookup of
// a key that is not in the cache, start-up's load of data/disk.dat beside one plain read
// of a file of the same size, a store, and quit's writing of the state files. Each pair of
// sizes runs in one go so that their times print side by side.
#include <benchmark/benchmark.h>

#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/config.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/memory.h"

static const int ABSENTKEYS = 64;             // absent keys cycled through, so no one answer is cached
static const size_t READCHUNK = 1 << 20;      // bytes per read of the reference read
static const int STORE_BYTES = 12000;         // bytes of a stored tile, about a map tile's PNG
static const int STORES = 400;                // stores timed per run, fewer than the smaller ring
enum { CLEAR_RING = 0, FULL_RING = 1 };       // index contents: never stored, every slot a key of its own
enum { WARM_FILE = 0, COLD_FILE = 1 };        // the file in the page cache, or dropped from it first

// A scratch run directory that is the working directory while it lives.
struct ScratchDir {
    std::string path, oldcwd;
    ScratchDir()
    {
        char cwd[4096];
        oldcwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        char tmpl[] = "/tmp/orvista-bench-XXXXXX";
        if (mkdtemp(tmpl) && chdir(tmpl) == 0)
            path = tmpl;
        mkdir("data", 0755);
        mkdir("cache", 0755);
    }
    ~ScratchDir()
    {
        config.cache_size = 0;
        diskindex_load();
        config_defaults();
        if (chdir(oldcwd.c_str()) == 0 && !path.empty())
            system(("rm -rf '" + path + "'").c_str());
    }
};

// Writes data/disk.dat for n slots: all clear, or n distinct keys.
static void writeindexfile(int n, int contents)
{
    std::vector<unsigned char> bytes(4 + 12 * (size_t)n, 0);
    for (int i = 0; contents == FULL_RING && i < n; i++) {
        unsigned char *p = &bytes[4 + 12 * (size_t)i];
        uint32_t col = htole32((uint32_t)(i % 4096)), row = htole32((uint32_t)(i / 4096));
        memcpy(p, &col, 4);
        memcpy(p + 4, &row, 4);
        p[8] = 4;  // zoom 4: up to 8192 x 8192 tiles
        p[9] = (unsigned char)(i % 3);
    }
    FILE *f = fopen("data/disk.dat", "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fflush(f);
        fdatasync(fileno(f));
        fclose(f);
    }
}

// A count of this process's file traffic from /proc/self/io: "rchar" or "wchar", the
// bytes handed to read and write calls; -1 where the system does not count them.
static long long iobytes(const char *field)
{
    FILE *f = fopen("/proc/self/io", "r");
    if (!f)
        return -1;
    char name[32];
    long long value, found = -1;
    while (fscanf(f, "%31[^:]: %lld\n", name, &value) == 2)
        if (strcmp(name, field) == 0)
            found = value;
    fclose(f);
    return found;
}

// Drops the pages of a file from the page cache, so that the next read goes to the disk.
static void dropfile(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Loads an index of n slots from a data/disk.dat written in the scratch directory.
static bool loadindex(int n, int contents)
{
    writeindexfile(n, contents);
    config_defaults();
    config.cache_size = n;
    diskindex_load();
    return disk_size == n;
}

static void BM_DiskLookupAbsent(benchmark::State &state)
{
    ScratchDir dir;
    if (!loadindex((int)state.range(0), FULL_RING)) {
        state.SkipWithError("no index");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Tiles of the same place one zoom level deeper: never stored above.
        benchmark::DoNotOptimize(loaddisk({i % 8, i / 8, 3, 0}));
        i = (i + 1) % ABSENTKEYS;
    }
}
BENCHMARK(BM_DiskLookupAbsent)->Arg(1600)->Arg(3276800);

// Start-up's part that grows with the cache: data/disk.dat read into the index and the
// lookup built. Args: slots, contents, file warm or cold.
static void BM_IndexLoad(benchmark::State &state)
{
    ScratchDir dir;
    int n = (int)state.range(0);
    bool cold = state.range(2) == COLD_FILE;
    writeindexfile(n, (int)state.range(1));
    config_defaults();
    config.cache_size = n;
    long long read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            dropfile("data/disk.dat");
        long long before = iobytes("rchar");
        state.ResumeTiming();
        diskindex_load();
        state.PauseTiming();
        read += iobytes("rchar") - before;
        state.ResumeTiming();
    }
    if (disk_size != n)
        state.SkipWithError("no index");
    state.counters["read_bytes_per_load"] = benchmark::Counter((double)read / (double)state.iterations());
    state.SetLabel(std::string(state.range(1) == FULL_RING ? "full ring" : "clear ring") +
                   (cold ? ", cold file" : ", warm file"));
}
BENCHMARK(BM_IndexLoad)
    ->Unit(benchmark::kMillisecond)
    ->Args({1600, FULL_RING, WARM_FILE})
    ->Args({3276800, CLEAR_RING, WARM_FILE})
    ->Args({3276800, FULL_RING, WARM_FILE})
    ->Args({3276800, FULL_RING, COLD_FILE});

// The reference of the load: a file of the index's size read once into fresh memory,
// in reads of 1 MiB. Args: slots, file warm or cold.
static void BM_ReadFile(benchmark::State &state)
{
    ScratchDir dir;
    size_t bytes = 4 + 12 * (size_t)state.range(0);
    bool cold = state.range(1) == COLD_FILE;
    writeindexfile((int)state.range(0), FULL_RING);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropfile("data/disk.dat");
            state.ResumeTiming();
        }
        int fd = open("data/disk.dat", O_RDONLY);
        unsigned char *buf = (unsigned char *)malloc(bytes);
        size_t have = 0;
        ssize_t got = 1;
        while (fd >= 0 && buf && have < bytes && got > 0) {
            got = read(fd, buf + have, bytes - have < READCHUNK ? bytes - have : READCHUNK);
            have += got > 0 ? (size_t)got : 0;
        }
        benchmark::DoNotOptimize(buf);
        free(buf);
        if (fd >= 0)
            close(fd);
        if (have != bytes)
            state.SkipWithError("short read");
    }
    state.SetLabel(cold ? "cold file" : "warm file");
}
BENCHMARK(BM_ReadFile)
    ->Unit(benchmark::kMillisecond)
    ->Args({3276800, WARM_FILE})
    ->Args({3276800, COLD_FILE});

// One store of a tile into the ring of a full index: the old file goes, the entry and
// disk_next are written in place and made durable, the new file takes the slot. The
// slots stored into hold files already, as in a ring that has wrapped, so that both
// sizes do the same work on the file system.
static void BM_Store(benchmark::State &state)
{
    ScratchDir dir;
    if (!loadindex((int)state.range(0), FULL_RING)) {
        state.SkipWithError("no index");
        return;
    }
    static unsigned char tile[STORE_BYTES];
    for (int n = 0; n < STORES; n++) {
        char path[DISKNAME_SIZE];
        diskname(path, sizeof path, n);
        FILE *f = fopen(path, "wb");
        if (f) {
            fwrite(tile, 1, sizeof tile, f);
            fclose(f);
        }
    }
    // What the set-up wrote (the index file, these files) goes to the disk now, not
    // during the stores, where the larger index would pay for its 39 MB.
    sync();
    int i = 0;
    long long before = iobytes("wchar");
    for (auto _ : state) {
        SDL_RWops *stream = SDL_RWFromConstMem(tile, sizeof tile);
        savedisk({i, i, 5, 1}, stream, (int)sizeof tile);
        SDL_RWclose(stream);
        i++;
    }
    state.counters["written_bytes_per_store"] =
        benchmark::Counter((double)(iobytes("wchar") - before) / (double)state.iterations());
}
BENCHMARK(BM_Store)->Unit(benchmark::kMicrosecond)->Iterations(STORES)->Arg(1600)->Arg(3276800);

// Quit's writing of the state files (data/disk.dat, data/config.dat, data/favorite.dat,
// data/lastview.dat) after a session that stored a tile, with a full index.
static void BM_Quit(benchmark::State &state)
{
    ScratchDir dir;
    if (!loadindex((int)state.range(0), FULL_RING)) {
        state.SkipWithError("no index");
        return;
    }
    static unsigned char tile[STORE_BYTES];
    sync();  // the set-up's writes, the 39 MB index file among them, go to the disk now
    int saved = state_loaded;
    state_loaded = 1;
    int i = 0;
    long long written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SDL_RWops *stream = SDL_RWFromConstMem(tile, sizeof tile);
        savedisk({i, i, 5, 1}, stream, (int)sizeof tile);
        SDL_RWclose(stream);
        i++;
        long long before = iobytes("wchar");
        state.ResumeTiming();
        savestate();
        state.PauseTiming();
        written += iobytes("wchar") - before;
        state.ResumeTiming();
    }
    state_loaded = saved;
    state.counters["written_bytes_per_quit"] = benchmark::Counter((double)written / (double)state.iterations());
}
BENCHMARK(BM_Quit)->Unit(benchmark::kMicrosecond)->Iterations(200)->Arg(1600)->Arg(3276800);
