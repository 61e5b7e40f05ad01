// The freshness file data/fresh.dat: a 16-byte header, then one 128-byte little-endian
// record per disk slot, read and written in place. Each record carries the key it was
// written for and a check that covers its slot number, so a record that is torn, damaged,
// moved, missing or left from another tile reads as unknown, never as another tile's.
// Only fresh_load, fresh_set, fresh_clear and fresh_resize write the file.
#include "tiles/fresh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "tiles/views.h"

// One record of data/fresh.dat, byte for byte.
struct FreshDisk {
    uint8_t x[4], y[4];        // tile column and row, little-endian
    uint8_t z, s;              // zoom level and view index, as signed bytes
    uint8_t etaglen;           // bytes of etag used, 0..FRESH_ETAG
    uint8_t mark;              // RECORD_MARK in a written record
    uint8_t storedat[4];       // little-endian uint32, s since 1970; 0 (as in older files): not known
    uint8_t staleat[8];        // little-endian int64
    uint8_t lastmodified[8];   // little-endian int64, INT64_MIN for none
    uint8_t print[8];          // little-endian uint64
    uint8_t etag[FRESH_ETAG];  // the ETag's bytes, the rest zero
    uint8_t check[4];          // low half of the FNV-1a of the slot number and bytes 0..123
};
static_assert(sizeof(FreshDisk) == 128, "fresh.dat records are 128 bytes");
static_assert(offsetof(FreshDisk, staleat) == 16 && offsetof(FreshDisk, etag) == 40 &&
                  offsetof(FreshDisk, check) == 124,
              "fresh.dat record layout");

// The file's header.
struct FreshHead {
    char magic[4];       // MAGIC
    uint8_t version[4];  // VERSION, little-endian
    uint8_t record[4];   // sizeof(FreshDisk), little-endian
    uint8_t pad[4];      // zero
};
static_assert(sizeof(FreshHead) == 16, "fresh.dat header is 16 bytes");

// ---- module state ------------------------------------------------------------------
static int freshfd = -1;            // data/fresh.dat open, or -1
static bool freshwritable;          // freshfd is open for writing too
static bool unreadable_said;        // a file that could not be read was said

// ---- constants ---------------------------------------------------------------------
static const char MAGIC[4] = {'O', 'V', 'F', 'R'};
static const uint32_t VERSION = 1;
static const uint8_t RECORD_MARK = 1;
static const uint64_t FNV_OFFSET = 14695981039346656037ULL, FNV_PRIME = 1099511628211ULL;

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static uint64_t fnv(uint64_t h, const void *bytes, size_t n)
{
    const uint8_t *p = (const uint8_t *)bytes;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * FNV_PRIME;
    return h;
}

// The check of record d in slot n.
static uint32_t checkof(const FreshDisk &d, int n)
{
    uint8_t slot[4];
    put32(slot, (uint32_t)n);
    return (uint32_t)fnv(fnv(FNV_OFFSET, slot, sizeof slot), &d, offsetof(FreshDisk, check));
}

static off_t slotoffset(int n) { return (off_t)sizeof(FreshHead) + (off_t)n * (off_t)sizeof(FreshDisk); }

static void makehead(FreshHead &h)
{
    memset(&h, 0, sizeof h);
    memcpy(h.magic, MAGIC, sizeof MAGIC);
    put32(h.version, VERSION);
    put32(h.record, sizeof(FreshDisk));
}

static bool pwritewhole(const void *bytes, size_t size, off_t at)
{
    return freshwritable && pwrite(freshfd, bytes, size, at) == (ssize_t)size;
}

// Says once a run that the file is there but cannot be read, and what that costs.
static void sayunreadable(const char *path, const char *why)
{
    if (unreadable_said)
        return;
    unreadable_said = true;
    fprintf(stderr, "%s: cannot be read (%s): tiles on disk are not shown\n", path, why);
}

uint64_t fresh_print(const char *tmpl)
{
    return fnv(FNV_OFFSET, tmpl ? tmpl : "", tmpl ? strlen(tmpl) : 0);
}

uint64_t fresh_viewprint(int v)
{
    return v >= 0 && v < VIEWS ? fresh_print(view_url[v]) : 0;
}

int fresh_load(const char *path)
{
    fresh_close();
    // Never blocking on a FIFO or a device put in its place.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    bool writable = fd >= 0;
    if (fd < 0) {
        // Read-only (a read-only card, a file not ours to write): its records still count.
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT)
                sayunreadable(path, strerror(errno));
            return -1;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        sayunreadable(path, "not a regular file");
        return -1;
    }
    freshfd = fd;
    freshwritable = writable;
    FreshHead want, got;
    makehead(want);
    ssize_t n = pread(fd, &got, sizeof got, 0);
    if (n == (ssize_t)sizeof got && memcmp(&want, &got, sizeof got) == 0)
        return 0;
    if (n < 0)
        sayunreadable(path, strerror(errno));
    // Not a file of ours, damaged from its start, or just made: every record goes. The
    // new header and the file's name are made durable before records are written.
    if (n < 0 || ftruncate(fd, 0) != 0 || !pwritewhole(&want, sizeof want, 0) || fdatasync(fd) != 0 ||
        file_syncdir(path) != 0) {
        fresh_close();
        return -1;
    }
    return 0;
}

int fresh_writable() { return freshfd >= 0 && freshwritable; }

int fresh_get(int n, FreshRecord &r)
{
    r = FreshRecord{};
    r.lastmodified = HTTP_ABSENT;
    FreshDisk d;
    if (freshfd < 0 || n < 0 || pread(freshfd, &d, sizeof d, slotoffset(n)) != (ssize_t)sizeof d)
        return 0;
    if (d.mark != RECORD_MARK || d.etaglen > FRESH_ETAG || get32(d.check) != checkof(d, n))
        return 0;
    r.x = (int32_t)get32(d.x);
    r.y = (int32_t)get32(d.y);
    r.z = (int8_t)d.z;
    r.s = (int8_t)d.s;
    r.staleat = (int64_t)get64(d.staleat);
    r.storedat = (int64_t)get32(d.storedat);
    r.lastmodified = (int64_t)get64(d.lastmodified);
    r.print = get64(d.print);
    memcpy(r.etag, d.etag, d.etaglen);
    r.etag[d.etaglen] = '\0';
    return 1;
}

FreshVerdict fresh_judge(int n, TileKey k, int64_t now)
{
    FreshRecord r;
    if (!fresh_get(n, r) || !samekey(keyof(r), k))
        return FRESH_UNKNOWN;
    if (r.print != fresh_viewprint(k.s))
        return FRESH_FOREIGN;
    // A clock set back (a console without a clock starts at the same date every boot)
    // would replay the same lifetimes for ever.
    if (r.storedat > now)
        return FRESH_STALE;
    return now < r.staleat ? FRESH_FRESH : FRESH_STALE;
}

int fresh_set(int n, const FreshRecord &r)
{
    if (freshfd < 0 || n < 0)
        return -1;
    FreshDisk d;
    memset(&d, 0, sizeof d);
    put32(d.x, (uint32_t)r.x);
    put32(d.y, (uint32_t)r.y);
    d.z = (uint8_t)r.z;
    d.s = (uint8_t)r.s;
    size_t len = strnlen(r.etag, sizeof r.etag);
    if (len > FRESH_ETAG)
        len = 0;  // unterminated: no validator rather than a wrong one
    d.etaglen = (uint8_t)len;
    d.mark = RECORD_MARK;
    int64_t stored = r.storedat < 0 ? 0 : r.storedat > (int64_t)UINT32_MAX ? (int64_t)UINT32_MAX : r.storedat;
    put32(d.storedat, (uint32_t)stored);
    put64(d.staleat, (uint64_t)r.staleat);
    put64(d.lastmodified, (uint64_t)r.lastmodified);
    put64(d.print, r.print);
    memcpy(d.etag, r.etag, len);
    put32(d.check, checkof(d, n));
    return pwritewhole(&d, sizeof d, slotoffset(n)) ? 0 : -1;
}

int fresh_clear(int n)
{
    if (freshfd < 0 || n < 0)
        return -1;
    FreshRecord r;
    if (!fresh_get(n, r))
        return 0;  // unknown already (also past the end of the file)
    FreshDisk d;
    memset(&d, 0, sizeof d);  // no mark, no check: unknown
    return pwritewhole(&d, sizeof d, slotoffset(n)) && fdatasync(freshfd) == 0 ? 0 : -1;
}

int fresh_sync()
{
    return freshfd < 0 || fdatasync(freshfd) == 0 ? 0 : -1;
}

int fresh_resize(int n)
{
    struct stat st;
    if (freshfd < 0 || n < 0 || fstat(freshfd, &st) != 0)
        return -1;
    if (st.st_size <= slotoffset(n))
        return 0;
    return ftruncate(freshfd, slotoffset(n)) == 0 ? 0 : -1;
}

FreshRecord fresh_fromanswer(TileKey k, const HttpMeta &m, const HttpFresh &f)
{
    FreshRecord r{};
    r.x = k.x, r.y = k.y, r.z = (int8_t)k.z, r.s = (int8_t)k.s;
    r.staleat = f.staleat;
    r.storedat = m.now;
    if (m.date != HTTP_ABSENT && m.date > r.storedat)
        r.storedat = m.date;
    if (m.lastmodified != HTTP_ABSENT && m.lastmodified > r.storedat)
        r.storedat = m.lastmodified;
    r.lastmodified = m.lastmodified;
    r.print = fresh_viewprint(k.s);
    memcpy(r.etag, m.etag, sizeof r.etag);
    r.etag[sizeof r.etag - 1] = '\0';
    return r;
}

void fresh_close()
{
    if (freshfd < 0)
        return;
    if (freshwritable)
        fdatasync(freshfd);
    close(freshfd);
    freshfd = -1;
    freshwritable = false;
}
