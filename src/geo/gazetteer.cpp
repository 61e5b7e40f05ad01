// The offline gazetteer: data/places.dat read into memory, its checked parts, and the
// lookup. Only gazetteer_open and gazetteer_close write the copy; the search reads it
// through gazetteer_find.
#include "geo/gazetteer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/paths.h"

// ---- gazetteer state -----------------------------------------------------------------
const char PLACES_MAGIC[8] = {'O', 'R', 'V', 'P', 'L', 'A', 'C', 'E'};
const char *const PLACES_PATH = "data/places.dat";

static void *loaded;                     // a copy of the whole file, or NULL
static const PlaceRecord *records;       // into loaded, header.places of them
static const uint32_t *keys;             // into loaded, header.keys entries
static const RegionRecord *regions;      // into loaded, header.regions of them
static const unsigned char *text;        // into loaded, header.text_size bytes
static uint32_t place_count, key_count;  // records, key entries
static bool tried;                       // an open was tried since the last close

static const size_t PLACES_BYTES_MAX = 64u << 20;  // the largest gazetteer read, bytes
static const int32_t DISTRICT_NEAR = 30000;  // a district this close to its city, 1e-5 degrees

// Latin-1 letters U+00C0..U+00FF folded to ASCII (lower case); "" for the two signs.
static const char *const LATIN1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",
};

// Zoom levels by the population they fit: a place of at least `people` is shown at z.
static const struct {
    uint32_t people;
    int z;
} ZOOM_FOR[] = {
    // people      z (standard zoom 17 - z)
    {5000000,      8},   // a metropolis, ~100 km across the screen
    {1000000,      7},
    {200000,       6},
    {50000,        5},
    {0,            4},   // a town, ~6 km across
};

// ---- folding ---------------------------------------------------------------------------

// The code point at p (UTF-8 when it is, else one Latin-1 byte), advancing p. Sequences
// longer than two bytes give 0x100 or above, which folds to a word break.
static unsigned nextchar(const unsigned char *&p)
{
    unsigned c = *p++;
    if (c >= 0xC2 && c <= 0xDF && (*p & 0xC0) == 0x80)
        return ((c & 0x1F) << 6) | (*p++ & 0x3F);
    if (c >= 0xE0 && c <= 0xF4 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
        int more = c >= 0xF0 ? 3 : 2;
        if (more == 3 && (p[2] & 0xC0) != 0x80)
            return c;
        p += more;
        return 0x100;
    }
    return c;
}

size_t placefold(const char *in, char *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t n = 0;
    bool gap = false;  // a word break is pending
    const unsigned char *p = (const unsigned char *)(in ? in : "");
    while (*p) {
        unsigned c = nextchar(p);
        const char *add = nullptr;
        char one[2] = {0, 0};
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            one[0] = (char)c, add = one;
        else if (c >= 'A' && c <= 'Z')
            one[0] = (char)(c - 'A' + 'a'), add = one;
        else if (c >= 0xC0 && c <= 0xFF && LATIN1[c - 0xC0][0])
            add = LATIN1[c - 0xC0];
        if (!add) {
            gap = n > 0;
            continue;
        }
        size_t len = strlen(add) + (gap ? 1 : 0);
        if (n + len >= size)
            break;
        if (gap)
            out[n++] = ' ';
        gap = false;
        memcpy(out + n, add, strlen(add));
        n += strlen(add);
    }
    out[n] = 0;
    return n;
}

// ---- the file --------------------------------------------------------------------------

static bool fail(const char *path, const char *what)
{
    fprintf(stderr, "orvista: the gazetteer %s %s; the offline search finds nothing\n",
            path, what);
    return false;
}

// Whether the bytes read hold a whole gazetteer whose every offset stays inside it;
// sets the part pointers when they do.
static bool check(const char *path, const unsigned char *b, size_t size)
{
    PlacesHeader h;
    if (size < sizeof h)
        return fail(path, "is too short for its header");
    memcpy(&h, b, sizeof h);
    if (memcmp(h.magic, PLACES_MAGIC, sizeof h.magic) != 0)
        return fail(path, "is not a gazetteer (wrong magic)");
    if (h.version != PLACES_VERSION)
        return fail(path, "has a version this program cannot read");
    uint64_t want = sizeof h + (uint64_t)h.places * sizeof(PlaceRecord) +
                    (uint64_t)h.keys * sizeof(uint32_t) +
                    (uint64_t)h.regions * sizeof(RegionRecord) + h.text_size;
    if (want != size)
        return fail(path, "is truncated or has bytes its header does not count");
    const PlaceRecord *r = (const PlaceRecord *)(b + sizeof h);
    const uint32_t *k = (const uint32_t *)(r + h.places);
    const RegionRecord *g = (const RegionRecord *)(k + h.keys);
    for (uint32_t i = 0; i < h.places; i++)
        if (r[i].keys_len == 0 ||
            (uint64_t)r[i].text + r[i].name_len + r[i].keys_len > h.text_size)
            return fail(path, "has a place whose text lies outside the file");
    for (uint32_t i = 0; i < h.places; i++)
        if (r[i].region > h.regions)
            return fail(path, "has a place whose region is not in the file");
    for (uint32_t i = 0; i < h.regions; i++)
        if ((uint64_t)g[i].text + g[i].len > h.text_size)
            return fail(path, "has a region whose name lies outside the file");
    for (uint32_t i = 0; i < h.keys; i++)
        if ((k[i] >> 8) >= h.places || (k[i] & 0xFF) >= r[k[i] >> 8].keys_len)
            return fail(path, "has a key that points outside its places");
    records = r;
    keys = k;
    regions = g;
    text = (const unsigned char *)(g + h.regions);
    place_count = h.places;
    key_count = h.keys;
    return true;
}

void gazetteer_close()
{
    free(loaded);
    loaded = nullptr;
    records = nullptr;
    keys = nullptr;
    regions = nullptr;
    text = nullptr;
    place_count = key_count = 0;
    tried = false;
}

int gazetteer_open(const char *path)
{
    gazetteer_close();
    tried = true;
    // The file is read, not mapped: one copied or cut over it while the program runs
    // changes nothing of what was checked, where a mapping would fault on the lost pages.
    size_t size;
    int fd = file_open(path, &size);
    if (fd < 0) {
        if (errno != EINVAL)  // no regular file: file_open said so
            fail(path, "cannot be opened");
        return -1;
    }
    if (size == 0 || size > PLACES_BYTES_MAX) {
        close(fd);
        char large[48];
        snprintf(large, sizeof large, "is larger than %zu MiB", PLACES_BYTES_MAX >> 20);
        return fail(path, size ? large : "is empty"), -1;
    }
    void *b = malloc(size);
    size_t got = b ? readfull(fd, b, size) : 0;
    close(fd);
    if (!b)
        return fail(path, "does not fit in memory"), -1;
    if (got != size || !check(path, (const unsigned char *)b, size)) {
        if (got != size)
            fail(path, "could not be read whole");
        free(b);
        return -1;
    }
    loaded = b;
    return 0;
}

// ---- the lookup ------------------------------------------------------------------------

static const unsigned char *placekeys(const PlaceRecord &r)
{
    return text + r.text + r.name_len;
}

// The key text of entry e from its word to the next "|" or the end of the keys.
static const unsigned char *keyword(uint32_t e, size_t *len)
{
    const PlaceRecord &r = records[e >> 8];
    size_t start = e & 0xFF;
    const unsigned char *w = placekeys(r) + start;
    const void *bar = memchr(w, '|', r.keys_len - start);
    *len = bar ? (size_t)((const unsigned char *)bar - w) : r.keys_len - start;
    return w;
}

static unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// <0 when the key of entry e sorts before every key beginning with q, 0 when it begins
// with q, >0 when it sorts after them.
static int compare(uint32_t e, const char *q, size_t n)
{
    size_t len;
    const unsigned char *w = keyword(e, &len);
    for (size_t i = 0; i < n; i++) {
        if (i == len)
            return -1;
        unsigned char a = lower(w[i]), b = (unsigned char)q[i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// The first entry for which compare gives at least `least` (0 or 1).
static uint32_t bound(const char *q, size_t n, int least)
{
    uint32_t lo = 0, hi = key_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (compare(keys[mid], q, n) < least)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The UTF-8 text of len bytes as Latin-1 into out (cut to size bytes, terminated);
// false, and out undefined, when a character of it has no Latin-1 letter.
static bool tolatin1(const unsigned char *p, size_t len, char *out, size_t size)
{
    const unsigned char *end = p + len;
    size_t n = 0;
    while (p < end && n + 1 < size) {
        unsigned c = *p++;
        if (c >= 0x80) {
            if (c < 0xC2 || c > 0xC3 || p >= end || (*p & 0xC0) != 0x80)
                return false;
            c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
        }
        out[n++] = (char)c;
    }
    out[n] = 0;
    return true;
}

// The name to draw: Latin-1 when every character of the UTF-8 name has one, else the
// ASCII folding (first key).
static void placename(const PlaceRecord &r, char *out, size_t size)
{
    if (r.name_len > 0 && tolatin1(text + r.text, r.name_len, out, size))
        return;
    size_t len;
    const unsigned char *w = keyword((uint32_t)(&r - records) << 8, &len);
    size_t n = len < size ? len : size - 1;
    memcpy(out, w, n);
    out[n] = 0;
}

// The region's name to draw; "" when the place has none or its name is not Latin-1.
static void regionname(const PlaceRecord &r, char *out, size_t size)
{
    out[0] = 0;
    if (r.region == 0)
        return;
    const RegionRecord &g = regions[r.region - 1];
    if (!tolatin1(text + g.text, g.len, out, size))
        out[0] = 0;
}

// Whether place d is a district of place c: a larger town of its country and region
// within DISTRICT_NEAR on both axes.
static bool districtof(const PlaceRecord &d, const PlaceRecord &c)
{
    int64_t dlat = (int64_t)d.lat - c.lat, dlon = (int64_t)d.lon - c.lon;
    return d.kind == PLACE_DISTRICT && c.kind != PLACE_DISTRICT && d.region == c.region &&
           memcmp(d.country, c.country, sizeof d.country) == 0 &&
           dlat <= DISTRICT_NEAR && dlat >= -DISTRICT_NEAR && dlon <= DISTRICT_NEAR &&
           dlon >= -DISTRICT_NEAR;
}

int gazetteer_find(const char *typed, Place *out, int max)
{
    if (!tried)
        gazetteer_open(resource(PLACES_PATH).c_str());
    if (!loaded || max <= 0)
        return 0;
    char q[PLACE_FOLD];
    size_t n = placefold(typed, q, sizeof q);
    if (n == 0)
        return 0;
    uint32_t lo = bound(q, n, 0), hi = bound(q, n, 1);
    // The smallest place numbers in the range are the largest places: keep the first
    // of them, in order, each once; as many as can be looked at for districts.
    uint32_t best[64];
    int found = 0, keep = 64;
    for (uint32_t i = lo; i < hi; i++) {
        uint32_t p = keys[i] >> 8;
        if (found == keep && p >= best[found - 1])
            continue;
        int at = found;
        while (at > 0 && best[at - 1] > p)
            at--;
        if (at > 0 && best[at - 1] == p)
            continue;
        if (found < keep)
            found++;
        memmove(best + at + 1, best + at, (found - 1 - at) * sizeof best[0]);
        best[at] = p;
    }
    // A district goes when its city is listed before it.
    int listed = 0;
    for (int i = 0; i < found && listed < max; i++) {
        bool district = false;
        for (int j = 0; j < listed && !district; j++)
            district = districtof(records[best[i]], records[best[j]]);
        if (!district)
            best[listed++] = best[i];
    }
    found = listed;
    for (int i = 0; i < found; i++) {
        const PlaceRecord &r = records[best[i]];
        out[i].lat = (float)(r.lat / 1e5);
        out[i].lon = (float)(r.lon / 1e5);
        out[i].population = r.population;
        placename(r, out[i].name, sizeof out[i].name);
        regionname(r, out[i].region, sizeof out[i].region);
        // A damaged code shows as "?", never as a shorter or unprintable one.
        for (int c = 0; c < 2; c++)
            out[i].country[c] = r.country[c] > ' ' && r.country[c] < 0x7F ? r.country[c] : '?';
        out[i].country[2] = 0;
    }
    return found;
}

int placezoom(uint32_t population)
{
    for (const auto &row : ZOOM_FOR)
        if (population >= row.people)
            return row.z;
    return ZOOM_FOR[sizeof ZOOM_FOR / sizeof ZOOM_FOR[0] - 1].z;
}
