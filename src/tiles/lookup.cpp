// The lookup from a key to the lowest slot of the disk index holding it, a table beside
// the index that disk.cpp keeps in step through lookup_remove() and lookup_add(). Only
// this file writes the table; it reads the index it was built for and never writes it.
#include "tiles/lookup.h"

#include <cmath>
#include <cstdlib>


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

// ---- the table ---------------------------------------------------------------------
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

static const size_t LOOKUPMIN = 16;   // cells of the smallest lookup table
static const int LOOKUPPARTBITS = 8;  // a build fills the table in 2^8 parts, each in the cache
static const int LOOKUPPARTED = 65536; // entries from which a build gathers keys in parts
static const size_t NOTFOUND = (size_t)-1; // no cell holds the key

// ---- lookup from key to lowest slot ------------------------------------------------
// Linear probing over the distinct keys of the index. A cell holds no key of its own:
// it is read from lookup_disk[cell.slot], so a cell costs 9 bytes (with its tag) and the table
// stays right as long as every change of an entry goes through setentry(). The tags,
// 8 bits of the key's hash in an array of their own, let a probe pass other keys
// without reading lookup_disk[]: a key that is absent costs about one memory access.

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
        if (lookup_tag[i] == tag && samekey(keyof(lookup_disk[lookup[i].slot]), keyof(k)))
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
        lookup_find(lookup_disk[old[i].slot], &at);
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
void lookup_add(int n)
{
    if (!lookup)
        return;
    uint32_t h = keyhash(lookup_disk[n]);
    size_t at = 0;
    size_t i = lookup_findhash(h, lookup_disk[n], &at);
    if (i != NOTFOUND) {
        lookup_countin(i, n);
        return;
    }
    // Kept at most three quarters full and doubled when it fills, so probes stay short;
    // never beyond what every entry holding a key of its own needs.
    if (4 * (lookup_used + 1) > 3 * lookup_cap) {
        size_t cap = 2 * lookup_cap, most = lookup_cells((size_t)lookup_entries);
        if (cap > most)
            cap = most;
        if (cap < lookup_cells(lookup_used + 1))
            cap = lookup_cells(lookup_used + 1);
        if (!lookup_grow(cap))
            return;
        lookup_findhash(h, lookup_disk[n], &at);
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
void lookup_count(int from, int to)
{
    if (!lookup_rec) {
        for (int n = from; n < to && lookup; n++)
            lookup_add(n);
        return;
    }
    for (int n = from; n < to; n++) {
        if (n > 0 && samekey(keyof(lookup_disk[n]), keyof(lookup_disk[n - 1]))) {
            lookup_open.extra++;
            continue;
        }
        lookup_endrun();
        lookup_open.slot = n;
        LookupRecord r = {keyhash(lookup_disk[n]), n};
        size_t p = partofhash(r.hash);
        if (lookup_fill[p] < lookup_partcap)
            lookup_rec[p * lookup_partcap + lookup_fill[p]++] = r;
        else if (!append(lookup_spill, lookup_nspill, lookup_spillcap, r))
            lookup_lost = true;
    }
}

// Counts k more entries after entry n (already counted), each with n's key.
void lookup_repeat(int n, int k)
{
    if (lookup_rec) {
        lookup_open.extra += k;
    } else if (lookup) {
        size_t i = lookup_find(lookup_disk[n], nullptr);
        if (i != NOTFOUND)
            lookup[i].count += k;
    }
}

// Puts a gathered key into the table, which has room for it.
static void lookup_place(const LookupRecord &r)
{
    size_t at = 0;
    size_t i = lookup_findhash(r.hash, lookup_disk[r.slot], &at);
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
void lookup_remove(int n)
{
    if (!lookup)
        return;
    const DiskEntry k = lookup_disk[n];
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
        while (m < lookup_entries && !samekey(keyof(lookup_disk[m]), keyof(k)))
            m++;
        if (m < lookup_entries) {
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
        size_t h = cellofhash(keyhash(lookup_disk[lookup[j].slot]));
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

void lookup_start(const DiskEntry *entries, int n)
{
    lookup_free();
    lookup_dropgathered();
    lookup_disk = entries;
    lookup_entries = n;
    if (lookup_entries <= 0 || !lookup_disk)
        return;
    // A part gets its share of the entries and room for what chance adds (eight standard
    // deviations); the rare key beyond that goes to the spill. Pages that no record
    // reaches are never touched, so a ring of few keys costs little.
    lookup_parts = lookup_entries >= LOOKUPPARTED ? (size_t)1 << LOOKUPPARTBITS : 1;
    size_t share = (size_t)lookup_entries / lookup_parts;
    lookup_partcap = lookup_parts == 1 ? share : share + 8 * (size_t)sqrt((double)share) + LOOKUPMIN;
    lookup_rec = (LookupRecord *)malloc(lookup_parts * lookup_partcap * sizeof(LookupRecord));
    lookup_fill = (size_t *)calloc(lookup_parts, sizeof(size_t));
    if (!lookup_rec || !lookup_fill) {
        lookup_dropgathered();
        lookup_alloc(LOOKUPMIN);
    }
}

// The table is sized for twice as many keys as gathered (at most one per entry), so that
// the stores that follow seldom grow it.
void lookup_finish()
{
    if (!lookup_rec)
        return;
    lookup_endrun();
    if (lookup_lost) {
        lookup_dropgathered();
        if (lookup_alloc(LOOKUPMIN))
            lookup_count(0, lookup_entries);
        return;
    }
    size_t keys = lookup_nspill;
    for (size_t p = 0; p < lookup_parts; p++)
        keys += lookup_fill[p];
    size_t room = 2 * keys < (size_t)lookup_entries ? 2 * keys : (size_t)lookup_entries;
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
        lookup[lookup_find(lookup_disk[lookup_run[i].slot], nullptr)].count += lookup_run[i].extra;
    lookup_dropgathered();
}

void lookup_build(const DiskEntry *entries, int n)
{
    lookup_start(entries, n);
    lookup_count(0, lookup_entries);
    lookup_finish();
}

void lookup_ready(const DiskEntry *entries, int n)
{
    if (lookup_disk != entries || lookup_entries != n)
        lookup_build(entries, n);
}

int lookup_slot(TileKey k)
{
    if (lookup_entries <= 0 || !lookup_disk)
        return -1;
    if (lookup) {
        size_t i = lookup_find(makeentry(k), nullptr);
        return i == NOTFOUND ? -1 : lookup[i].slot;
    }
    for (int n = 0; n < lookup_entries; n++)
        if (samekey(keyof(lookup_disk[n]), k))
            return n;
    return -1;
}

