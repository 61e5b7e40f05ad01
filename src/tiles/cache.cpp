// The memory ring of decoded tiles, the disk ring of downloaded files under cache/ and
// its index data/disk.dat. Only this file writes the rings; gettile() is the way in.
#include "tiles/cache.h"

#include <SDL/SDL_image.h>
#include <endian.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/init.h"
#include "tiles/views.h"

// ---- tile caches -------------------------------------------------------------------
MemoryEntry memory[MEMORY_SLOTS];  // the memory ring, tiles
int memory_next;                   // slot the next memory store overwrites, 0..31
DiskEntry *disk;                   // the disk index, disk_size entries
int disk_size;                     // entries allocated in disk, tiles
int disk_next;                     // slot the next disk store writes, 0..disk_size-1

static const char *const DISKINDEX = "data/disk.dat";
static const size_t DISKHEAD = 4;     // bytes of disk_next at the start of data/disk.dat
static const size_t DISKENTRY = 12;   // bytes of one index entry in data/disk.dat
static const size_t COPYCHUNK = 4096; // bytes moved per step from a stream to a file

static bool samekey(int32_t ex, int32_t ey, int8_t ez, int8_t es, int x, int y, int z, int s)
{
    return ex == x && ey == y && ez == (int8_t)z && es == (int8_t)s;
}

static bool hasalpha(const SDL_Surface *image)
{
    return (image->flags & SDL_SRCALPHA) && image->format->Amask;
}

// Opaque and colour-keyed images go to the screen's format, so that drawing them is a
// plain copy. Images with per-pixel alpha stay as decoded: SDL's converted form is
// blended onto 16 bits through a coarser 5-bit alpha and would draw slightly different.
SDL_Surface *tile_convert(SDL_Surface *image)
{
    if (!image || !SDL_GetVideoSurface() || hasalpha(image))
        return image;
    SDL_Surface *converted = SDL_DisplayFormat(image);
    if (!converted)
        return image;
    SDL_FreeSurface(image);
    return converted;
}

// A fresh copy of na for a tile that could not be had, or NULL without na.
static SDL_Surface *nacopy()
{
    if (!na)
        return nullptr;
    SDL_Surface *copy = nullptr;
    if (SDL_GetVideoSurface() && !hasalpha(na))
        copy = SDL_DisplayFormat(na);
    return copy ? copy : SDL_ConvertSurface(na, na->format, na->flags);
}

SDL_Surface *loadmemory(int x, int y, int z, int s)
{
    for (const MemoryEntry &m : memory)
        if (m.surface && samekey(m.x, m.y, m.z, m.s, x, y, z, s))
            return m.surface;
    return nullptr;
}

void savememory(int x, int y, int z, int s, SDL_Surface *surface)
{
    MemoryEntry &m = memory[memory_next];
    if (m.surface && m.surface != surface)
        SDL_FreeSurface(m.surface);
    m.x = x;
    m.y = y;
    m.z = (int8_t)z;
    m.s = (int8_t)s;
    m.surface = surface;
    memory_next = (memory_next + 1) % MEMORY_SLOTS;
}

void diskname(char *buf, size_t size, int n)
{
    snprintf(buf, size, "cache/%.3d", n / 1000);
    mkdir(buf, 0755);
    snprintf(buf, size, "cache/%.3d/%.3d.dat", n / 1000, n % 1000);
}

int disklookup(int x, int y, int z, int s)
{
    if (disk_size <= 0 || !disk)
        return -1;
    for (int n = 0; n < disk_size; n++) {
        const DiskEntry &e = disk[n];
        if (samekey(e.x, e.y, e.z, e.s, x, y, z, s))
            return n;
    }
    return -1;
}

SDL_Surface *loaddisk(int x, int y, int z, int s)
{
    int n = disklookup(x, y, z, s);
    if (n < 0)
        return nullptr;
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    SDL_Surface *image = IMG_Load(path);
    return image ? tile_convert(image) : nullptr;
}

int diskindex_resize(int n)
{
    if (n < 0)
        return -1;
    DiskEntry *resized = nullptr;
    if (n > 0) {
        resized = (DiskEntry *)realloc(disk, (size_t)n * sizeof(DiskEntry));
        if (!resized)
            return -1;
        if (n > disk_size)
            memset(&resized[disk_size], 0, (size_t)(n - disk_size) * sizeof(DiskEntry));
    } else {
        free(disk);
    }
    disk = resized;
    disk_size = n;
    if (disk_next >= disk_size)
        disk_next = 0;
    return 0;
}

// Copies count bytes from the start of stream into the file at path. Returns true only
// when every byte was read, written and the file closed without an error.
static bool writeslot(const char *path, SDL_RWops *stream, int count)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = true;
    unsigned char chunk[COPYCHUNK];
    for (int left = count; left > 0 && ok;) {
        int want = left < (int)sizeof chunk ? left : (int)sizeof chunk;
        int got = SDL_RWread(stream, chunk, 1, want);
        ok = got == want && fwrite(chunk, 1, (size_t)got, f) == (size_t)got;
        left -= want;
    }
    return fclose(f) == 0 && ok;
}

void savedisk(int x, int y, int z, int s, SDL_RWops *stream, int count)
{
    if (disk_size <= 0 || !disk)
        return;
    if (!stream) {
        fputs("warning: savedisk(NULL)!\n", stdout);
        fflush(stdout);
        return;
    }
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, disk_next);
    DiskEntry &e = disk[disk_next];
    e = DiskEntry{};
    if (count >= 0 && writeslot(path, stream, count)) {
        e.x = x;
        e.y = y;
        e.z = (int8_t)z;
        e.s = (int8_t)s;
    } else {
        // The entry stays clear; a half-written or stale file must not load for the
        // key (0, 0, 0, 0) that a clear entry reads as.
        unlink(path);
    }
    disk_next = (disk_next + 1) % disk_size;
}

SDL_Surface *gettile(int x, int y, int z, int s)
{
    SDL_Surface *tile = loadmemory(x, y, z, s);
    if (tile)
        return tile;
    tile = loaddisk(x, y, z, s);
    if (tile) {
        savememory(x, y, z, s, tile);
        return tile;
    }
    SDL_RWops *stream = loadweb(x, y, z, s);
    if (stream) {
        int count = SDL_RWtell(stream);
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        SDL_Surface *image = IMG_Load_RW(stream, 0);
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        if (image) {
            savedisk(x, y, z, s, stream, count);
            tile = tile_convert(image);
        }
    }
    if (!tile)
        tile = nacopy();
    savememory(x, y, z, s, tile);
    if (stream)
        SDL_RWclose(stream);
    return tile;
}

void diskindex_load()
{
    free(disk);
    disk = nullptr;
    disk_size = 0;
    disk_next = 0;
    int size = config.cache_size;
    if (size < 0)
        return;
    if (size > 0) {
        disk = (DiskEntry *)calloc((size_t)size, sizeof(DiskEntry));
        if (!disk)
            return;
    }
    disk_size = size;

    FILE *f = fopen(DISKINDEX, "rb");
    if (!f)
        return;
    unsigned char head[DISKHEAD];
    if (fread(head, 1, sizeof head, f) == sizeof head) {
        int32_t stored;
        memcpy(&stored, head, sizeof stored);
        disk_next = (int32_t)le32toh((uint32_t)stored);
    }
    size_t got = size > 0 ? fread(disk, DISKENTRY, (size_t)size, f) : 0;
    fclose(f);
    // Only whole entries count: the bytes of a cut last entry are cleared again.
    if (got < (size_t)size)
        memset(&disk[got], 0, DISKENTRY);
    for (size_t n = 0; n < got; n++) {
        disk[n].x = (int32_t)le32toh((uint32_t)disk[n].x);
        disk[n].y = (int32_t)le32toh((uint32_t)disk[n].y);
        disk[n].pad[0] = disk[n].pad[1] = 0;
    }
    if (disk_next < 0 || disk_next >= disk_size)
        disk_next = 0;
}

void diskindex_save()
{
    // An index that is not the size the settings give (a bad size, or no memory for
    // it) would be read wrongly with them later: the old file is left alone.
    if (disk_size != config.cache_size || (disk_size > 0 && !disk))
        return;
    size_t bytes = DISKHEAD + DISKENTRY * (size_t)disk_size;
    unsigned char *image = (unsigned char *)calloc(bytes, 1);
    if (!image)
        return;
    uint32_t word = htole32((uint32_t)disk_next);
    memcpy(image, &word, sizeof word);
    for (int n = 0; n < disk_size; n++) {
        unsigned char *p = image + DISKHEAD + DISKENTRY * (size_t)n;
        word = htole32((uint32_t)disk[n].x);
        memcpy(p, &word, sizeof word);
        word = htole32((uint32_t)disk[n].y);
        memcpy(p + 4, &word, sizeof word);
        p[8] = (unsigned char)disk[n].z;
        p[9] = (unsigned char)disk[n].s;
    }
    savefile(DISKINDEX, image, bytes);
    free(image);
}
