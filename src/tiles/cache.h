// The tile path: gettile() takes a tile from the memory ring (memory.h), the disk ring
// (disk.h), a local source or the network, decodes it and keeps it in both rings.
#pragma once
#include <SDL/SDL.h>

#include <cstddef>

#include "tiles/key.h"

struct FetchReply;

// How the last gettile() of a web tile ended, for the preload: 1 when the tile is
// "not available" (no answer, an error status, or a body that is no image, now or in the
// download whose back-off has not passed yet), else 0.
extern int tile_failed;
// After gettile(): milliseconds until the server of the tile asked for takes requests
// again (it answered 429 or 503 and is left alone until then), 0 when it is not paused.
extern long tile_pausems;

// Returns the image of a tile from memory, disk or the network, or a fresh copy of na
// when it cannot be had (for a web tile, only until its back-off ends: memory.h). The
// ring owns it; draw it before the next call into the ring (a translucent tile's pixels
// are shown from a buffer the next one may take). NULL only when na is missing too.
SDL_Surface *gettile(TileKey k);

// Downloads tile k into fetch_response (fetch.h), with the URL the plan
// built for it or one built now, and returns a memory stream over all of fetch_response,
// positioned after the last byte received. On a failed transfer, and for a local view or
// a view without a usable template, the first byte is 0. NULL only when no stream can
// be made.
SDL_RWops *loadweb(TileKey k);

// Returns the image of the first disk entry with the key, or NULL when there is none,
// the disk cache is off or the file does not decode (a torn file is no hit). A tile of
// the view's earlier template is no hit and its slot is emptied; a stale one is a hit,
// queued for revalidation (revalidate.h).
SDL_Surface *loaddisk(TileKey k);


// The tile path without the network, for a frame that never waits: the image of tile k
// from memory, a local source or disk as gettile() gives it, or NULL when only a
// download can give it (nothing is downloaded). Sets tile_failed and tile_pausems as
// gettile() does for a tile of the ring.
SDL_Surface *tile_athand(TileKey k);

// Builds the URL gettile() would download web tile k from into url. Returns 1, or 0
// when it has none (a local view, no usable template) or the session is offline.
int tile_url(char *url, size_t size, TileKey k);

// Keeps the tile a download after its frame gave (reply, its bytes at the start of
// fetch_response) as gettile() keeps its own: decoded, on disk when the answer allows,
// in memory; a failed one as the "not available" tile for its back-off (or its server's
// pause). Returns the ring's surface, NULL only when na is missing too.
SDL_Surface *tile_landed(TileKey k, const FetchReply &reply);

// Keeps web tile k as "not available" for its back-off, or pausems when its server is
// paused that long. Returns the ring's surface, NULL only when na is missing.
SDL_Surface *tile_unavailable(TileKey k, long pausems);
