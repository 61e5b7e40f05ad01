// Benchmarks of the disk index lookup: a key that is not in the cache, with a full
// index of the default size and of the menu's largest size, loaded from data/disk.dat
// as at start-up. Both sizes run in one go so that their times print side by side.
#include <benchmark/benchmark.h>

#include <endian.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "tiles/cache.h"

static const int ABSENTKEYS = 64;  // absent keys cycled through, so no one answer is cached

// Loads an index of n distinct keys from a data/disk.dat in a fresh directory, which
// becomes the working directory; the old one goes into *oldcwd.
static std::string fullindex(int n, std::string *oldcwd)
{
    char cwd[4096];
    *oldcwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    char tmpl[] = "/tmp/orvista-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        return "";
    mkdir("data", 0755);
    std::vector<unsigned char> bytes(4 + 12 * (size_t)n, 0);
    for (int i = 0; i < n; i++) {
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
        fclose(f);
    }
    config_defaults();
    config.cache_size = n;
    diskindex_load();
    return tmpl;
}

static void BM_DiskLookupAbsent(benchmark::State &state)
{
    std::string oldcwd;
    std::string dir = fullindex((int)state.range(0), &oldcwd);
    if (disk_size != state.range(0)) {
        state.SkipWithError("no index");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Tiles of the same place one zoom level deeper: never stored above.
        benchmark::DoNotOptimize(loaddisk(i % 8, i / 8, 3, 0));
        i = (i + 1) % ABSENTKEYS;
    }
    config.cache_size = 0;
    diskindex_load();
    config_defaults();
    if (chdir(oldcwd.c_str()) == 0)
        system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_DiskLookupAbsent)->Arg(1600)->Arg(3276800);
