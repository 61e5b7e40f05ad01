// Concurrent download of the tiles gettile will be asked for next (a frame's, or the
// cache preload's), on the program's one thread with libcurl's multi interface, and the
// session's connections that every other transfer runs on too. display() asks with
// prefetch(), the preload with fetch_begin() and fetch_ahead(); loadweb() takes the
// bytes with fetch_take(). Only fetch.cpp writes it.
#pragma once
#include <cstddef>
#include <curl/curl.h>

#include "tiles/key.h"

enum { FETCH_MAX = 18 };  // tiles one frame asks gettile for: 9 positions, base and view


extern int prefetch_on;   // 1: display() downloads a frame's missing tiles at once; 0: one by one
extern int fetch_misses;  // tiles loadweb had to download itself while prefetch_on was 1, count
extern long fetch_connects;  // connections the session's transfers opened, count

// Works out which of the keys (in the order gettile will be asked for them, at most
// FETCH_MAX) gettile will find neither in memory nor on disk, builds their URLs as
// loadweb would at that point and starts their downloads. Drops what an earlier call
// left. Does nothing when prefetch_on is 0 or there is no HTTP handle; a download that
// cannot be started is left to loadweb's own transfer.
void prefetch(const TileKey *keys, int n);

// When a download of exactly this URL for this tile was started by prefetch(), waits for
// it to end, copies its bytes (at most the size of response) to the start of response,
// sets response's first byte to 0 when the transfer failed, and returns the byte count.
// Returns -1 and changes nothing otherwise; the caller then downloads the tile itself.
int fetch_take(int x, int y, int z, int s, const char *url);

// Starts a new plan of downloads ahead from the caches as they are now, dropping the
// downloads nobody took. The keys given to fetch_ahead() from here on are those gettile
// will be asked for, in that order, with nothing else changing the caches between.
void fetch_begin();

// Adds the next key of the plan: when gettile will have to download it, builds its URL
// as loadweb will then and starts the download. Returns 1, or 0 when the key was not
// taken because FETCH_MAX downloads are waiting to be taken (add it again after the
// next take) or prefetch_on is 0 or there is no HTTP handle (then it never is).
int fetch_ahead(const TileKey &k);

// Runs the downloads as far as they go without waiting.
void fetch_poll();

// Drops the downloads of the plan that have not started; those running go on. Returns
// how many keys of the plan, from the first one given, gettile must still be asked for
// so that every running or finished download is taken.
long fetch_stop();

// Runs one transfer already set up on easy to its end on the session's connections
// (tile downloads go on meanwhile) and returns its result, as curl_easy_perform does.
CURLcode fetch_perform(CURL *easy);

// Drops the downloads nobody took (stopping those still running); open connections are
// kept for the next frame.
void fetch_clear();

// Frees every handle and buffer; prefetch() makes them again when next needed.
void fetch_cleanup();
