// The disk ring of downloaded tiles under cache/ and its index data/disk.dat, kept in
// step with the files as tiles are stored. Only this file writes them; it tells the
// lookup (lookup.cpp) of every change of an entry.
#include "tiles/disk.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/files.h"
#include "tiles/lookup.h"

// ---- the ring and its index --------------------------------------------------------
DiskEntry *disk_index;               // the disk index, disk_size entries
int disk_size;                       // entries allocated in disk_index, tiles
int disk_next;                       // slot the next disk store writes, 0..disk_size-1
static int diskfd = -1;              // data/disk.dat open for updates in place, or -1
static bool unstored_said;           // the refusal to store (no index or freshness file) was said
static bool file_instep;             // data/disk.dat (diskfd) holds the entries byte for byte
static int file_next;                // the disk_next data/disk.dat holds, slot
static bool file_unsynced;           // diskfd has in-place writes not yet made durable
static const DiskEntry *file_disk;   // the index file_instep was set for
static int file_entries;             // entries of that index, tiles

static const char *const DISKINDEX = "data/disk.dat";
static const char *const FRESHFILE = "data/fresh.dat";
static const char *const SLOTTEMP = "new.tmp"; // a tile being written, in its slot's directory
static const size_t DISKHEAD = 4;     // bytes of disk_next at the start of data/disk.dat
static const size_t DISKENTRY = 12;   // bytes of one index entry in data/disk.dat
static const size_t COPYCHUNK = 4096; // bytes moved per step from a stream to a file
static const size_t LOADCHUNK = 1 << 20; // bytes of data/disk.dat asked for per read at start-up
static const size_t CLEARBLOCK = 64;  // entries start-up checks for being clear at once
static const int SLOTSPERDIR = 1000;  // cache files in one cache/DDD directory

void diskname(char *buf, size_t size, int n)
{
    snprintf(buf, size, "cache/%.3d", n / SLOTSPERDIR);
    mkdir(buf, 0755);
    snprintf(buf, size, "cache/%.3d/%.3d.dat", n / SLOTSPERDIR, n % SLOTSPERDIR);
}
// Changes entry n in memory and in the lookup (not in the file).
static void setentry(int n, const DiskEntry &k)
{
    lookup_ready(disk_index, disk_size);
    lookup_remove(n);
    disk_index[n] = k;
    lookup_add(n);
}

int disklookup(TileKey k)
{
    if (disk_size <= 0 || !disk_index)
        return -1;
    lookup_ready(disk_index, disk_size);
    return lookup_slot(k);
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
    file_disk = disk_index;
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
    packentry(bytes, disk_index[n]);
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
    if (!file_instep || diskfd < 0 || file_disk != disk_index || file_entries != disk_size)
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
        DiskEntry *grown = (DiskEntry *)realloc(disk_index, (size_t)n * sizeof(DiskEntry));
        if (!grown)
            return -1;
        if (file_disk == disk_index)
            file_disk = grown;  // the entries the file holds moved with it
        disk_index = grown;
        memset(&disk_index[old], 0, (size_t)(n - old) * sizeof(DiskEntry));
        // The added entries read as (0, 0, 0, 0): files left in their slots by an
        // earlier, larger ring go before the index says so.
        clearslots(old, n);
    }
    // A kept index file must take the new size; one that could never be written (no
    // data directory) does not hold the resize up.
    bool kept = diskfd >= 0;
    bool written = writeindex(disk_index, n, next) == 0;
    if (!written && kept) {
        lookup_ready(disk_index, disk_size);  // disk_index may have moved
        return -1;
    }
    if (n < old) {
        if (n == 0) {
            free(disk_index);
            disk_index = nullptr;
        } else {
            DiskEntry *shrunk = (DiskEntry *)realloc(disk_index, (size_t)n * sizeof(DiskEntry));
            if (shrunk)
                disk_index = shrunk;
        }
    }
    if (n < old)
        fresh_resize(n);
    disk_size = n;
    disk_next = next;
    openindex(written, next);
    lookup_build(disk_index, disk_size);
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
void savedisk(TileKey k, SDL_RWops *stream, int count, const FreshRecord *fresh)
{
    if (disk_size <= 0 || !disk_index)
        return;
    if (!stream) {
        fputs("warning: savedisk(NULL)!\n", stdout);
        fflush(stdout);
        return;
    }
    // No slot file is written unless its entry can be written in place too: the file a
    // store would change the slot of must say so, or the next start would show the slot
    // under the key the file kept. Without it (data/ read-only, the file not writable)
    // tiles are shown, not stored.
    // Nor without its freshness record, which alone lets the next start show it.
    if (diskfd < 0 || !fresh_writable()) {
        if (!unstored_said)
            fprintf(stderr, "%s: cannot be written, tiles are not stored on disk\n", diskfd < 0 ? DISKINDEX : FRESHFILE);
        unstored_said = true;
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
    // The slot holds no file now: its record may change (a record left from the slot's
    // earlier tile names another key, or the same one, never a wrong tile).
    if (fresh)
        fresh_set(n, *fresh);
    else
        fresh_clear(n);
    setentry(n, makeentry(k));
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

// True when entry n holds the key of the record.
static bool holds(int n, const FreshRecord &r)
{
    return n >= 0 && n < disk_size && disk_index &&
           samekey(keyof(disk_index[n]), keyof(r));
}

// Removes slot n's file for good. True when the slot holds no file now.
static bool removeslot(int n)
{
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    struct stat st;
    if (unlink(path) == 0) {
        syncslotdir(n);
        return true;
    }
    return !(lstat(path, &st) == 0 && S_ISREG(st.st_mode));
}

// The same rule as savedisk's, with the entry already naming the tile: the old file goes
// for good, then the record changes, then the new file takes the slot's name.
int disk_replace(int n, const void *bytes, int count, const FreshRecord &fresh)
{
    if (!holds(n, fresh) || diskfd < 0 || !fresh_writable() || count < 0)
        return -1;
    if (!removeslot(n))
        return -1;
    fresh_set(n, fresh);
    char path[DISKNAME_SIZE], temp[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    snprintf(temp, sizeof temp, "cache/%.3d/%s", n / SLOTSPERDIR, SLOTTEMP);
    SDL_RWops *stream = SDL_RWFromConstMem(bytes, count);
    bool ok = stream && writeslot(temp, stream, count) && rename(temp, path) == 0;
    if (stream)
        SDL_RWclose(stream);
    if (!ok) {
        unlink(temp);
        setentry(n, DiskEntry{});
        writeentry(n);
        return -1;
    }
    return 0;
}

int disk_renew(int n, const FreshRecord &fresh)
{
    return holds(n, fresh) ? fresh_set(n, fresh) : -1;
}

void disk_drop(int n)
{
    if (n < 0 || n >= disk_size || !disk_index || diskfd < 0 || !removeslot(n))
        return;
    setentry(n, DiskEntry{});
    writeentry(n);
}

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

// Reads the entries of data/disk.dat from fd into disk_index, LOADCHUNK bytes at a time, and
// counts each whole entry in the lookup while its bytes are fresh in the cache. Returns
// the whole entries read; *clean turns false when a pad byte was not zero.
static size_t readentries(int fd, bool *clean)
{
    unsigned char *bytes = (unsigned char *)disk_index;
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
            if (end - done == CLEARBLOCK && clearentries(&disk_index[done], CLEARBLOCK)) {
                lookup_count((int)done, (int)done + 1);
                lookup_repeat((int)done, (int)CLEARBLOCK - 1);
                done = end;
                continue;
            }
            for (size_t n = done; n < end; n++) {
                DiskEntry &e = disk_index[n];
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
    fresh_close();
    if (diskfd >= 0)
        close(diskfd);
    diskfd = -1;
    file_instep = false;
    free(disk_index);
    disk_index = nullptr;
    disk_size = 0;
    disk_next = 0;
    lookup_build(disk_index, disk_size);
    // A size outside what the menu can set (0..3276800) comes from a damaged file: the
    // disk cache stays off rather than allocating and writing an index of that size.
    int size = config.cache_size;
    if (size < 0 || size > CACHE_SIZE_MAX)
        return;
    if (size > 0) {
        disk_index = (DiskEntry *)calloc((size_t)size, sizeof(DiskEntry));
        if (!disk_index)
            return;
    }
    disk_size = size;
    lookup_start(disk_index, disk_size);
    // Without the freshness file every tile reads as unknown: shown and revalidated.
    if (size > 0 && fresh_load(FRESHFILE) == 0)
        fresh_resize(size);
    else
        fresh_close();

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
        memset(&disk_index[got], 0, DISKENTRY);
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
            written = writeindex(disk_index, size, disk_next) == 0;
            stored = disk_next;
        }
        openindex(written || (whole && clean), stored);
    }
}

int diskindex_save()
{
    fresh_sync();
    // An index that is not the size the settings give (a bad size, or no memory for
    // it) would be read wrongly with them later: the old file is left alone.
    if (disk_size != config.cache_size || (disk_size > 0 && !disk_index))
        return 0;
    // The stores kept the file in step: at most disk_next is left to write.
    if (indexinstep() && (file_next == disk_next || writenext()) && syncindex())
        return 0;
    if (writeindex(disk_index, disk_size, disk_next) != 0)
        return -1;
    openindex(true, disk_next);  // the file kept open was replaced
    return 0;
}
