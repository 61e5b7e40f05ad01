// The tile caches: a ring of 32 decoded tiles in memory and a ring of cache_size
// downloaded files under cache/, indexed by data/disk.dat, which is kept in step with the
// files as tiles are stored. gettile() is the only way in; only cache.cpp writes them.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>
#include <cstdint>

enum { MEMORY_SLOTS = 32, DISKNAME_SIZE = 32, CACHE_SIZE_MAX = 3276800 };

struct TileSpans;

struct MemoryEntry {
    int32_t x, y;          // tile column and row
    int8_t z, s;           // zoom level and view index
    SDL_Surface *surface;  // decoded tile in the screen's format; NULL marks an empty slot
    TileSpans *spans;      // a translucent tile's pixels when surface only shows them, or NULL
};

// One 12-byte record of data/disk.dat.
struct DiskEntry {
    int32_t x, y;    // tile column and row
    int8_t z, s;     // zoom level and view index
    uint8_t pad[2];  // zero when written here, ignored when read
};
static_assert(sizeof(DiskEntry) == 12, "disk.dat entries are 12 bytes");
static_assert(offsetof(DiskEntry, z) == 8 && offsetof(DiskEntry, s) == 9, "disk.dat layout");

extern MemoryEntry memory[MEMORY_SLOTS];
extern int memory_next;  // slot the next memory store overwrites, 0..31
extern DiskEntry *disk;  // the disk index, disk_size entries
extern int disk_size;    // entries in disk: cache_size, or 0 while the disk cache is off
extern int disk_next;    // slot the next disk store writes, 0..disk_size-1

// Returns the image of a tile from memory, disk or the network, or a fresh copy of na
// when it cannot be had. The ring owns it; draw it before the next call into the ring
// (a translucent tile's pixels are shown from a buffer the next one may take). NULL
// only when na is missing too.
SDL_Surface *gettile(int x, int y, int z, int s);

// Returns the surface of the first memory entry holding the key, ready to draw until
// the next call into the ring, or NULL.
SDL_Surface *loadmemory(int x, int y, int z, int s);

// Stores surface under the key in slot memory_next, freeing what was there. Returns the
// surface that now stands for it, ready to draw: surface itself, or, for a translucent
// tile kept as its runs of pixels, the one that shows them (surface is then freed).
SDL_Surface *savememory(int x, int y, int z, int s, SDL_Surface *surface);

// Empties the memory ring, freeing what it holds; memory_next goes back to 0.
void memory_clear();

// Returns the image of the first disk entry with the key, or NULL when there is none,
// the disk cache is off or the file does not decode (a torn file is no hit).
SDL_Surface *loaddisk(int x, int y, int z, int s);

// Writes count bytes from the start of stream to slot disk_next and advances the ring,
// updating data/disk.dat in place so that a kill at any instant leaves every entry naming
// its file's tile or leading to no file. A failed write leaves the entry clear and the
// slot without a file; an old file that cannot be removed keeps its entry unchanged.
void savedisk(int x, int y, int z, int s, SDL_RWops *stream, int count);

// Makes slot n's directory and writes its path ("cache/DDD/NNN.dat") into buf.
void diskname(char *buf, size_t size, int n);

// Allocates the index for config.cache_size entries and reads data/disk.dat over it in
// one pass of large reads that also builds the lookup. A missing file or one of another
// size is then written whole (after deleting the files of the slots it did not list) and
// kept open for the stores. A negative size or a failed allocation leaves the disk cache
// off (disk_size 0) and the file untouched.
void diskindex_load();

// Returns the first slot whose index entry holds the key, or -1 (no file is touched).
// Constant time through a table beside the index; without memory for it, a scan.
int disklookup(int x, int y, int z, int s);

// Resizes the index to n entries (the menu's cache size): leading entries are kept,
// added ones zeroed and the files of their slots deleted, disk_next brought back into the
// ring, data/disk.dat rewritten at the new size. Returns 0, or -1 when n is negative, the
// memory cannot be had or the kept file cannot be rewritten (the old size and index stay).
int diskindex_resize(int n);

// Leaves data/disk.dat as writing it whole from the index gives: when the stores kept it
// in step only disk_next may be left to write (and the file is made durable); otherwise
// it is replaced whole. Skipped while the disk cache is off because of a bad size or a
// failed allocation, so the file on disk stays as it was.
void diskindex_save();

// Converts a decoded image to the screen's format (keeping per-pixel alpha) and frees
// the original. Returns the original when there is no video surface yet; NULL gives NULL.
SDL_Surface *tile_convert(SDL_Surface *image);
