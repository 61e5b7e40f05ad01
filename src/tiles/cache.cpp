// The memory ring of decoded tiles, the disk ring of downloaded files under cache/ and
// its index data/disk.dat, kept in step with the files as tiles are stored, plus the
// lookup from key to lowest slot beside the index. Only this file writes them.
#include "tiles/cache.h"

#include <SDL/SDL_image.h>
#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/files.h"
#include "core/init.h"
#include "tiles/imagecheck.h"
#include "tiles/local.h"
#include "tiles/overzoom.h"
#include "tiles/spans.h"
#include "tiles/views.h"

// One cell of the lookup: a key present in the index (read from disk[slot]), the lowest
// slot holding it and how many entries hold it. Its tag says whether it is in use.
struct LookupCell {
    int32_t slot;   // lowest index entry with this key
    int32_t count;  // index entries with this key
};

// A key as a build of the lookup first gathers it: its hash and the first entry of a run
// of consecutive entries holding it.
struct LookupRecord {
    uint32_t hash;  // keyhash() of the key
    int32_t slot;   // first entry of the run
};

// A run of more than one consecutive entry with the same key, as a build gathers it.
struct LookupRun {
    int32_t slot;   // first entry of the run
    int32_t extra;  // entries after the first
};

// ---- tile caches -------------------------------------------------------------------
MemoryEntry memory[MEMORY_SLOTS];    // the memory ring, tiles
int memory_next;                     // slot the next memory store overwrites, 0..31
DiskEntry *disk;                     // the disk index, disk_size entries
int disk_size;                       // entries allocated in disk, tiles
int disk_next;                       // slot the next disk store writes, 0..disk_size-1
static int diskfd = -1;              // data/disk.dat open for updates in place, or -1
static LookupCell *lookup;           // open-addressing table of the keys in disk, or NULL
static uint8_t *lookup_tag;          // per cell: 0 empty, else 8 bits of the key's hash
static size_t lookup_cap;            // cells in lookup
static size_t lookup_used;           // cells in lookup that hold a key
static const DiskEntry *lookup_disk; // the index the table was built for; no table: scan
static int lookup_entries;           // entries of that index, tiles
static LookupRecord *lookup_rec;     // keys a build gathers, part p's from p * lookup_partcap on
static size_t lookup_parts;          // parts the build gathers keys in
static size_t lookup_partcap;        // records each part has room for
static size_t *lookup_fill;          // records in each part
static LookupRecord *lookup_spill;   // records of parts that were full
static size_t lookup_nspill;         // records in lookup_spill
static size_t lookup_spillcap;       // records lookup_spill has room for
static LookupRun *lookup_run;        // runs of more than one entry among the gathered keys
static size_t lookup_nrun;           // runs in lookup_run
static size_t lookup_runcap;         // runs lookup_run has room for
static LookupRun lookup_open;        // the run being gathered
static bool lookup_lost;             // a record could not be kept: the build goes entry by entry
static bool file_instep;             // data/disk.dat (diskfd) holds the entries byte for byte
static int file_next;                // the disk_next data/disk.dat holds, slot
static bool file_unsynced;           // diskfd has in-place writes not yet made durable
static const DiskEntry *file_disk;   // the index file_instep was set for
static int file_entries;             // entries of that index, tiles

static const char *const DISKINDEX = "data/disk.dat";
static const char *const SLOTTEMP = "new.tmp"; // a tile being written, in its slot's directory
static const size_t DISKHEAD = 4;     // bytes of disk_next at the start of data/disk.dat
static const size_t DISKENTRY = 12;   // bytes of one index entry in data/disk.dat
static const size_t COPYCHUNK = 4096; // bytes moved per step from a stream to a file
static const size_t LOADCHUNK = 1 << 20; // bytes of data/disk.dat asked for per read at start-up
static const size_t CLEARBLOCK = 64;  // entries start-up checks for being clear at once
static const int SLOTSPERDIR = 1000;  // cache files in one cache/DDD directory
static const size_t LOOKUPMIN = 16;   // cells of the smallest lookup table
static const int LOOKUPPARTBITS = 8;  // a build fills the table in 2^8 parts, each in the cache
static const int LOOKUPPARTED = 65536; // entries from which a build gathers keys in parts
static const size_t NOTFOUND = (size_t)-1; // no cell holds the key

static bool samekey(int32_t ex, int32_t ey, int8_t ez, int8_t es, int x, int y, int z, int s)
{
    return ex == x && ey == y && ez == (int8_t)z && es == (int8_t)s;
}

static bool sameentry(const DiskEntry &a, const DiskEntry &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.s == b.s;
}

static DiskEntry makeentry(int x, int y, int z, int s)
{
    DiskEntry e = {};
    e.x = x;
    e.y = y;
    e.z = (int8_t)z;
    e.s = (int8_t)s;
    return e;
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
    MemoryEntry &m = memory[memory_next];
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
    for (MemoryEntry &m : memory) {
        freeslot(m);
        m = MemoryEntry{};
    }
    memory_next = 0;
}


void diskname(char *buf, size_t size, int n)
{
    snprintf(buf, size, "cache/%.3d", n / SLOTSPERDIR);
    mkdir(buf, 0755);
    snprintf(buf, size, "cache/%.3d/%.3d.dat", n / SLOTSPERDIR, n % SLOTSPERDIR);
}

// ---- lookup from key to lowest slot ------------------------------------------------
// Linear probing over the distinct keys of the index. A cell holds no key of its own:
// it is read from disk[cell.slot], so a cell costs 9 bytes (with its tag) and the table
// stays right as long as every change of an entry goes through setentry(). The tags,
// 8 bits of the key's hash in an array of their own, let a probe pass other keys
// without reading disk[]: a key that is absent costs about one memory access.

static uint64_t mix64(uint64_t v)
{
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

static uint32_t keyhash(const DiskEntry &k)
{
    uint64_t xy = ((uint64_t)(uint32_t)k.x << 32) | (uint32_t)k.y;
    uint64_t zs = ((uint64_t)(uint8_t)k.z << 8) | (uint8_t)k.s;
    return (uint32_t)(mix64(xy ^ mix64(zs + 0x9E3779B97F4A7C15ull)) >> 32);
}

// The cell where a probe for the hash starts, from its high bits.
static size_t cellofhash(uint32_t h)
{
    return (size_t)(((uint64_t)h * lookup_cap) >> 32);
}

// The tag of a hash, from its low bits: 1..255, as 0 marks an empty cell.
static uint8_t tagofhash(uint32_t h)
{
    return (uint8_t)(1 + (h & 0xFFFF) % 255);
}

// The cell holding the key whose hash is h, or NOTFOUND; *empty gets the free cell
// where it would go.
static size_t lookup_findhash(uint32_t h, const DiskEntry &k, size_t *empty)
{
    uint8_t tag = tagofhash(h);
    size_t i = cellofhash(h);
    while (lookup_tag[i]) {
        if (lookup_tag[i] == tag && sameentry(disk[lookup[i].slot], k))
            return i;
        if (++i == lookup_cap)
            i = 0;
    }
    if (empty)
        *empty = i;
    return NOTFOUND;
}

static size_t lookup_find(const DiskEntry &k, size_t *empty)
{
    return lookup_findhash(keyhash(k), k, empty);
}

// Counts one more entry, slot n, under the key of cell i.
static void lookup_countin(size_t i, int n)
{
    lookup[i].count++;
    if (n < lookup[i].slot)
        lookup[i].slot = n;
}

// Gives the free cell at to the key of slot n, whose hash is h, counted once.
static void lookup_take(size_t at, int n, uint32_t h)
{
    lookup[at].slot = n;
    lookup[at].count = 1;
    lookup_tag[at] = tagofhash(h);
    lookup_used++;
}

static void lookup_free()
{
    free(lookup);
    free(lookup_tag);
    lookup = nullptr;
    lookup_tag = nullptr;
    lookup_cap = lookup_used = 0;
}

// Makes an empty table of cap cells. False, with no table, when there is no memory.
static bool lookup_alloc(size_t cap)
{
    lookup = (LookupCell *)malloc(cap * sizeof(LookupCell));
    lookup_tag = (uint8_t *)calloc(cap, 1);
    lookup_cap = cap;
    lookup_used = 0;
    if (lookup && lookup_tag)
        return true;
    lookup_free();
    return false;
}

// Moves the table to cap cells. On failure the table is dropped and lookups scan.
static bool lookup_grow(size_t cap)
{
    LookupCell *old = lookup;
    uint8_t *oldtag = lookup_tag;
    size_t oldcap = lookup_cap, used = lookup_used;
    if (!lookup_alloc(cap)) {
        free(old);
        free(oldtag);
        return false;
    }
    for (size_t i = 0; i < oldcap; i++) {
        if (!oldtag[i])
            continue;
        size_t at = 0;
        lookup_find(disk[old[i].slot], &at);
        lookup[at] = old[i];
        lookup_tag[at] = oldtag[i];
    }
    lookup_used = used;
    free(old);
    free(oldtag);
    return true;
}

// Cells for k keys at most three quarters full.
static size_t lookup_cells(size_t k)
{
    size_t cells = (4 * k + 2) / 3;
    return cells < LOOKUPMIN ? LOOKUPMIN : cells;
}

// Counts entry n (already written in disk) under its key. When the table has to grow
// and cannot, it is gone (lookups scan).
static void lookup_add(int n)
{
    uint32_t h = keyhash(disk[n]);
    size_t at = 0;
    size_t i = lookup_findhash(h, disk[n], &at);
    if (i != NOTFOUND) {
        lookup_countin(i, n);
        return;
    }
    // Kept at most three quarters full and doubled when it fills, so probes stay short;
    // never beyond what every entry holding a key of its own needs.
    if (4 * (lookup_used + 1) > 3 * lookup_cap) {
        size_t cap = 2 * lookup_cap, most = lookup_cells((size_t)disk_size);
        if (cap > most)
            cap = most;
        if (cap < lookup_cells(lookup_used + 1))
            cap = lookup_cells(lookup_used + 1);
        if (!lookup_grow(cap))
            return;
        lookup_findhash(h, disk[n], &at);
    }
    lookup_take(at, n, h);
}

// Appends v to a growing array; false, with the array as it was, without memory.
template <typename T> static bool append(T *&array, size_t &n, size_t &cap, const T &v)
{
    if (n == cap) {
        size_t more = cap ? 2 * cap : LOOKUPMIN;
        T *grown = (T *)realloc(array, more * sizeof(T));
        if (!grown)
            return false;
        array = grown;
        cap = more;
    }
    array[n++] = v;
    return true;
}

// The part of the table where a hash's probe starts: its high bits, as for its cell.
static size_t partofhash(uint32_t h)
{
    return lookup_parts == 1 ? 0 : h >> (32 - LOOKUPPARTBITS);
}

// Ends the run being gathered; a failure to keep it sends the build entry by entry.
static void lookup_endrun()
{
    if (lookup_open.extra > 0 && !append(lookup_run, lookup_nrun, lookup_runcap, lookup_open))
        lookup_lost = true;
    lookup_open.extra = 0;
}

// Counts entries from..to-1, which follow every entry already counted. A build gathers
// one record per run of equal keys (the clear entries of a ring not yet full are one
// run, at one comparison per entry) into the part of the table its probe starts in;
// without memory for them each entry goes straight into the table.
static void lookup_count(int from, int to)
{
    if (!lookup_rec) {
        for (int n = from; n < to && lookup; n++)
            lookup_add(n);
        return;
    }
    for (int n = from; n < to; n++) {
        if (n > 0 && sameentry(disk[n], disk[n - 1])) {
            lookup_open.extra++;
            continue;
        }
        lookup_endrun();
        lookup_open.slot = n;
        LookupRecord r = {keyhash(disk[n]), n};
        size_t p = partofhash(r.hash);
        if (lookup_fill[p] < lookup_partcap)
            lookup_rec[p * lookup_partcap + lookup_fill[p]++] = r;
        else if (!append(lookup_spill, lookup_nspill, lookup_spillcap, r))
            lookup_lost = true;
    }
}

// Counts k more entries after entry n (already counted), each with n's key.
static void lookup_repeat(int n, int k)
{
    if (lookup_rec) {
        lookup_open.extra += k;
    } else if (lookup) {
        size_t i = lookup_find(disk[n], nullptr);
        if (i != NOTFOUND)
            lookup[i].count += k;
    }
}

// Puts a gathered key into the table, which has room for it.
static void lookup_place(const LookupRecord &r)
{
    size_t at = 0;
    size_t i = lookup_findhash(r.hash, disk[r.slot], &at);
    if (i != NOTFOUND)
        lookup_countin(i, r.slot);
    else
        lookup_take(at, r.slot, r.hash);
}

static void lookup_dropgathered()
{
    free(lookup_rec);
    free(lookup_fill);
    free(lookup_spill);
    free(lookup_run);
    lookup_rec = lookup_spill = nullptr;
    lookup_fill = nullptr;
    lookup_run = nullptr;
    lookup_parts = lookup_partcap = lookup_nspill = lookup_spillcap = lookup_nrun = lookup_runcap = 0;
    lookup_open = LookupRun{};
    lookup_lost = false;
}

// Takes entry n (still holding its key in disk) out of the count of its key.
static void lookup_remove(int n)
{
    const DiskEntry k = disk[n];
    size_t i = lookup_find(k, nullptr);
    if (i == NOTFOUND)
        return;
    if (lookup[i].count > 1) {
        if (lookup[i].slot != n) {
            lookup[i].count--;
            return;
        }
        // The next entry with the key lies above n. The ring overwrites slots in
        // order, so for the key of clear entries it is the very next one.
        int m = n + 1;
        while (m < disk_size && !sameentry(disk[m], k))
            m++;
        if (m < disk_size) {
            lookup[i].count--;
            lookup[i].slot = m;
            return;
        }
    }
    // Backward-shift deletion: pull later cells of the probe run into the gap.
    size_t gap = i;
    for (size_t j = i + 1;; j++) {
        if (j == lookup_cap)
            j = 0;
        if (!lookup_tag[j])
            break;
        size_t h = cellofhash(keyhash(disk[lookup[j].slot]));
        bool movable = gap <= j ? (h <= gap || h > j) : (h <= gap && h > j);
        if (movable) {
            lookup[gap] = lookup[j];
            lookup_tag[gap] = lookup_tag[j];
            gap = j;
        }
    }
    lookup_tag[gap] = 0;
    lookup_used--;
}

// Starts a build of the table for the current index: lookup_count() the entries in
// order, then lookup_finish().
static void lookup_start()
{
    lookup_free();
    lookup_dropgathered();
    lookup_disk = disk;
    lookup_entries = disk_size;
    if (disk_size <= 0 || !disk)
        return;
    // A part gets its share of the entries and room for what chance adds (eight standard
    // deviations); the rare key beyond that goes to the spill. Pages that no record
    // reaches are never touched, so a ring of few keys costs little.
    lookup_parts = disk_size >= LOOKUPPARTED ? (size_t)1 << LOOKUPPARTBITS : 1;
    size_t share = (size_t)disk_size / lookup_parts;
    lookup_partcap = lookup_parts == 1 ? share : share + 8 * (size_t)sqrt((double)share) + LOOKUPMIN;
    lookup_rec = (LookupRecord *)malloc(lookup_parts * lookup_partcap * sizeof(LookupRecord));
    lookup_fill = (size_t *)calloc(lookup_parts, sizeof(size_t));
    if (!lookup_rec || !lookup_fill) {
        lookup_dropgathered();
        lookup_alloc(LOOKUPMIN);
    }
}

// Makes the table from the gathered keys, sized for twice as many keys (at most one per
// entry) so that the stores that follow seldom grow it. Without memory for it lookups scan.
static void lookup_finish()
{
    if (!lookup_rec)
        return;
    lookup_endrun();
    if (lookup_lost) {
        lookup_dropgathered();
        if (lookup_alloc(LOOKUPMIN))
            lookup_count(0, disk_size);
        return;
    }
    size_t keys = lookup_nspill;
    for (size_t p = 0; p < lookup_parts; p++)
        keys += lookup_fill[p];
    size_t room = 2 * keys < (size_t)disk_size ? 2 * keys : (size_t)disk_size;
    if (!lookup_alloc(lookup_cells(room)) && !lookup_alloc(lookup_cells(keys))) {
        lookup_dropgathered();
        return;
    }
    for (size_t p = 0; p < lookup_parts; p++)
        for (size_t i = 0; i < lookup_fill[p]; i++)
            lookup_place(lookup_rec[p * lookup_partcap + i]);
    for (size_t i = 0; i < lookup_nspill; i++)
        lookup_place(lookup_spill[i]);
    for (size_t i = 0; i < lookup_nrun; i++)
        lookup[lookup_find(disk[lookup_run[i].slot], nullptr)].count += lookup_run[i].extra;
    lookup_dropgathered();
}

// Builds the table for the current index; without memory for it lookups scan.
static void lookup_build()
{
    lookup_start();
    lookup_count(0, disk_size);
    lookup_finish();
}

// Rebuilds the table when the index was replaced behind its back.
static void lookup_ready()
{
    if (lookup_disk != disk || lookup_entries != disk_size)
        lookup_build();
}

// Changes entry n in memory and in the lookup (not in the file).
static void setentry(int n, const DiskEntry &k)
{
    lookup_ready();
    if (lookup)
        lookup_remove(n);
    disk[n] = k;
    if (lookup)
        lookup_add(n);
}

int disklookup(int x, int y, int z, int s)
{
    if (disk_size <= 0 || !disk)
        return -1;
    lookup_ready();
    if (lookup) {
        size_t i = lookup_find(makeentry(x, y, z, s), nullptr);
        return i == NOTFOUND ? -1 : lookup[i].slot;
    }
    for (int n = 0; n < disk_size; n++) {
        const DiskEntry &e = disk[n];
        if (samekey(e.x, e.y, e.z, e.s, x, y, z, s))
            return n;
    }
    return -1;
}

// Decodes a tile from stream, which it leaves open. Only PNG and JPEG are tried: tile
// services send nothing else, and some of SDL_image's other decoders crash on bodies an
// outside server can send (a short GIF reads through a null pointer; a BMP yields a
// surface that SDL_DisplayFormat crashes on). Returns NULL when it is neither or broken.
static SDL_Surface *decodetile(SDL_RWops *stream)
{
    if (IMG_isPNG(stream))
        return IMG_LoadPNG_RW(stream);
    if (IMG_isJPG(stream))
        return IMG_LoadJPG_RW(stream);
    return nullptr;
}

// Decodes the count bytes at bytes as a tile, as decodetile does, once image_check has
// found them a whole tile of bounded size; NULL when there are none or they are not.
static SDL_Surface *decodebytes(const void *bytes, int count)
{
    if (count <= 0 || image_check((const unsigned char *)bytes, (size_t)count))
        return nullptr;
    SDL_RWops *stream = SDL_RWFromConstMem(bytes, count);
    if (!stream)
        return nullptr;
    SDL_Surface *image = decodetile(stream);
    SDL_RWclose(stream);
    return image;
}

SDL_Surface *loaddisk(int x, int y, int z, int s)
{
    int n = disklookup(x, y, z, s);
    if (n < 0)
        return nullptr;
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    // response is free until the download that a miss here leads to.
    long count = file_read(path, response, RESPONSE_SIZE);
    return tile_convert(decodebytes(response, (int)count));
}

// ---- data/disk.dat -----------------------------------------------------------------
// The file holds disk_next and every entry at all times while the disk cache is on, so
// a run that is killed leaves an index that matches the cache files (see savedisk).
// While every write into it has gone through, it holds exactly the bytes that writing it
// whole would give (file_instep), and quit has nothing left to write.

static void packword(unsigned char *p, int32_t v)
{
    uint32_t word = htole32((uint32_t)v);
    memcpy(p, &word, sizeof word);
}

static void packentry(unsigned char *p, const DiskEntry &e)
{
    packword(p, e.x);
    packword(p + 4, e.y);
    p[8] = (unsigned char)e.z;
    p[9] = (unsigned char)e.s;
    p[10] = p[11] = 0;
}

// Replaces data/disk.dat whole with next and count entries. Returns 0 or -1.
static int writeindex(const DiskEntry *entries, int count, int next)
{
    size_t bytes = DISKHEAD + DISKENTRY * (size_t)count;
    unsigned char *image = (unsigned char *)malloc(bytes);
    if (!image)
        return -1;
    packword(image, next);
    for (int n = 0; n < count; n++)
        packentry(image + DISKHEAD + DISKENTRY * (size_t)n, entries[n]);
    int result = savefile(DISKINDEX, image, bytes);
    free(image);
    return result;
}

// Opens data/disk.dat for the updates in place, when it has the index's size. The file
// is then taken to hold the index byte for byte, with next as its slot, when instep.
static void openindex(bool instep, int next)
{
    if (diskfd >= 0)
        close(diskfd);
    diskfd = -1;
    file_instep = false;
    file_next = next;
    file_unsynced = false;
    file_disk = disk;
    file_entries = disk_size;
    if (disk_size <= 0)
        return;
    int fd = open(DISKINDEX, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == (off_t)(DISKHEAD + DISKENTRY * (size_t)disk_size))
        diskfd = fd;
    else if (fd >= 0)
        close(fd);
    file_instep = instep && diskfd >= 0;
}

// Writes bytes into data/disk.dat in place; a failed write leaves the file out of step.
static bool pwriteall(const unsigned char *bytes, size_t size, off_t at)
{
    if (pwrite(diskfd, bytes, size, at) != (ssize_t)size) {
        file_instep = false;
        return false;
    }
    file_unsynced = true;
    return true;
}

// Makes the writes in place durable; a failure leaves the file out of step.
static bool syncindex()
{
    if (diskfd < 0 || !file_unsynced)
        return true;
    if (fdatasync(diskfd) != 0) {
        file_instep = false;
        return false;
    }
    file_unsynced = false;
    return true;
}

// Writes entry n into data/disk.dat in place. True when written, or when no file is kept.
static bool writeentry(int n)
{
    if (diskfd < 0)
        return true;
    unsigned char bytes[DISKENTRY];
    packentry(bytes, disk[n]);
    return pwriteall(bytes, sizeof bytes, (off_t)(DISKHEAD + DISKENTRY * (size_t)n));
}

static bool writenext()
{
    if (diskfd < 0)
        return true;
    unsigned char bytes[DISKHEAD];
    packword(bytes, disk_next);
    if (!pwriteall(bytes, sizeof bytes, 0))
        return false;
    file_next = disk_next;
    return true;
}

// True when data/disk.dat holds what writing it whole from the index would give: every
// write since it was read or written whole went through, the index is the one it was
// kept for, and the file at its path is still the one kept open, at its full size.
static bool indexinstep()
{
    if (!file_instep || diskfd < 0 || file_disk != disk || file_entries != disk_size)
        return false;
    struct stat kept, named;
    return fstat(diskfd, &kept) == 0 && stat(DISKINDEX, &named) == 0 && kept.st_dev == named.st_dev &&
           kept.st_ino == named.st_ino && named.st_size == (off_t)(DISKHEAD + DISKENTRY * (size_t)disk_size);
}

// Makes the removal of a file in slot n's directory last through a power loss.
static void syncslotdir(int n)
{
    char dir[DISKNAME_SIZE];
    snprintf(dir, sizeof dir, "cache/%.3d", n / SLOTSPERDIR);
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The slot number of a cache file name "NNN.dat" in directory d, or -1.
static int slotofname(const char *name, int d)
{
    if (strlen(name) != 7 || strcmp(name + 3, ".dat") != 0)
        return -1;
    for (int i = 0; i < 3; i++)
        if (name[i] < '0' || name[i] > '9')
            return -1;
    return d * SLOTSPERDIR + (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0');
}

// Deletes the cache files of slots from..to-1, so that their cleared entries, which read
// as the key (0, 0, 0, 0), lead to no file. Only directories that exist are read.
static void clearslots(int from, int to)
{
    struct stat st;
    if (from >= to || stat("cache", &st) != 0)
        return;
    for (int d = from / SLOTSPERDIR; d <= (to - 1) / SLOTSPERDIR; d++) {
        char dir[DISKNAME_SIZE];
        snprintf(dir, sizeof dir, "cache/%.3d", d);
        DIR *dp = opendir(dir);
        if (!dp)
            continue;
        bool removed = false;
        while (dirent *e = readdir(dp)) {
            int n = slotofname(e->d_name, d);
            if (n >= from && n < to && unlinkat(dirfd(dp), e->d_name, 0) == 0)
                removed = true;
        }
        if (removed)
            fsync(dirfd(dp));
        closedir(dp);
    }
}

int diskindex_resize(int n)
{
    if (n < 0)
        return -1;
    int old = disk_size;
    int next = disk_next < n ? disk_next : 0;
    if (n > old) {
        DiskEntry *grown = (DiskEntry *)realloc(disk, (size_t)n * sizeof(DiskEntry));
        if (!grown)
            return -1;
        if (file_disk == disk)
            file_disk = grown;  // the entries the file holds moved with it
        disk = grown;
        memset(&disk[old], 0, (size_t)(n - old) * sizeof(DiskEntry));
        // The added entries read as (0, 0, 0, 0): files left in their slots by an
        // earlier, larger ring go before the index says so.
        clearslots(old, n);
    }
    // A kept index file must take the new size; one that could never be written (no
    // data directory) does not hold the resize up.
    bool kept = diskfd >= 0;
    bool written = writeindex(disk, n, next) == 0;
    if (!written && kept) {
        lookup_ready();  // disk may have moved
        return -1;
    }
    if (n < old) {
        if (n == 0) {
            free(disk);
            disk = nullptr;
        } else {
            DiskEntry *shrunk = (DiskEntry *)realloc(disk, (size_t)n * sizeof(DiskEntry));
            if (shrunk)
                disk = shrunk;
        }
    }
    disk_size = n;
    disk_next = next;
    openindex(written, next);
    lookup_build();
    return 0;
}

// Copies count bytes from the start of stream into the file at path. Returns true only
// when every byte was read, written and the file closed without an error.
static bool writeslot(const char *path, SDL_RWops *stream, int count)
{
    FILE *f = file_create(path);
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

// A store keeps this rule at every instant, through a kill or a power loss: each index
// entry in data/disk.dat either names the tile its slot's file holds or leads to no
// file. So the old file goes first (for good), then the new key is written into the
// entry in place and made durable, and only then does the new file, written under a
// temporary name, take the slot's name. A kill in between leaves at worst an entry
// with no file, which is downloaded again.
void savedisk(int x, int y, int z, int s, SDL_RWops *stream, int count)
{
    if (disk_size <= 0 || !disk)
        return;
    if (!stream) {
        fputs("warning: savedisk(NULL)!\n", stdout);
        fflush(stdout);
        return;
    }
    int n = disk_next;
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    char path[DISKNAME_SIZE], temp[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    snprintf(temp, sizeof temp, "cache/%.3d/%s", n / SLOTSPERDIR, SLOTTEMP);
    disk_next = (n + 1) % disk_size;

    struct stat st;
    if (unlink(path) == 0)
        syncslotdir(n);
    else if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        // The old tile cannot be removed, so its entry must keep naming it.
        writenext();
        return;
    }
    setentry(n, makeentry(x, y, z, s));
    bool ok = writeentry(n);
    writenext();
    ok = ok && count >= 0 && writeslot(temp, stream, count);
    ok = ok && syncindex();
    ok = ok && rename(temp, path) == 0;
    if (!ok) {
        // The slot holds no file now, so a clear entry leads to none.
        unlink(temp);
        setentry(n, DiskEntry{});
        writeentry(n);
    }
}

// The image of a local tile, decoded as a download is, or NULL when the source lacks it.
static SDL_Surface *localimage(int x, int y, int z, int s)
{
    const unsigned char *bytes = nullptr;
    int count = local_read(x, y, z, s, &bytes);
    return tile_convert(decodebytes(bytes, count));
}

// A tile of a local source, kept in memory only, never on disk. Past the source's
// deepest zoom it is the scaled part of its deepest ancestor, which the memory ring then
// keeps for the ancestor's other parts.
static SDL_Surface *localtile(int x, int y, int z, int s)
{
    SDL_Surface *tile = nullptr;
    int up = overzoom_levels(z, s);
    if (up > 0) {
        int ax = x >> up, ay = y >> up, az = z + up;
        SDL_Surface *ancestor = loadmemory(ax, ay, az, s);
        if (!ancestor && (ancestor = localimage(ax, ay, az, s)))
            ancestor = savememory(ax, ay, az, s, ancestor);
        tile = overzoom_scale(ancestor, x, y, up);
    } else {
        tile = localimage(x, y, z, s);
    }
    if (!tile)
        tile = nacopy();
    return savememory(x, y, z, s, tile);
}

SDL_Surface *gettile(int x, int y, int z, int s)
{
    SDL_Surface *tile = loadmemory(x, y, z, s);
    if (tile)
        return tile;
    if (local_view(s))
        return localtile(x, y, z, s);
    tile = loaddisk(x, y, z, s);
    if (tile)
        return savememory(x, y, z, s, tile);
    SDL_RWops *stream = loadweb(x, y, z, s);
    if (stream) {
        int count = SDL_RWtell(stream);
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        // Only the bytes of this download: a cut body must not be completed by what an
        // earlier download left further on in response. A body that filled response was
        // cut by it.
        SDL_Surface *image = count < RESPONSE_SIZE ? decodebytes(response, count) : nullptr;
        SDL_RWseek(stream, 0, RW_SEEK_SET);
        if (image) {
            savedisk(x, y, z, s, stream, count);
            tile = tile_convert(image);
        }
    }
    if (!tile)
        tile = nacopy();
    tile = savememory(x, y, z, s, tile);
    if (stream)
        SDL_RWclose(stream);
    return tile;
}

// True when count entries from e have every byte zero.
static bool clearentries(const DiskEntry *e, size_t count)
{
    // The entries' bytes taken as aligned words, three to an entry: one load each.
    typedef uint32_t __attribute__((__may_alias__)) Word;
    static_assert(sizeof(DiskEntry) == 3 * sizeof(Word) && alignof(DiskEntry) == alignof(Word),
                  "an entry is three words");
    const Word *w = (const Word *)e;
    uint32_t any = 0;
    for (size_t i = 0; i < 3 * count; i += 3)
        any |= w[i] | w[i + 1] | w[i + 2];
    return any == 0;
}

// Reads the entries of data/disk.dat from fd into disk, LOADCHUNK bytes at a time, and
// counts each whole entry in the lookup while its bytes are fresh in the cache. Returns
// the whole entries read; *clean turns false when a pad byte was not zero.
static size_t readentries(int fd, bool *clean)
{
    unsigned char *bytes = (unsigned char *)disk;
    size_t want = DISKENTRY * (size_t)disk_size, have = 0, done = 0;
    while (have < want) {
        size_t ask = want - have < LOADCHUNK ? want - have : LOADCHUNK;
        size_t got = readfull(fd, bytes + have, ask);
        have += got;
        size_t whole = have / DISKENTRY;
        while (done < whole) {
            // Blocks of clear entries, most of a ring not yet full, need no more than a
            // look; only the others are converted and counted one by one.
            size_t end = done + CLEARBLOCK < whole ? done + CLEARBLOCK : whole;
            if (end - done == CLEARBLOCK && clearentries(&disk[done], CLEARBLOCK)) {
                lookup_count((int)done, (int)done + 1);
                lookup_repeat((int)done, (int)CLEARBLOCK - 1);
                done = end;
                continue;
            }
            for (size_t n = done; n < end; n++) {
                DiskEntry &e = disk[n];
                e.x = (int32_t)le32toh((uint32_t)e.x);
                e.y = (int32_t)le32toh((uint32_t)e.y);
                if (e.pad[0] || e.pad[1])
                    *clean = false;
                e.pad[0] = e.pad[1] = 0;
            }
            lookup_count((int)done, (int)end);
            done = end;
        }
        if (got < ask)
            break;  // the end of the file, or an error
    }
    return done;
}

// Reads the 4 bytes of disk_next. False when the file is shorter.
static bool readhead(int fd, int32_t *next)
{
    unsigned char head[DISKHEAD];
    if (readfull(fd, head, sizeof head) != sizeof head)
        return false;
    uint32_t word;
    memcpy(&word, head, sizeof word);
    *next = (int32_t)le32toh(word);
    return true;
}

void diskindex_load()
{
    if (diskfd >= 0)
        close(diskfd);
    diskfd = -1;
    file_instep = false;
    free(disk);
    disk = nullptr;
    disk_size = 0;
    disk_next = 0;
    lookup_build();
    // A size outside what the menu can set (0..3276800) comes from a damaged file: the
    // disk cache stays off rather than allocating and writing an index of that size.
    int size = config.cache_size;
    if (size < 0 || size > CACHE_SIZE_MAX)
        return;
    if (size > 0) {
        disk = (DiskEntry *)calloc((size_t)size, sizeof(DiskEntry));
        if (!disk)
            return;
    }
    disk_size = size;
    lookup_start();

    // One pass: the file is read in large pieces straight into the index, and the lookup
    // is built from each piece as it arrives.
    size_t got = 0;
    int32_t stored = 0;
    bool whole = false;  // the file has exactly the size of the index and was read through
    bool clean = true;   // every pad byte read was zero
    size_t filesize = 0;
    int fd = file_open(DISKINDEX, &filesize);
    if (fd >= 0) {
        whole = filesize == DISKHEAD + DISKENTRY * (size_t)size;
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (readhead(fd, &stored)) {
            disk_next = stored;
            got = size > 0 ? readentries(fd, &clean) : 0;
        }
        close(fd);
    }
    whole = whole && got == (size_t)size;
    // Only whole entries count: the bytes of a cut last entry are cleared again, and the
    // clear entries after them are counted in one go.
    if (got < (size_t)size) {
        memset(&disk[got], 0, DISKENTRY);
        lookup_count((int)got, (int)got + 1);
        lookup_repeat((int)got, size - (int)got - 1);
    }
    lookup_finish();
    if (disk_next < 0 || disk_next >= disk_size)
        disk_next = 0;
    if (size > 0) {
        // Stores update the file in place, so it must be there at its full size. The
        // entries it did not hold are clear: their slots' files go first.
        bool written = false;
        if (!whole) {
            clearslots((int)got, size);
            written = writeindex(disk, size, disk_next) == 0;
            stored = disk_next;
        }
        openindex(written || (whole && clean), stored);
    }
}

void diskindex_save()
{
    // An index that is not the size the settings give (a bad size, or no memory for
    // it) would be read wrongly with them later: the old file is left alone.
    if (disk_size != config.cache_size || (disk_size > 0 && !disk))
        return;
    // The stores kept the file in step: at most disk_next is left to write.
    if (indexinstep() && (file_next == disk_next || writenext()) && syncindex())
        return;
    if (writeindex(disk, disk_size, disk_next) == 0)
        openindex(true, disk_next);  // the file kept open was replaced
}
