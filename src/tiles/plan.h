// The caches' plan of their own misses: for a frame, or the preload key by key, it works
// out from the memory ring and the disk index which tiles gettile will have to download,
// builds each one's URL once and hands the key with its URL to the network (fetch.h).
// Only plan.cpp writes the plan; loadweb takes a planned key's URL with plan_url().
#pragma once
#include <cstddef>

#include "tiles/key.h"

// Plans the frame's keys (in the order gettile will be asked for them, at most
// FETCH_MAX) from the caches as they are now and starts the downloads of those gettile
// will find neither in memory nor on disk. Drops what an earlier plan left. Does nothing
// more when prefetch_on is 0 or there is no network. The frame's downloads then have ten
// seconds in all (fetch_deadline), until plan_end().
void prefetch(const TileKey *keys, int n);

// Starts a new plan from the caches as they are now, dropping the downloads nobody took
// and stopping the map's downloads after their frames (fetch_later; its next frame asks
// for them again), so that the plan's have the hosts' connections.
// The keys given to plan_ahead() from here on are those gettile will be asked for, in
// that order, with nothing else changing the caches between.
void plan_begin();

// Adds the next key of the plan: when gettile will have to download it, builds its URL
// and starts the download. Returns 1, or 0 when the key was not taken because FETCH_MAX
// downloads are waiting to be taken (add it again after the next take) or prefetch_on is
// 0 or there is no network (then it never is).
int plan_ahead(TileKey k);

// Ends the plan: drops the planned URLs and the downloads nobody took.
void plan_end();

// When the plan holds a URL for the key, writes the first one into buf and returns 1,
// dropping it and every planned key before it (gettile is asked in plan order); else
// returns 0 and leaves buf alone.
int plan_url(TileKey k, char *buf, size_t size);
