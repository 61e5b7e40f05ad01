// The revalidation queue: the tiles shown from disk that are stale, each with its slot,
// waiting for a transfer behind the frames or running in one. Only this file writes it.
#include "tiles/revalidate.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>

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
    bool plain;     // asked for without validators (a 304 named another response)
    char etag[HTTP_ETAG_SIZE];  // the If-None-Match sent, "" for none
    int64_t lastmodified;       // the If-Modified-Since sent, HTTP_ABSENT for none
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

// True when slot n has a freshness record, and it is k's from the view's template now:
// then out holds it.
static bool recordof(int n, const TileKey &k, FreshRecord &out)
{
    return fresh_get(n, out) && samekey(keyof(out), k) && out.print == fresh_viewprint(k.s);
}

void revalidate_want(int n, TileKey k)
{
    if (!fetch_online() || nqueue >= QUEUE || findkey(k) >= 0)
        return;
    queue[nqueue++] = Pending{k, n, 0, false, "", HTTP_ABSENT};
}

// Settles the ended revalidation p. Returns 1 when the memory ring changed.
static int settle(const Pending &p, const FetchReply &r)
{
    if (r.failed)
        return 0;  // offline or cut off: the stale tile stays
    int n = p.slot;
    const TileKey &k = p.key;
    HttpFresh f = httpmeta_fresh(r.meta);
    FreshRecord now = fresh_fromanswer(k, r.meta, f);
    if (r.status == 304) {
        // It renews only the response asked about, still in its slot, and only when it
        // names that one; its bytes keep their own validators.
        FreshRecord old;
        bool asked = recordof(n, k, old) && strcmp(old.etag, p.etag) == 0 && old.lastmodified == p.lastmodified;
        if (asked && httpmeta_renews(r.meta, p.etag, p.lastmodified)) {
            snprintf(now.etag, sizeof now.etag, "%s", old.etag);
            now.lastmodified = old.lastmodified;
            if (f.store)
                disk_renew(n, now);
        } else if (asked && (p.etag[0] || p.lastmodified != HTTP_ABSENT) && nqueue < QUEUE) {
            // Not modified, but another response than the one stored: the tile is asked
            // for again without validators, and what comes replaces it.
            queue[nqueue++] = Pending{k, n, 0, true, "", HTTP_ABSENT};
        }
        return 0;
    }
    if (r.status / 100 != 2 || r.count >= RESPONSE_SIZE)
        return 0;
    ResponseHold hold;
    SDL_Surface *tile = tile_decodeat(fetch_response, (int)r.count, k, k);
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
        Pending p = queue[i];
        removeat(i);
        changed |= settle(p, r);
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
        // Only a tile proven the view's own is revalidated: a 304 must renew no other.
        char url[URL_SIZE];
        if (!recordof(p.slot, p.key, rec) || buildurl(url, sizeof url, p.key) != 0) {
            removeat(i--);
            continue;
        }
        snprintf(p.etag, sizeof p.etag, "%s", p.plain ? "" : rec.etag);
        p.lastmodified = p.plain ? HTTP_ABSENT : rec.lastmodified;
        if (fetch_behind(p.key, url, p.etag, p.lastmodified) != 0)
            break;  // every transfer behind the frames runs
        p.began = now ? now : 1;
        started = 1;
    }
    if (started)
        fetch_poll();
    return changed;
}
