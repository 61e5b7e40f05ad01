// Tile keys: the key the tile path passes around, and the 12-byte record data/disk.dat
// stores it as. Types and pure helpers only; no state.
#pragma once
#include <cstddef>
#include <cstdint>

enum { VIEWS = 23, NOVIEW = 13 };   // view indices 0..22; 13 separates the two sets
enum { TILE_BYTES_MAX = 1 << 20 };  // the most bytes one tile's file or answer may have

// One tile key: the tile path passes it whole, never as its four numbers.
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

// The one comparison of keys: equal when they are equal as a record stores them, the
// zoom and the view cut to a byte each.
inline bool samekey(const TileKey &a, const TileKey &b)
{
    return a.x == b.x && a.y == b.y && (int8_t)a.z == (int8_t)b.z && (int8_t)a.s == (int8_t)b.s;
}

// The key a record (the disk index's, the memory ring's, a freshness record) holds.
template <class Record>
inline TileKey keyof(const Record &r)
{
    return TileKey{r.x, r.y, r.z, r.s};
}

// The record of a key, its zoom and view cut to the bytes the file keeps.
inline DiskEntry makeentry(const TileKey &k)
{
    DiskEntry e = {};
    e.x = k.x;
    e.y = k.y;
    e.z = (int8_t)k.z;
    e.s = (int8_t)k.s;
    return e;
}
