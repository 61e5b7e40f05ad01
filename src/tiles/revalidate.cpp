// The revalidation queue: the tiles shown from disk that are stale, each with its slot,
// waiting for a transfer behind the frames or running in one. Only this file writes it.
#include "tiles/revalidate.h"

#include <SDL/SDL.h>

#include <cstdio>

#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/views.h"

// One tile to revalidate.
struct Pending {
    TileKey key;    // the tile
    int slot;       // the disk slot it was read from
    Uint32 began;   // SDL ticks when its transfer began; 0 while it waits for one
};

enum { QUEUE = 32 };  // tiles waiting or running, most
static const Uint32 LOST_MS = 60000;  // a started revalidation never handed over is forgotten, ms

// ---- the queue ---------------------------------------------------------------------
static Pending queue[QUEUE];  // tiles to revalidate, in the order they were read
static int nqueue;            // entries of queue in use, count

static int findkey(const TileKey &k)
{
    for (int i = 0; i < nqueue; i++)
        if (samekey(queue[i].key, k))
            return i;
    return -1;
}

static void removeat(int i)
{
    for (int j = i + 1; j < nqueue; j++)
        queue[j - 1] = queue[j];
    nqueue--;
}

// True when slot n has a freshness record, and it is k's: then out holds it.
static bool recordof(int n, const TileKey &k, FreshRecord &out)
{
    return fresh_get(n, out) && samekey(keyof(out), k);
}

void revalidate_want(int n, TileKey k)
{
    if (!fetch_online() || nqueue >= QUEUE || findkey(k) >= 0)
        return;
    queue[nqueue++] = Pending{k, n, 0};
}

// Settles an ended revalidation of slot n. Returns 1 when the memory ring changed.
static int settle(int n, const TileKey &k, const FetchReply &r)
{
    if (r.failed)
        return 0;  // offline or cut off: the stale tile stays
    FreshRecord old;
    bool had = recordof(n, k, old);
    HttpFresh f = httpmeta_fresh(r.meta);
    FreshRecord now = fresh_fromanswer(k, r.meta, f);
    if (r.status == 304) {
        // A 304 need not repeat the validators: the stored ones stay valid.
        if (had && !now.etag[0])
            snprintf(now.etag, sizeof now.etag, "%s", old.etag);
        if (had && now.lastmodified == HTTP_ABSENT)
            now.lastmodified = old.lastmodified;
        if (f.store)
            disk_renew(n, now);
        return 0;
    }
    if (r.status / 100 != 2 || r.count >= RESPONSE_SIZE)
        return 0;
    ResponseHold hold;
    SDL_Surface *tile = tile_decode(fetch_response, (int)r.count);
    if (!tile)
        return 0;
    if (f.store)
        disk_replace(n, fetch_response, (int)r.count, now);
    else
        disk_drop(n);
    return memory_replace(k, tile);
}

int revalidate_poll()
{
    fetch_poll();
    int changed = 0;
    TileKey k;
    FetchReply r;
    while (fetch_behind_done(k, r)) {
        int i = findkey(k);
        if (i < 0)
            continue;
        int n = queue[i].slot;
        removeat(i);
        changed |= settle(n, k, r);
    }
    Uint32 now = SDL_GetTicks();
    int started = 0;
    for (int i = 0; i < nqueue; i++) {
        Pending &p = queue[i];
        if (p.began) {
            if (now - p.began > LOST_MS)
                removeat(i--);  // its transfer was dropped with the session's
            continue;
        }
        FreshRecord rec;
        const DiskEntry *e = disk_index && p.slot < disk_size ? &disk_index[p.slot] : nullptr;
        if (!e || !samekey(keyof(*e), p.key)) {
            removeat(i--);  // the ring moved on
            continue;
        }
        bool had = recordof(p.slot, p.key, rec);
        char url[URL_SIZE];
        if (buildurl(url, sizeof url, p.key) != 0) {
            removeat(i--);
            continue;
        }
        if (fetch_behind(p.key, url, had ? rec.etag : "", had ? rec.lastmodified : HTTP_ABSENT) != 0)
            break;  // every transfer behind the frames runs
        p.began = now ? now : 1;
        started = 1;
    }
    if (started)
        fetch_poll();
    return changed;
}
