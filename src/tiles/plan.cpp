// The plan of the caches' misses: a copy of the memory ring as gettile will leave it, the
// disk slots the plan's downloads will have written, and the URLs built for the keys
// that must come from the network. Only this file writes it; it reads the rings.
#include "tiles/plan.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>

#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/views.h"

// One key the plan sends to the network, with the URL built for it.
struct Miss {
    TileKey key;         // the tile
    long seq;            // its place in the plan, from 0
    char url[URL_SIZE];  // the URL its download fetches
};

// The caches as gettile will have changed them once it has been asked for every key of
// the plan so far: every tile it does not find in memory goes to the next memory slot,
// every download that decodes to the next disk slot.
struct Plan {
    TileKey ring[MEMORY_SLOTS];  // key of each memory slot
    int full[MEMORY_SLOTS];      // 1 when the slot holds a tile
    int slot;                    // next memory slot
    int diskfirst;               // disk_next when the plan began
    long used;                   // disk slots written from diskfirst on, count
    long keys;                   // keys planned, count
};

enum { MISSES = 2 * FETCH_MAX };  // planned URLs kept: those waiting, and those stopped
static const long FRAME_WAIT_MS = 10000;  // a frame's downloads end by then, all of them, milliseconds

// ---- the plan ----------------------------------------------------------------------
static Plan plan;              // the caches as the plan's keys will leave them
static Miss misses[MISSES];    // URLs of the planned downloads not yet asked for, by seq
static int nmisses;            // entries of misses in use, count

// 1 when disk slot n is among the used slots written from first on in ring order.
static int written(int n, int first, long used)
{
    if (used >= disk_size)
        return used > 0;
    return (n - first + disk_size) % disk_size < used;
}

// 1 when gettile will load the tile from disk, after the downloads of the plan so far
// have written plan.used slots of the disk ring. A slot they wrote holds another key by
// then, so the scan finds the first match among the others.
static int fromdisk(const TileKey &k)
{
    if (disk_size <= 0 || !disk_index)
        return 0;
    int n = disklookup(k);
    if (n >= 0 && written(n, plan.diskfirst, plan.used)) {
        n = -1;
        for (int i = 0; i < disk_size && n < 0; i++)
            if (!written(i, plan.diskfirst, plan.used) &&
                samekey(keyof(disk_index[i]), k))
                n = i;
    }
    // A tile whose origin is not proven is dropped there, and downloaded.
    if (n < 0 || !fresh_proven(fresh_judge(n, k, (int64_t)time(nullptr))))
        return 0;
    // A file that is gone or empty does not load, and gettile downloads the tile.
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

// Keeps the URL of a planned download; when every entry is taken the oldest goes.
static void remember(const TileKey &k, long seq, const char *url)
{
    if (nmisses == MISSES) {
        for (int i = 1; i < nmisses; i++)
            misses[i - 1] = misses[i];
        nmisses--;
    }
    Miss &m = misses[nmisses++];
    m.key = k;
    m.seq = seq;
    snprintf(m.url, sizeof m.url, "%s", url);
}

void plan_begin()
{
    plan_end();
    // The plan's downloads take the hosts' connections: the map's own after their frames
    // are asked for again by its next frame.
    fetch_later_keep(nullptr, 0);
    for (int i = 0; i < MEMORY_SLOTS; i++) {
        const MemoryEntry &m = memory_ring[i];
        plan.ring[i] = keyof(m);
        plan.full[i] = memory_live(m);
    }
    plan.slot = memory_next;
    plan.diskfirst = disk_next;
    plan.used = 0;
    plan.keys = 0;
}

int plan_ahead(TileKey k)
{
    if (!fetch_room())
        return 0;
    long seq = plan.keys++;
    for (int m = 0; m < MEMORY_SLOTS; m++)
        if (plan.full[m] && samekey(plan.ring[m], k))
            return 1;
    int nonet = local_view(k.s) || fromdisk(k);  // gettile never asks the disk for local views
    plan.ring[plan.slot] = k;
    plan.full[plan.slot] = 1;
    plan.slot = (plan.slot + 1) % MEMORY_SLOTS;
    if (nonet)
        return 1;  // had without the network
    // A download that decodes takes the next disk slot.
    if (disk_size > 0)
        plan.used++;
    // The one URL of this download: loadweb takes it from the plan and builds none.
    char url[URL_SIZE];
    if (buildurl(url, sizeof url, k) == 0) {
        remember(k, seq, url);
        fetch_want(k, seq, url);
    }
    return 1;
}

void plan_end()
{
    nmisses = 0;
    fetch_clear();
}

int plan_url(TileKey k, char *buf, size_t size)
{
    for (int i = 0; i < nmisses; i++) {
        if (!samekey(k, misses[i].key))
            continue;
        snprintf(buf, size, "%s", misses[i].url);
        for (int j = i + 1; j < nmisses; j++)
            misses[j - i - 1] = misses[j];
        nmisses -= i + 1;
        return 1;
    }
    return 0;
}

void prefetch(const TileKey *keys, int n)
{
    plan_begin();
    fetch_deadline(FRAME_WAIT_MS);
    if (!keys || n <= 0)
        return;
    if (n > FETCH_MAX)
        n = FETCH_MAX;
    for (int i = 0; i < n; i++)
        if (!plan_ahead(keys[i]))
            break;
    fetch_poll();
}
