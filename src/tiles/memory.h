// The memory ring: the 32 tiles decoded last, in the screen's format, each under its key.
// A web tile that could not be had stands as "not available" only for a short back-off;
// after it the slot counts as empty for its key. Only memory.cpp writes the ring;
// gettile() and the planning of a frame read it.
#pragma once
#include <SDL/SDL.h>
#include <cstdint>

#include "tiles/key.h"

enum { MEMORY_SLOTS = 32 };

struct TileSpans;

struct MemoryEntry {
    int32_t x, y;          // tile column and row
    int8_t z, s;           // zoom level and view index
    SDL_Surface *surface;  // decoded tile in the screen's format; NULL marks an empty slot
    TileSpans *spans;      // a translucent tile's pixels when surface only shows them, or NULL
    Uint32 retryat;        // for a tile that failed, SDL ticks from which it is asked again; 0
};

extern MemoryEntry memory_ring[MEMORY_SLOTS];  // the ring, slots
extern int memory_next;  // slot the next memory store overwrites, 0..31
extern Uint32 memory_retry_ms;  // a failed web tile's back-off before it is asked again, ms

// 1 when the entry holds a tile for its key now: not empty, and not a failed tile whose
// back-off has passed.
int memory_live(const MemoryEntry &m);

// Returns the surface of the first memory entry holding the key, ready to draw until
// the next call into the ring, or NULL.
SDL_Surface *loadmemory(TileKey k);

// 1 when a memory entry holds the key, else 0; nothing is made ready to draw.
int memory_has(TileKey k);

// 1 when the live entry holding the key is a web tile that failed and is still within
// its back-off, else 0.
int memory_failed(TileKey k);

// Stores surface under the key in slot memory_next, freeing what was there. Returns the
// surface that now stands for it, ready to draw: surface itself, or, for a translucent
// tile kept as its runs of pixels, the one that shows them (surface is then freed).
SDL_Surface *savememory(TileKey k, SDL_Surface *surface);

// Stores surface, the "not available" tile of a key whose download failed, as
// savememory() does, to be asked for again after ms milliseconds (at least 1).
SDL_Surface *savefailed(TileKey k, SDL_Surface *surface, Uint32 ms);

// Puts surface in place of the tile of the live entry holding the key, keeping the
// ring's order. Returns 1, or 0 when no live entry holds the key (surface is then freed).
int memory_replace(TileKey k, SDL_Surface *surface);

// Empties the memory ring, freeing what it holds; memory_next goes back to 0.
void memory_clear();
