// The asks of the last frame and the tiles that could not be downloaded, handed to the
// map view as they land. Only this file writes them; the downloads run as fetch.cpp's
// transfers after their frames, the tiles are kept by the tile path (cache.h).
#include "tiles/arrive.h"

#include "tiles/cache.h"
#include "tiles/fetch.h"
#include "tiles/views.h"

// ---- module state ------------------------------------------------------------------
int arrive_on = 1;                    // 1: frames never wait for their downloads
static TileKey asked[FETCH_LATER];    // the frame's tiles to download, in drawing order
static int nasked;                    // entries of asked in use, count
static TileKey refused[FETCH_LATER];  // tiles whose download could not start, to land
static int nrefused;                  // entries of refused in use, count

void arrive_begin()
{
    nasked = 0;
}

SDL_Surface *arrive_get(TileKey k)
{
    SDL_Surface *tile = tile_athand(k);
    if (tile)
        return tile;
    char url[URL_SIZE];
    if (!tile_url(url, sizeof url, k))
        return tile_unavailable(k, 0);
    long pause = fetch_pausedms(url);
    if (pause > 0)
        return tile_unavailable(k, pause);
    for (int i = 0; i < nasked; i++)
        if (samekey(asked[i], k))
            return nullptr;
    if (nasked == FETCH_LATER)
        return tile_unavailable(k, 0);
    asked[nasked++] = k;
    return nullptr;
}

void arrive_end()
{
    fetch_later_keep(asked, nasked);
    for (int i = 0; i < nasked; i++) {
        char url[URL_SIZE];
        if (tile_url(url, sizeof url, asked[i]) && fetch_later(asked[i], i, url) == 0)
            continue;
        if (nrefused < FETCH_LATER)
            refused[nrefused++] = asked[i];
    }
    fetch_poll();
}

// Takes k off the frame's asks: it has landed.
static void forget(const TileKey &k)
{
    for (int i = 0; i < nasked; i++)
        if (samekey(asked[i], k)) {
            for (int j = i + 1; j < nasked; j++)
                asked[j - 1] = asked[j];
            nasked--;
            return;
        }
}

int arrive_poll(TileKey *landed, int max)
{
    int n = 0;
    while (n < max && nrefused > 0) {
        TileKey k = refused[--nrefused];
        tile_unavailable(k, 0);
        forget(k);
        landed[n++] = k;
    }
    fetch_poll();
    TileKey k;
    FetchReply reply;
    while (n < max && fetch_later_done(k, reply)) {
        tile_landed(k, reply);
        forget(k);
        landed[n++] = k;
    }
    return n;
}

void arrive_wait(int ms)
{
    if (fetch_later_running() == 0 || !fetch_wait(ms))
        SDL_Delay((Uint32)ms);
}

int arrive_pending()
{
    return fetch_later_running() + nrefused;
}
