// Tile keys: the key the tile path passes around, and the 12-byte record data/disk.dat
// stores it as. Types and pure helpers only; no state.
#pragma once
#include <cstddef>
#include <cstdint>

enum { VIEWS = 23, NOVIEW = 13 };   // view indices 0..22; 13 separates the two sets
enum { TILE_BYTES_MAX = 1 << 20 };  // the most bytes one tile's file or answer may have

// One tile key, in the order gettile will be asked for it.
struct TileKey {
    int x, y, z, s;  // column, row, zoom level, view index
};

// One 12-byte record of data/disk.dat.
struct DiskEntry {
    int32_t x, y;    // tile column and row
    int8_t z, s;     // zoom level and view index
    uint8_t pad[2];  // zero when written here, ignored when read
};
static_assert(sizeof(DiskEntry) == 12, "disk.dat entries are 12 bytes");
static_assert(offsetof(DiskEntry, z) == 8 && offsetof(DiskEntry, s) == 9, "disk.dat layout");

// The record of a key, its zoom and view cut to the bytes the file keeps.
inline DiskEntry makeentry(int x, int y, int z, int s)
{
    DiskEntry e = {};
    e.x = x;
    e.y = y;
    e.z = (int8_t)z;
    e.s = (int8_t)s;
    return e;
}

inline bool sameentry(const DiskEntry &a, const DiskEntry &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.s == b.s;
}

// True when a stored key (ex, ey, ez, es) is the key (x, y, z, s) as stored.
inline bool samekey(int32_t ex, int32_t ey, int8_t ez, int8_t es, int x, int y, int z, int s)
{
    return ex == x && ey == y && ez == (int8_t)z && es == (int8_t)s;
}
