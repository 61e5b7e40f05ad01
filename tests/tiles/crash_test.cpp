// Crash safety of the disk cache: a session that pans and zooms over the local tile
// server is killed with SIGKILL at many instants, between and during stores, and each
// time a restart with the server gone must draw every tile right or as na.
#include <gtest/gtest.h>

#include <SDL/SDL_image.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/views.h"

namespace {

const int RING = 20;       // disk slots: small, so that the ring wraps many times
const int KILLS = 250;     // sessions killed
const int MAXRUN_US = 30000; // longest life of one session at least, microseconds
const int CALIBRATE_STORES = 3;     // stores the measuring session waits for
const long CALIBRATE_LIMIT_US = 60000000;  // longest it may take, microseconds

struct Tile {
    int x, y, z, s;
    bool operator<(const Tile &o) const { return std::tie(x, y, z, s) < std::tie(o.x, o.y, o.z, o.s); }
};

// The tiles a user sees while panning and zooming: the 2x2 tiles around a walking
// centre at zoom levels 16..13, in the two views 11 and 19 (19 answers slowly).
std::vector<Tile> session()
{
    std::vector<Tile> out;
    std::mt19937 walk(3);
    for (int round = 0; round < 6; round++)
        for (int z = 16; z >= 13; z--) {
            int world = 1 << (17 - z);
            int cx = 0, cy = 0;
            for (int step = 0; step < 8; step++) {
                cx = std::max(0, std::min(world - 2, cx + (int)(walk() % 3) - 1));
                cy = std::max(0, std::min(world - 2, cy + (int)(walk() % 3) - 1));
                int view = (round + step) % 2 ? 19 : 11;
                for (int r = cy; r < cy + 2; r++)
                    for (int c = cx; c < cx + 2; c++)
                        out.push_back({c, r, z, view});
            }
        }
    return out;
}

// The child: a fresh start on the state left by the last one, then tiles for ever.
[[noreturn]] void runsession(const std::vector<Tile> &tiles, size_t start)
{
    fetch_open();
    if (readurls("urls-live.txt") != 0)
        _exit(2);
    for (MemoryEntry &m : memory_ring)
        m = MemoryEntry{};
    memory_next = 0;
    config_defaults();
    config.cache_size = RING;
    diskindex_load();
    for (size_t i = start;; i++) {
        // Forgetting the memory ring now and then sends lookups to the disk cache too.
        if (i % 6 == 0)
            memory_clear();
        const Tile &t = tiles[i % tiles.size()];
        gettile(keyof(t));
    }
}

long elapsed_us(const struct timespec &t0)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t0.tv_sec) * 1000000L + (now.tv_nsec - t0.tv_nsec) / 1000;
}

// Tile files in the disk ring's first directory (the whole ring of these tests).
int storedfiles()
{
    int n = 0;
    char path[DISKNAME_SIZE];
    for (int slot = 0; slot < RING; slot++) {
        diskname(path, sizeof path, slot);
        n += exists(path);
    }
    return n;
}

// How long a session takes here to start and store a few tiles, at least MAXRUN_US: on a
// slow or loaded machine (or an emulator) the kills spread over that much longer.
long maxrun_us(const std::vector<Tile> &tiles)
{
    int before = storedfiles();
    fflush(nullptr);
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0)
        return MAXRUN_US;
    if (pid == 0)
        runsession(tiles, 0);
    while (storedfiles() < before + CALIBRATE_STORES && elapsed_us(t0) < CALIBRATE_LIMIT_US)
        usleep(200);
    long took = elapsed_us(t0);
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return took > MAXRUN_US ? took : MAXRUN_US;
}

bool isna(SDL_Surface *t)
{
    return as565(pixel(t, 100, 100)) == as565(pixel(media_na, 100, 100)) && as565(pixel(t, 2, 2)) == as565(pixel(media_na, 2, 2));
}

struct CrashTest : WebTest {};

}  // namespace

TEST_F(CrashTest, KilledSessionsLeaveOnlyRightTiles)
{
    video_start();
    ASSERT_NE(media_na, nullptr);
    writefile("urls-live.txt", urlswith(srv.base(), {{19, srv.base() + "/delay/3/v19/%d/%d/%d.png"}}));
    // The restarts keep the sessions' templates (a changed one would drop its tiles) but
    // have no network: a tile is had from disk or not at all.
    ASSERT_EQ(readurls("urls-live.txt"), 0);
    fetch_close();
    mkdir("cache", 0755);
    // The first start's index, as every later kill finds one: a child killed before its
    // own start-up wrote it (an emulator on a loaded machine is slow) leaves none.
    config_defaults();
    config.cache_size = RING;
    diskindex_load();
    ASSERT_EQ(readfile("data/disk.dat").size(), 4u + 12 * RING);
    const std::vector<Tile> tiles = session();
    const long maxrun = maxrun_us(tiles);
    std::mt19937 rng(11);
    int midstore = 0;  // kills that left a store half done
    int fromdisk = 0;  // tiles the restarts drew from the disk cache
    for (int kill = 0; kill < KILLS; kill++) {
        SCOPED_TRACE(kill);
        memory_clear();
        size_t start = rng() % tiles.size();
        long after = (long)(rng() % (unsigned long)maxrun);
        unlink("cache/000/new.tmp");  // a leftover is never read; this one is to aim at
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            runsession(tiles, start);
        if (kill % 2) {
            usleep((useconds_t)after);
        } else {
            // Half the kills aim into a store: once its file is being written under the
            // temporary name, give it a few microseconds more.
            struct timespec t0;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            while (!exists("cache/000/new.tmp") && elapsed_us(t0) < maxrun) {
            }
            usleep((useconds_t)(after % 500));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the session ended by itself: " << status;

        // The state file loads as it is, at its full size.
        ASSERT_EQ(readfile("data/disk.dat").size(), 4u + 12 * RING);
        config_defaults();
        config.cache_size = RING;
        diskindex_load();
        ASSERT_EQ(disk_size, RING);
        ASSERT_TRUE(disk_next >= 0 && disk_next < RING);
        int last = (disk_next + RING - 1) % RING;
        char path[DISKNAME_SIZE];
        diskname(path, sizeof path, last);
        if (exists("cache/000/new.tmp") || (!exists(path) && (disk_index[last].x || disk_index[last].z)))
            midstore++;

        // A restart without the server: each tile the index knows, the clear entries'
        // key and a few tiles of the session are the right picture or na.
        std::set<Tile> keys = {{0, 0, 0, 0}, {0, 0, 16, 11}, {1, 1, 16, 19}, {3, 2, 14, 11}};
        for (int n = 0; n < disk_size; n++)
            keys.insert({disk_index[n].x, disk_index[n].y, disk_index[n].z, disk_index[n].s});
        for (const Tile &k : keys) {
            SCOPED_TRACE(tilepath(k.x, k.y, k.z, k.s));
            SDL_Surface *t = gettile(keyof(k));
            ASSERT_NE(t, nullptr);
            if (isna(t))
                continue;
            std::string p = tilepath(k.x, k.y, k.z, k.s);
            ASSERT_EQ(as565(pixel(t, 100, 100)), tilecolour(p)) << "another tile's picture";
            ASSERT_EQ(as565(pixel(t, 2, 2)), cornercolour(p));
            fromdisk++;
        }
    }
    memory_clear();
    fetch_open();
    // The kills must have come at every stage, and the cache must have served; the
    // bounds leave room for a slow machine (or an emulator) storing fewer tiles a run.
    EXPECT_GT(midstore, KILLS / 50);
    EXPECT_GT(fromdisk, KILLS / 5);
    RecordProperty("kills", KILLS);
    RecordProperty("midstore", midstore);
    printf("%d kills survived, %d of them during a store; %d tiles drawn from disk; sessions of up to %ld us\n",
           KILLS, midstore, fromdisk, maxrun);
}
