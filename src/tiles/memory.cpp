// The memory ring of decoded tiles and its next-slot counter. Only this file writes them.
#include "tiles/memory.h"

#include "tiles/key.h"
#include "tiles/spans.h"

// ---- the ring ----------------------------------------------------------------------
MemoryEntry memory_ring[MEMORY_SLOTS];  // the memory ring, tiles
int memory_next;                        // slot the next memory store overwrites, 0..31
Uint32 memory_retry_ms = 5000;          // back-off of a failed web tile, ms

int memory_live(const MemoryEntry &m)
{
    return m.surface && (m.retryat == 0 || (Sint32)(SDL_GetTicks() - m.retryat) < 0);
}

SDL_Surface *loadmemory(TileKey k)
{
    for (const MemoryEntry &m : memory_ring)
        if (memory_live(m) && samekey(keyof(m), k)) {
            spans_show(m.spans);
            return m.surface;
        }
    return nullptr;
}

int memory_failed(TileKey k)
{
    for (const MemoryEntry &m : memory_ring)
        if (memory_live(m) && samekey(keyof(m), k))
            return m.retryat != 0;
    return 0;
}

// Frees what slot m holds and empties it.
static void freeslot(MemoryEntry &m)
{
    if (m.spans)
        spans_free(m.spans);
    else if (m.surface)
        SDL_FreeSurface(m.surface);
    m.surface = nullptr;
    m.spans = nullptr;
}

// Stores the tile in slot memory_next, marked to be asked again from retryat (0: never).
static SDL_Surface *store(TileKey k, SDL_Surface *surface, Uint32 retryat)
{
    MemoryEntry &m = memory_ring[memory_next];
    if (!surface || m.surface != surface) {  // the slot's own tile stored again stays as it is
        freeslot(m);
        m.surface = spans_make(surface, &m.spans);
    }
    m.x = k.x;
    m.y = k.y;
    m.z = (int8_t)k.z;
    m.s = (int8_t)k.s;
    m.retryat = retryat;
    spans_show(m.spans);
    memory_next = (memory_next + 1) % MEMORY_SLOTS;
    return m.surface;
}

SDL_Surface *savememory(TileKey k, SDL_Surface *surface)
{
    return store(k, surface, 0);
}

SDL_Surface *savefailed(TileKey k, SDL_Surface *surface, Uint32 ms)
{
    Uint32 at = SDL_GetTicks() + (ms > 0 ? ms : 1);
    return store(k, surface, at ? at : 1);  // 0 would read as a tile that came
}

int memory_replace(TileKey k, SDL_Surface *surface)
{
    for (MemoryEntry &m : memory_ring)
        if (memory_live(m) && samekey(keyof(m), k) && surface) {
            freeslot(m);
            m.surface = spans_make(surface, &m.spans);
            m.retryat = 0;
            return m.surface != nullptr;
        }
    if (surface)
        SDL_FreeSurface(surface);
    return 0;
}

void memory_clear()
{
    for (MemoryEntry &m : memory_ring) {
        freeslot(m);
        m = MemoryEntry{};
    }
    memory_next = 0;
}

int memory_has(TileKey k)
{
    for (const MemoryEntry &m : memory_ring)
        if (memory_live(m) && samekey(keyof(m), k))
            return 1;
    return 0;
}
