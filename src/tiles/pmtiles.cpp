// The PMTiles v3 reader: one open descriptor and header per view, the root directory of
// each archive and the leaf directories read lately, in one cache under a fixed budget
// (the roots stay, the leaf used longest ago goes first). pmtiles_open() and
// pmtiles_close() alone write the archives; the cache is written by the readers as they
// go. The metadata JSON is read by tiles/pmmeta.h, and by the vector style (vstyle.h) for
// the layer names of an archive of vector tiles. Reads files only.
#include "tiles/pmtiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tiles/attribclean.h"
#include "tiles/key.h"
#include "tiles/pmmeta.h"
#include "tiles/vstyle.h"

// One directory entry as kept: a run of tiles (run > 0) or a leaf directory (run 0).
struct Entry {
    uint64_t tileid;  // the first tile of the run, or the first the leaf holds
    uint64_t offset;  // from the start of the tile data, or of the leaf directories, bytes
    uint32_t length;  // of the tile or the leaf, bytes
    uint32_t run;     // tiles sharing these bytes; 0 for a leaf
};
static_assert(sizeof(Entry) == 24, "a kept directory entry is 24 bytes");

// The header fields read, with their offsets in the 127-byte header.
struct Header {
    uint64_t rootoff, rootlen;  // 8, 16
    uint64_t metaoff, metalen;  // 24, 32
    uint64_t leafoff, leaflen;  // 40, 48
    uint64_t dataoff, datalen;  // 56, 64
    int internal, tilezip;      // 97, 98: compression of directories and metadata, of tiles
    int type;                   // 99: PMTILES_*
    int minzoom, maxzoom;       // 100, 101
};

// One open archive.
struct Archive {
    int fd = -1;                          // the open file, -1 when none
    uint64_t size = 0;                    // its size when opened, bytes
    Header h = {};
    std::vector<Entry> root;              // the root directory
    char name[LOCAL_NAME_SIZE] = "";      // the metadata name when printable, else ""
    char attribution[ATTRIBUTION_SIZE] = "";  // the metadata attribution, cleaned
    std::string path, urls;               // the file and the urls.txt that named it
    int v = -1;                           // its view
    bool damagesaid = false;              // the line on damage found while reading is out
};

// One leaf directory kept.
struct Leaf {
    int v;                       // the view whose archive it is of
    uint64_t offset;             // from the start of the leaf directories, bytes
    std::vector<Entry> entries;
    unsigned long used;          // the clock when it was last used
};

// ---- constants ---------------------------------------------------------------------
static const char MAGIC[] = "PMTiles";
enum { HEADER_BYTES = 127, VERSION = 3 };
static const size_t FIRST_READ = 16384;        // the first read: header and root directory, bytes
static const size_t SECTION_MAX = 1 << 20;     // longest directory or metadata read or inflated, bytes
static const size_t ENTRIES_MAX = PMTILES_CACHE_BYTES / sizeof(Entry);  // most entries a directory may have
static const int DEPTH_MAX = 4;                // directories one tile is looked up through, root included
static const int ZOOM_TOP = 30;                // deepest zoom read
enum { Z_NONE = 1, Z_GZIP = 2 };               // compressions read (0 unknown, 3 brotli, 4 zstd)
static const char *const COMPRESSIONS[] = {"unknown", "none", "gzip", "brotli", "zstd"};

// ---- module state ------------------------------------------------------------------
static Archive archives[VIEWS];                   // per view index
static std::vector<std::unique_ptr<Leaf>> leaves; // the leaf directories kept
static unsigned long clock_;                      // leaf uses so far, count
static long reads_;                               // reads of archive files, count
// The bytes read last and the bytes inflated last: grown, never shrunk, so that no read
// fills its buffer with zeros first.
static std::vector<unsigned char> rawbuf, inbuf;  // bytes
static size_t rawlen, inlen;                      // of them in use, bytes

static uint64_t le64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void grow(std::vector<unsigned char> &buf, size_t n)
{
    if (buf.size() < n)
        buf.resize(n);
}

// Reads n bytes at offset off of a's file into rawbuf; false on a short read.
static bool readat(Archive &a, uint64_t off, size_t n)
{
    reads_++;
    grow(rawbuf, n);
    rawlen = n;
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(a.fd, rawbuf.data() + got, n - got, (off_t)(off + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
}

// True when [off, off + len) lies within [0, limit).
static bool within(uint64_t off, uint64_t len, uint64_t limit)
{
    return off <= limit && len <= limit - off;
}

// Inflates the gzip (or zlib) stream of n bytes at p into inbuf, at most SECTION_MAX
// bytes (max, when smaller); false when it is damaged, cut or longer.
static bool inflated(const unsigned char *p, size_t n, size_t max)
{
    if (max > SECTION_MAX)
        max = SECTION_MAX;
    grow(inbuf, max + 1);
    z_stream z = {};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return false;
    z.next_in = (Bytef *)p;
    z.avail_in = (uInt)n;
    z.next_out = inbuf.data();
    z.avail_out = (uInt)(max + 1);
    int rc = inflate(&z, Z_FINISH);
    size_t out = max + 1 - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out > max)
        return false;
    inlen = out;
    return true;
}

// The bytes of a section as stored with compression c: p itself, or inflated into inbuf.
static bool section(int c, const unsigned char *p, size_t n, const unsigned char **out, size_t *outn)
{
    if (c == Z_NONE) {
        *out = p;
        *outn = n;
        return true;
    }
    if (!inflated(p, n, SECTION_MAX))
        return false;
    *out = inbuf.data();
    *outn = inlen;
    return true;
}

// A varint at *p (before end); false when it is cut or over 64 bits.
static bool varint(const unsigned char *&p, const unsigned char *end, uint64_t *v)
{
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end)
            return false;
        unsigned char b = *p++;
        *v |= (uint64_t)(b & 0x7f) << shift;
        if (!(b & 0x80))
            return shift < 63 || (b & 0x7f) <= 1;
    }
    return false;
}

// Parses a directory's bytes into out: the count, then the tile id deltas, the run
// lengths, the lengths and the offsets (0 after the first: right after the entry before).
// Returns NULL, or the problem.
static const char *parsedir(const unsigned char *p, size_t n, std::vector<Entry> &out)
{
    const unsigned char *end = p + n;
    uint64_t count = 0, v = 0;
    if (!varint(p, end, &count))
        return "a directory cut short";
    // Each entry takes four varints of at least a byte.
    if (count > ENTRIES_MAX)
        return "a directory larger than the cache";
    if (count == 0 || count > (uint64_t)(end - p) / 4)
        return "a directory of no or too many entries";
    out.assign((size_t)count, Entry{});
    uint64_t id = 0;
    for (size_t i = 0; i < count; i++) {
        if (!varint(p, end, &v) || (i > 0 && v == 0) || v > UINT64_MAX - id)
            return "a directory whose tile ids do not rise";
        out[i].tileid = id += v;
    }
    for (size_t i = 0; i < count; i++) {
        if (!varint(p, end, &v) || v > UINT32_MAX)
            return "a directory of bad run lengths";
        out[i].run = (uint32_t)v;
    }
    for (size_t i = 0; i < count; i++) {
        if (!varint(p, end, &v) || v == 0 || v > UINT32_MAX)
            return "a directory of bad lengths";
        out[i].length = (uint32_t)v;
    }
    for (size_t i = 0; i < count; i++) {
        if (!varint(p, end, &v) || (i == 0 && v == 0))
            return "a directory of bad offsets";
        if (v == 0) {
            const Entry &before = out[i - 1];
            if (before.offset > UINT64_MAX - before.length)
                return "a directory of bad offsets";
            out[i].offset = before.offset + before.length;
        } else {
            out[i].offset = v - 1;
        }
    }
    return nullptr;
}

// Reads and parses the directory [off, off + len) of a's file into out; NULL or the problem.
static const char *readdir(Archive &a, uint64_t off, uint64_t len, std::vector<Entry> &out)
{
    if (len == 0 || len > SECTION_MAX)
        return "a directory of no or too many bytes";
    if (!readat(a, off, (size_t)len))
        return "a directory cut short";
    const unsigned char *p;
    size_t n;
    if (!section(a.h.internal, rawbuf.data(), rawlen, &p, &n))
        return "a directory that does not inflate";
    return parsedir(p, n, out);
}

// ---- the directory cache -------------------------------------------------------------

static long entrybytes(const std::vector<Entry> &e) { return (long)(e.size() * sizeof(Entry)); }

long pmtiles_cached()
{
    long n = 0;
    for (const Archive &a : archives)
        n += entrybytes(a.root);
    for (const auto &l : leaves)
        n += entrybytes(l->entries);
    return n;
}

long pmtiles_reads() { return reads_; }

static void dropleaves(int v)
{
    for (size_t i = 0; i < leaves.size();)
        if (v < 0 || leaves[i]->v == v)
            leaves.erase(leaves.begin() + (long)i);
        else
            i++;
}

// Makes room for need bytes of entries: the leaves used longest ago go. False when even
// an empty leaf cache would not hold them beside the roots.
static bool makeroom(long need)
{
    while (pmtiles_cached() + need > PMTILES_CACHE_BYTES) {
        if (leaves.empty())
            return false;
        size_t oldest = 0;
        for (size_t i = 1; i < leaves.size(); i++)
            if (leaves[i]->used < leaves[oldest]->used)
                oldest = i;
        leaves.erase(leaves.begin() + (long)oldest);
    }
    return true;
}

// Says once an archive that it is damaged where a tile was looked up.
static void damaged(Archive &a, const char *problem)
{
    if (a.damagesaid)
        return;
    a.damagesaid = true;
    fprintf(stderr, "%s: view %d: %s: damaged: %s\n", a.urls.c_str(), a.v, a.path.c_str(), problem);
}

// The leaf directory an entry of a's points at, kept or read now; NULL when it cannot be had.
static const std::vector<Entry> *leaf(Archive &a, const Entry &e)
{
    for (const auto &l : leaves)
        if (l->v == a.v && l->offset == e.offset) {
            l->used = ++clock_;
            return &l->entries;
        }
    if (!within(e.offset, e.length, a.h.leaflen)) {
        damaged(a, "a leaf directory outside its section");
        return nullptr;
    }
    std::unique_ptr<Leaf> l(new Leaf{a.v, e.offset, {}, ++clock_});
    const char *problem = readdir(a, a.h.leafoff + e.offset, e.length, l->entries);
    if (!problem && !makeroom(entrybytes(l->entries)))
        problem = "a leaf directory larger than the cache";
    if (problem) {
        damaged(a, problem);
        return nullptr;
    }
    leaves.push_back(std::move(l));
    return &leaves.back()->entries;
}

// ---- tile ids ----------------------------------------------------------------------

// The tile id of (z, x, y): the tiles of the zooms above, then the position of (x, y)
// along the Hilbert curve of zoom z.
static uint64_t tileid(int z, uint32_t x, uint32_t y)
{
    uint64_t acc = (((uint64_t)1 << (2 * z)) - 1) / 3, d = 0;
    uint64_t n = (uint64_t)1 << z;
    for (uint64_t s = n >> 1; s > 0; s >>= 1) {
        uint64_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = (uint32_t)(n - 1 - x);
                y = (uint32_t)(n - 1 - y);
            }
            uint32_t t = x;
            x = y;
            y = t;
        }
    }
    return acc + d;
}

// The entry of dir that holds tile id, or its leaf; NULL when none does.
static const Entry *find(const std::vector<Entry> &dir, uint64_t id)
{
    long lo = 0, hi = (long)dir.size() - 1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        if (dir[mid].tileid < id)
            lo = mid + 1;
        else if (dir[mid].tileid > id)
            hi = mid - 1;
        else
            return &dir[mid];
    }
    if (hi < 0)
        return nullptr;
    const Entry &e = dir[hi];
    return e.run == 0 || id - e.tileid < e.run ? &e : nullptr;
}

// ---- opening -----------------------------------------------------------------------

static bool readheader(Header &h, const unsigned char *b)
{
    h.rootoff = le64(b + 8), h.rootlen = le64(b + 16);
    h.metaoff = le64(b + 24), h.metalen = le64(b + 32);
    h.leafoff = le64(b + 40), h.leaflen = le64(b + 48);
    h.dataoff = le64(b + 56), h.datalen = le64(b + 64);
    h.internal = b[97], h.tilezip = b[98], h.type = b[99];
    h.minzoom = b[100], h.maxzoom = b[101];
    return memcmp(b, MAGIC, 7) == 0 && b[7] == VERSION;
}

static const char *compression(int c)
{
    return c >= 0 && c < (int)(sizeof COMPRESSIONS / sizeof *COMPRESSIONS) ? COMPRESSIONS[c] : "unknown";
}

// Opens and checks a's file; returns NULL, or the problem (problem is its buffer).
static const char *openarchive(Archive &a, char *problem, size_t size)
{
    a.fd = open(a.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (a.fd < 0)
        return snprintf(problem, size, "%s", strerror(errno)), problem;
    struct stat st;
    if (fstat(a.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return "not a regular file";
    a.size = (uint64_t)st.st_size;
    size_t first = a.size < FIRST_READ ? (size_t)a.size : FIRST_READ;
    if (first < HEADER_BYTES || !readat(a, 0, first) || !readheader(a.h, rawbuf.data()))
        return "not a PMTiles v3 archive";
    std::vector<unsigned char> head(rawbuf.begin(), rawbuf.begin() + (long)rawlen);
    Header &h = a.h;
    if (!within(h.rootoff, h.rootlen, a.size) || !within(h.metaoff, h.metalen, a.size) ||
        !within(h.leafoff, h.leaflen, a.size) || !within(h.dataoff, h.datalen, a.size))
        return "a section past the end of the file";
    if (h.internal != Z_NONE && h.internal != Z_GZIP)
        return snprintf(problem, size, "directories compressed as %s, not read", compression(h.internal)), problem;
    if (h.tilezip > Z_GZIP)
        return snprintf(problem, size, "tiles compressed as %s, not read", compression(h.tilezip)), problem;
    if (h.minzoom > h.maxzoom || h.maxzoom > ZOOM_TOP)
        return "zoom levels out of order or past 30";
    // The root lies in the first read (it must, in the first 16 KiB); elsewhere, a read of its own.
    const char *bad;
    if (h.rootlen > 0 && within(h.rootoff, h.rootlen, head.size())) {
        const unsigned char *p;
        size_t n;
        bad = section(h.internal, head.data() + h.rootoff, (size_t)h.rootlen, &p, &n)
                  ? parsedir(p, n, a.root)
                  : "a directory that does not inflate";
    } else {
        bad = readdir(a, h.rootoff, h.rootlen, a.root);
    }
    if (bad)
        return snprintf(problem, size, "root: %s", bad), problem;
    if (!makeroom(entrybytes(a.root)))
        return "a root directory larger than the cache";
    // Metadata that cannot be read counts as none.
    if (h.metalen > 0 && h.metalen <= SECTION_MAX) {
        bool have = within(h.metaoff, h.metalen, head.size());
        if (have || readat(a, h.metaoff, (size_t)h.metalen)) {
            const unsigned char *from = have ? head.data() + h.metaoff : rawbuf.data(), *p;
            size_t n;
            if (section(h.internal, from, (size_t)h.metalen, &p, &n)) {
                pmtiles_metadata(p, n, a.name, sizeof a.name, a.attribution, sizeof a.attribution);
                if (h.type == PMTILES_MVT)
                    vstyle_hint(a.v, std::string((const char *)p, n).c_str());
            }
        }
    }
    return nullptr;
}

static void closearchive(Archive &a)
{
    if (a.fd >= 0)
        close(a.fd);
    dropleaves(a.v);
    std::string path = a.path, urls = a.urls;
    int v = a.v;
    a = Archive{};
    a.path = path, a.urls = urls, a.v = v;
}

int pmtiles_open(int v, const char *path, const char *urls)
{
    if (v < 0 || v >= VIEWS)
        return -1;
    Archive &a = archives[v];
    a.v = v;
    closearchive(a);
    a.path = path;
    a.urls = urls;
    vstyle_hint(v, nullptr);
    char buf[256];
    const char *problem = openarchive(a, buf, sizeof buf);
    if (problem) {
        fprintf(stderr, "%s: view %d: %s: %s\n", urls, v, path, problem);
        closearchive(a);
        return -1;
    }
    return 0;
}

void pmtiles_close(int v)
{
    for (int i = 0; i < VIEWS; i++)
        if (v < 0 || i == v) {
            archives[i].v = i;
            closearchive(archives[i]);
            archives[i].path.clear();
            archives[i].urls.clear();
        }
}

// ---- reading -----------------------------------------------------------------------

int pmtiles_read(int v, int zoom, int column, int row, const unsigned char **bytes)
{
    if (v < 0 || v >= VIEWS || !bytes || zoom < 0 || zoom > ZOOM_TOP)
        return -1;
    Archive &a = archives[v];
    if (a.fd < 0 || a.root.empty() || zoom < a.h.minzoom || zoom > a.h.maxzoom)
        return -1;
    uint64_t side = (uint64_t)1 << zoom;
    if (column < 0 || row < 0 || (uint64_t)column >= side || (uint64_t)row >= side)
        return -1;
    uint64_t id = tileid(zoom, (uint32_t)column, (uint32_t)row);
    const std::vector<Entry> *dir = &a.root;
    for (int depth = 0; depth < DEPTH_MAX; depth++) {
        const Entry *e = find(*dir, id);
        if (!e)
            return -1;
        if (e->run == 0) {
            // The leaf is read into the cache before its entry's storage may go with an eviction.
            Entry at = *e;
            dir = leaf(a, at);
            if (!dir)
                return -1;
            continue;
        }
        if (!within(e->offset, e->length, a.h.datalen)) {
            damaged(a, "a tile outside the tile data");
            return -1;
        }
        if (e->length > TILE_BYTES_MAX || !readat(a, a.h.dataoff + e->offset, e->length))
            return -1;
        if (a.h.tilezip == Z_GZIP) {
            if (!inflated(rawbuf.data(), rawlen, TILE_BYTES_MAX))
                return -1;
            *bytes = inbuf.data();
            return (int)inlen;
        }
        *bytes = rawbuf.data();
        return (int)rawlen;
    }
    damaged(a, "leaf directories nested too deep");
    return -1;
}

int pmtiles_type(int v)
{
    return v >= 0 && v < VIEWS && archives[v].fd >= 0 ? archives[v].h.type : PMTILES_UNKNOWN;
}

int pmtiles_maxzoom(int v)
{
    return v >= 0 && v < VIEWS && archives[v].fd >= 0 ? archives[v].h.maxzoom : -1;
}

const char *pmtiles_name(int v)
{
    return v >= 0 && v < VIEWS ? archives[v].name : "";
}

const char *pmtiles_attribution(int v)
{
    return v >= 0 && v < VIEWS && archives[v].fd >= 0 ? archives[v].attribution : nullptr;
}
