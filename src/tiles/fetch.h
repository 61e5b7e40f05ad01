// Concurrent download of the tiles one frame will need, started before the frame is
// composed, on the program's one thread with libcurl's multi interface. display() asks
// with prefetch(); loadweb() takes the bytes with fetch_take(). Only fetch.cpp writes it.
#pragma once
#include <cstddef>

enum { FETCH_MAX = 18 };  // tiles one frame asks gettile for: 9 positions, base and view

// One tile key, in the order gettile will be asked for it.
struct TileKey {
    int x, y, z, s;  // column, row, zoom level, view index
};

extern int prefetch_on;   // 1: display() downloads a frame's missing tiles at once; 0: one by one
extern int fetch_misses;  // tiles loadweb had to download itself while prefetch_on was 1, count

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

// Drops the downloads nobody took (stopping those still running); open connections are
// kept for the next frame.
void fetch_clear();

// Frees every handle and buffer; prefetch() makes them again when next needed.
void fetch_cleanup();
