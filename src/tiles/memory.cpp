// The memory ring of decoded tiles and its next-slot counter. Only this file writes them.
#include "tiles/memory.h"

#include "tiles/key.h"
#include "tiles/spans.h"

// ---- the ring ----------------------------------------------------------------------
MemoryEntry memory_ring[MEMORY_SLOTS];  // the memory ring, tiles
int memory_next;                        // slot the next memory store overwrites, 0..31

SDL_Surface *loadmemory(int x, int y, int z, int s)
{
    for (const MemoryEntry &m : memory_ring)
        if (m.surface && samekey(m.x, m.y, m.z, m.s, x, y, z, s)) {
            spans_show(m.spans);
            return m.surface;
        }
    return nullptr;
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

SDL_Surface *savememory(int x, int y, int z, int s, SDL_Surface *surface)
{
    MemoryEntry &m = memory_ring[memory_next];
    if (!surface || m.surface != surface) {  // the slot's own tile stored again stays as it is
        freeslot(m);
        m.surface = spans_make(surface, &m.spans);
    }
    m.x = x;
    m.y = y;
    m.z = (int8_t)z;
    m.s = (int8_t)s;
    spans_show(m.spans);
    memory_next = (memory_next + 1) % MEMORY_SLOTS;
    return m.surface;
}

void memory_clear()
{
    for (MemoryEntry &m : memory_ring) {
        freeslot(m);
        m = MemoryEntry{};
    }
    memory_next = 0;
}

int memory_has(int x, int y, int z, int s)
{
    for (const MemoryEntry &m : memory_ring)
        if (m.surface && samekey(m.x, m.y, m.z, m.s, x, y, z, s))
            return 1;
    return 0;
}
