// Revalidation of stale disk tiles behind the frames: a short queue of tiles shown from
// disk whose freshness ran out, asked for again with their validators
// while the map stays on screen. Only revalidate.cpp writes the queue; the tile path
// adds to it, the main loop runs it.
#pragma once
#include "tiles/key.h"

// Queues tile k, just read from disk slot n, for revalidation. Dropped (it is
// queued again when next read from disk) when it is queued already, the queue is full
// or the session has no network.
void revalidate_want(int n, TileKey k);

// Starts queued revalidations while transfers behind the frames are free and settles
// those that ended: a 304 that names the response asked about (httpmeta_renews) renews
// the slot's record, one that names another has the tile asked for again without
// validators; 2xx with an image replaces the tile on disk (or, for no-store, drops it
// from disk) and in the memory ring; any other answer, or none, leaves the stale tile as
// it is. Returns 1 when a tile of the memory ring was
// replaced, so the screen should be drawn again; else 0.
int revalidate_poll();
