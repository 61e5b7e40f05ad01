// The Mapbox Vector Tile decoder: the bounds-checked protobuf reader of tiles/pbf.h, zlib
// for compressed bodies, and the geometry commands turned into parts and points. No state;
// what it writes is the caller's MvtTile.
//
// Its limits, so that a hostile or broken tile costs at most a few megabytes and never a
// hang: MVT_DECODED_MAX bytes of decoded records in all, and within them at most
// MVT_LAYERS_MAX layers, MVT_FEATURES_MAX features, MVT_POINTS_MAX points, MVT_TAGS_MAX
// tag indexes, MVT_NAMES_MAX keys and as many values, MVT_TEXT_MAX bytes of text a tile;
// extents MVT_EXTENT_MIN .. MVT_EXTENT_MAX. A tile past any of them is refused whole, and
// the memory it took is given back. The densest tile of the test set (Florence
// 14/8704/5971: 1.5 MB of records) stays well under each.
#include "tiles/mvt.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tiles/pbf.h"

enum {
    MVT_DECODED_MAX = 4 << 20,    // bytes of the records below a tile, in all
    MVT_LAYERS_MAX = 256,         // layers a tile
    MVT_FEATURES_MAX = 1 << 16,   // features a tile (1.5 MB of records)
    MVT_POINTS_MAX = 1 << 18,     // points a tile (2 MB)
    MVT_TAGS_MAX = 1 << 19,       // key and value indexes a tile (2 MB)
    MVT_NAMES_MAX = 1 << 16,      // keys a tile, and values (1 MB of them)
    MVT_TEXT_MAX = 1 << 20,       // bytes of names, keys and string values a tile
    MVT_EXTENT_MIN = 16,          // tile units across: fewer cannot place one pixel
    MVT_EXTENT_MAX = 1 << 24,     // more than any encoder writes (2^20 is seen in the wild)
};

static_assert(sizeof(MvtFeature) == 24, "a feature's record packs into three double words");

enum { CMD_MOVETO = 1, CMD_LINETO = 2, CMD_CLOSEPATH = 7 };

namespace {

// What a tile's decoding has used so far: its points in out.points (whose length runs
// ahead, as room), and the bytes of all its records, for MVT_DECODED_MAX.
struct Tally {
    size_t points, bytes;
};

// The text of a string field appended to out.text; its offset, or MVT_NOSTR (outer
// failed) past the text's limit.
uint32_t addtext(MvtTile &out, const PbfReader &s, Tally &tally, PbfReader &outer)
{
    if (out.text.size() + (size_t)(s.end - s.p) >= MVT_TEXT_MAX) {
        outer.fail("too much text");
        return MVT_NOSTR;
    }
    tally.bytes += (size_t)(s.end - s.p) + 1;
    uint32_t off = (uint32_t)out.text.size();
    out.text.insert(out.text.end(), s.p, s.end);
    out.text.push_back('\0');
    return off;
}

int64_t zigzag(uint64_t v)
{
    return (int64_t)(v >> 1) ^ -(int64_t)(v & 1);
}

int32_t saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// A float or double cut toward zero into the int64 range (NaN is 0). The one place
// the decoder touches floating point: once a value, never on the geometry.
int64_t cut(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)d;
}

bool value(PbfReader r, MvtTile &out, Tally &tally, PbfReader &outer)
{
    MvtValue v = {MVT_NOSTR, 0};
    bool any = false;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        uint64_t w = 0;
        PbfReader s;
        int want = field == 1 ? PBF_BYTES : field == 2 ? PBF_FIXED32 : field == 3 ? PBF_FIXED64 : PBF_VARINT;
        if (field > 7)
            return outer.fail("unknown value type");
        if (wire != want)
            return outer.fail("wrong wire type");
        any = true;
        v = MvtValue{MVT_NOSTR, 0};
        if (field == 1) {
            if (!r.bytes(s))
                break;
            if ((v.str = addtext(out, s, tally, outer)) == MVT_NOSTR)
                return false;
        } else if (field == 2) {
            r.fixed(4, w);
            uint32_t bits = (uint32_t)w;
            float f;
            memcpy(&f, &bits, 4);
            v.num = cut(f);
        } else if (field == 3) {
            r.fixed(8, w);
            double d;
            memcpy(&d, &w, 8);
            v.num = cut(d);
        } else {
            r.varint(w);
            v.num = field == 6 ? zigzag(w) : field == 7 ? (w != 0)
                  : field == 5 && w > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)w;
        }
    }
    if (!outer.take(r))
        return false;
    if (!any)
        return outer.fail("empty value");
    if (out.values.size() >= MVT_NAMES_MAX)
        return outer.fail("too many values");
    out.values.push_back(v);
    tally.bytes += sizeof v;
    return true;
}

// Twice the signed area of the ring of n points at pt, positive when it winds clockwise
// with y down. Taken about its first point, each product of 32-bit differences (one
// multiply on the console) summed in wrapping arithmetic: exact for every ring within
// 2^30 units of its first point; a ring beyond has a sign but no harm.
int64_t ringarea(const MvtPoint *pt, uint32_t n)
{
    uint64_t sum = 0;
    uint32_t x0 = (uint32_t)pt[0].x, y0 = (uint32_t)pt[0].y;
    int32_t ax = (int32_t)((uint32_t)pt[1].x - x0), ay = (int32_t)((uint32_t)pt[1].y - y0);
    for (uint32_t i = 2; i < n; i++) {
        int32_t bx = (int32_t)((uint32_t)pt[i].x - x0), by = (int32_t)((uint32_t)pt[i].y - y0);
        sum += (uint64_t)((int64_t)ax * by) - (uint64_t)((int64_t)bx * ay);
        ax = bx;
        ay = by;
    }
    return (int64_t)sum;
}

// Ends the part of points[first .. used): kept when it has enough points for its type.
// Returns the points in use after it.
size_t endpart(MvtTile &out, uint8_t type, uint32_t first, size_t used)
{
    uint32_t n = (uint32_t)(used - first);
    uint32_t need = type == MVT_POLYGON ? 3 : type == MVT_LINE ? 2 : 1;
    if (n < need)
        return first;
    uint8_t outer = type == MVT_POLYGON && ringarea(&out.points[first], n) > 0;
    out.parts.push_back(MvtPart{first, n, outer});
    return used;
}

// The geometry commands in g of a feature of the given type into parts and points after
// the tile's tally.points (updated). The points are written in place: out.points grows
// ahead of them by half again when a command needs more, and mvt_decode cuts it to the
// points used at the end, so that a tile no longer than the last one makes no room.
bool geometry(const PbfReader &g, uint8_t type, MvtTile &out, Tally &tally, PbfReader &outer)
{
    static const char *const bad[] = {nullptr, "geometry past its end", "value past 32 bits"};
    const unsigned char *p = g.p, *end = g.end;
    size_t used = tally.points;
    size_t most = MVT_POINTS_MAX;  // within the limit, and within the bytes left
    if (tally.bytes < MVT_DECODED_MAX && used + (MVT_DECODED_MAX - tally.bytes) / sizeof(MvtPoint) < most)
        most = used + (MVT_DECODED_MAX - tally.bytes) / sizeof(MvtPoint);
    MvtPoint *pts = out.points.data();
    int32_t x = 0, y = 0;     // the cursor, within 2^30 of the origin
    int64_t wx = 0, wy = 0;   // the cursor once it left those bounds (wide)
    bool wide = false;
    int64_t first = -1;       // the open part's first point, or -1
    bool closed = true;       // polygons: the open ring has had its ClosePath
    uint32_t c;
    int rc;
    while (p < end) {
        if ((rc = pbf_varint32(p, end, c)) != 0)
            return outer.fail(bad[-rc]);
        uint32_t id = c & 7, count = c >> 3;
        if (id == CMD_CLOSEPATH) {
            if (count != 1)
                return outer.fail("bad ClosePath count");
            if (first < 0 || closed)
                return outer.fail("ClosePath before MoveTo");
            if (type != MVT_POLYGON)
                return outer.fail("ClosePath outside a polygon");
            used = endpart(out, type, (uint32_t)first, used);
            first = -1;
            closed = true;
            continue;
        }
        if (id != CMD_MOVETO && id != CMD_LINETO)
            return outer.fail("unknown geometry command");
        if (count == 0)
            return outer.fail("bad command count");
        // Each point takes two varints of at least a byte each: a count past the bytes
        // left is refused before anything is written.
        if ((uint64_t)count * 2 > (uint64_t)(end - p))
            return outer.fail("geometry past its end");
        if (used + count > most)
            return outer.fail(most < MVT_POINTS_MAX ? "tile too large decoded" : "too many points");
        if (id == CMD_MOVETO) {
            if (type == MVT_POLYGON && !closed)
                return outer.fail("polygon ring not closed");
            if (type != MVT_POINT && count != 1)
                return outer.fail("bad MoveTo count");
            if (type != MVT_POINT && first >= 0)
                used = endpart(out, type, (uint32_t)first, used);
            if (first < 0 || type != MVT_POINT)
                first = (int64_t)used;
            closed = false;
        } else {
            if (type == MVT_POINT)
                return outer.fail("LineTo in a point");
            if (first < 0 || (type == MVT_POLYGON && closed))
                return outer.fail("LineTo before MoveTo");
        }
        if (used + count > out.points.size()) {
            size_t room = out.points.size() + out.points.size() / 2 + 256;
            room = room < used + count ? used + count : room > most ? most : room;
            out.points.resize(room);
            pts = out.points.data();
        }
        MvtPoint *pt = pts + used, *stop = pt + count;
        used += count;
        uint32_t ux, uy;
        for (; !wide && pt < stop; pt++) {
            if ((rc = pbf_varint32(p, end, ux)) != 0 || (rc = pbf_varint32(p, end, uy)) != 0)
                return outer.fail(bad[-rc]);
            int32_t dx = (int32_t)((ux >> 1) ^ (0u - (ux & 1))), dy = (int32_t)((uy >> 1) ^ (0u - (uy & 1)));
            // The cursor stays within 2^30 of the origin here, so a delta of at most 2^30
            // cannot carry it out of 32 bits; past either bound the rest is taken in 64.
            if ((ux | uy) >> 31) {
                wide = true;
                wx = (int64_t)x + dx;
                wy = (int64_t)y + dy;
                *pt = MvtPoint{saturate(wx), saturate(wy)};
                continue;
            }
            x += dx;
            y += dy;
            *pt = MvtPoint{x, y};
            if ((((uint32_t)x + 0x3FFFFFFFu) | ((uint32_t)y + 0x3FFFFFFFu)) > 0x7FFFFFFEu) {
                wide = true;
                wx = x;
                wy = y;
            }
        }
        for (; pt < stop; pt++) {
            if ((rc = pbf_varint32(p, end, ux)) != 0 || (rc = pbf_varint32(p, end, uy)) != 0)
                return outer.fail(bad[-rc]);
            wx += (int32_t)((ux >> 1) ^ (0u - (ux & 1)));
            wy += (int32_t)((uy >> 1) ^ (0u - (uy & 1)));
            *pt = MvtPoint{saturate(wx), saturate(wy)};
        }
    }
    if (type == MVT_POLYGON && !closed)
        return outer.fail("polygon ring not closed");
    if (first >= 0)
        used = endpart(out, type, (uint32_t)first, used);
    tally.points = used;
    return true;
}

bool feature(PbfReader r, const MvtLayer &l, MvtTile &out, Tally &tally, PbfReader &outer)
{
    if (out.features.size() >= MVT_FEATURES_MAX)
        return outer.fail("too many features");
    MvtFeature f = {0, (uint32_t)out.tags.size(), (uint32_t)out.parts.size(), 0, 0, MVT_UNKNOWN};
    PbfReader tags{nullptr, nullptr, nullptr}, geom{nullptr, nullptr, nullptr};
    bool hasgeom = false;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        uint64_t v;
        if (field == 1 || field == 3) {
            if (wire != PBF_VARINT)
                return outer.fail("wrong wire type");
            if (!r.varint(v))
                break;
            if (field == 1)
                f.id = v;
            else if (v > MVT_POLYGON)
                return outer.fail("unknown geometry type");
            else
                f.type = (uint8_t)v;
        } else if (field == 2 || field == 4) {
            if (wire != PBF_BYTES)
                return outer.fail("wrong wire type");
            if (field == 4 && hasgeom)
                return outer.fail("feature with two geometries");
            if (!r.bytes(field == 2 ? tags : geom))
                break;
            hasgeom |= field == 4;
        } else if (!r.skip(wire)) {
            break;
        }
    }
    if (!outer.take(r))
        return false;
    // Tags: (key, value) index pairs, each checked against its layer.
    uint32_t key, value;
    uint32_t n = 0;
    for (const unsigned char *p = tags.p; p < tags.end; n++) {
        int rc = pbf_varint32(p, tags.end, key);
        if (rc == 0 && p == tags.end)
            return outer.fail("odd tag count");
        if (rc != 0 || (rc = pbf_varint32(p, tags.end, value)) != 0)
            return outer.fail(rc == -1 ? "bad varint" : "value past 32 bits");
        if (key >= l.nkeys)
            return outer.fail("tag past the layer's keys");
        if (value >= l.nvalues)
            return outer.fail("tag past the layer's values");
        if (out.tags.size() >= MVT_TAGS_MAX || n >= MVT_FEATURE_TAGS_MAX)
            return outer.fail("too many tags");
        out.tags.push_back(key);
        out.tags.push_back(value);
    }
    f.ntags = (uint16_t)n;
    // A feature of unknown type keeps its tags; its geometry is not read.
    size_t points = tally.points;
    if (f.type != MVT_UNKNOWN && hasgeom && !geometry(geom, f.type, out, tally, outer))
        return false;
    tally.bytes += sizeof f + 2 * sizeof(uint32_t) * f.ntags + sizeof(MvtPart) * (out.parts.size() - f.part) +
                   sizeof(MvtPoint) * (tally.points - points);
    if (tally.bytes > MVT_DECODED_MAX)
        return outer.fail("tile too large decoded");
    f.nparts = (uint32_t)out.parts.size() - f.part;
    out.features.push_back(f);
    return true;
}

// One layer: its names and values first (features may come before them), then its
// features.
bool layer(PbfReader r, MvtTile &out, Tally &tally, PbfReader &outer)
{
    if (out.layers.size() >= MVT_LAYERS_MAX)
        return outer.fail("too many layers");
    MvtLayer l = {0, 4096, (uint32_t)out.keys.size(), 0, (uint32_t)out.values.size(), 0,
                  (uint32_t)out.features.size(), 0};
    uint64_t version = 0, extent = 4096;
    bool named = false;
    PbfReader all = r;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        PbfReader s;
        if (field == 15 || field == 5) {
            if (wire != PBF_VARINT)
                return outer.fail("wrong wire type");
            r.varint(field == 15 ? version : extent);
        } else if (field >= 1 && field <= 4) {
            if (wire != PBF_BYTES)
                return outer.fail("wrong wire type");
            if (!r.bytes(s))
                break;
            if (field == 1) {
                if ((l.name = addtext(out, s, tally, outer)) == MVT_NOSTR)
                    return false;
                named = true;
            } else if (field == 3) {
                uint32_t k = addtext(out, s, tally, outer);
                if (k == MVT_NOSTR)
                    return false;
                if (out.keys.size() >= MVT_NAMES_MAX)
                    return outer.fail("too many keys");
                out.keys.push_back(k);
                tally.bytes += sizeof k;
            } else if (field == 4 && !value(s, out, tally, outer)) {
                return false;
            }
        } else if (!r.skip(wire)) {
            break;
        }
    }
    if (!outer.take(r))
        return false;
    if (!named)
        return outer.fail("layer without a name");
    if (version != 1 && version != 2)
        return outer.fail("unknown layer version");
    if (extent < MVT_EXTENT_MIN || extent > MVT_EXTENT_MAX)
        return outer.fail("absurd extent");
    l.extent = (uint32_t)extent;
    l.nkeys = (uint32_t)out.keys.size() - l.key;
    l.nvalues = (uint32_t)out.values.size() - l.value;
    while (all.key(field, wire)) {
        PbfReader s;
        if (field == 2) {
            if (!all.bytes(s) || !feature(s, l, out, tally, outer))
                return false;
        } else {
            all.skip(wire);
        }
    }
    l.nfeatures = (uint32_t)out.features.size() - l.feature;
    out.layers.push_back(l);
    tally.bytes += sizeof l;
    return true;
}

// Empties t; with keeppoints, its points keep their length (see geometry()).
void clear(MvtTile &t, bool keeppoints)
{
    t.layers.clear();
    t.features.clear();
    t.parts.clear();
    if (!keeppoints)
        t.points.clear();
    t.tags.clear();
    t.keys.clear();
    t.values.clear();
    t.text.clear();
}

// Gives back the room of v when it is far above what this tile used (a dense tile's
// room kept after it would hold the memory of tiles that no longer need it).
template <class T> void trim(std::vector<T> &v)
{
    size_t waste = v.capacity() - v.size();
    if (waste > v.size() / 2 && waste * sizeof(T) > (64 << 10))
        v.shrink_to_fit();
}

// Frees what malloc gave.
struct FreeBytes {
    void operator()(unsigned char *p) const { free(p); }
};

int compressed(const unsigned char *b, size_t n)
{
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return 1;
    return n >= 2 && (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && ((b[0] << 8) | b[1]) % 31 == 0;
}

// Inflates the gzip or zlib stream of n bytes at b into out (size in size), growing it
// up to MVT_INFLATED_MAX. Returns NULL with why set when it is broken or too large.
const char *inflatebody(const unsigned char *b, size_t n, std::unique_ptr<unsigned char, FreeBytes> &out,
                        size_t &size)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15 + 32) != Z_OK)  // 32: gzip or zlib, told by their headers
        return "no memory";
    const size_t most = MVT_INFLATED_MAX;
    size_t cap = n < most / 3 ? (n < 21846 ? 65536 : n * 3) : most;  // tiles inflate 2 to 3 times
    const char *why = nullptr;
    zs.next_in = (Bytef *)b;
    zs.avail_in = (uInt)(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n);
    size = 0;
    for (;;) {
        if (size == cap) {
            if (cap == most) {
                // Full: the body fits only when its stream ends here.
                unsigned char spare;
                zs.next_out = &spare;
                zs.avail_out = 1;
                if (inflate(&zs, Z_NO_FLUSH) != Z_STREAM_END || zs.avail_out == 0)
                    why = "inflates past 4 MB";
                break;
            }
            cap = cap * 2 > most ? most : cap * 2;
        }
        unsigned char *grown = (unsigned char *)realloc(out.get(), cap);
        if (!grown) {
            why = "no memory";
            break;
        }
        out.release();
        out.reset(grown);
        zs.next_out = grown + size;
        zs.avail_out = (uInt)(cap - size);
        int rc = inflate(&zs, Z_NO_FLUSH);
        size = cap - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            why = rc == Z_MEM_ERROR ? "no memory" : "bad compressed body";
            break;
        }
        if (zs.avail_out != 0) {  // input used up before the stream's end
            why = "compressed body cut short";
            break;
        }
    }
    inflateEnd(&zs);
    return why;
}

}  // namespace

int mvt_decode(const void *bytes, size_t count, MvtTile &out, const char **why)
{
    clear(out, true);
    Tally tally = {0, 0};
    const unsigned char *b = (const unsigned char *)bytes;
    std::unique_ptr<unsigned char, FreeBytes> inflated;
    if (b && compressed(b, count)) {
        size_t size;
        const char *failed = inflatebody(b, count, inflated, size);
        if (failed) {
            out = MvtTile();  // empty, and a hostile tile's memory given back
            if (why)
                *why = failed;
            return -1;
        }
        b = inflated.get();
        count = size;
    }
    PbfReader r{b, b + (b ? count : 0), nullptr};
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        PbfReader s;
        if (field == 3) {
            if (wire != PBF_BYTES) {
                r.fail("wrong wire type");
                break;
            }
            if (r.bytes(s) && !layer(s, out, tally, r))
                break;
        } else {
            r.skip(wire);  // the tile's extensions and fields yet to come
        }
    }
    if (r.why) {
        out = MvtTile();
        if (why)
            *why = r.why;
        return -1;
    }
    out.points.resize(tally.points);
    trim(out.points);
    trim(out.features);
    trim(out.parts);
    trim(out.tags);
    trim(out.text);
    return 0;
}

int mvt_sniff(const void *bytes, size_t count)
{
    const unsigned char *b = (const unsigned char *)bytes;
    if (!b || count < 2)
        return 0;
    if (compressed(b, count))
        return 1;
    if (b[0] != 0x1A)  // field 3 (a layer), length-delimited
        return 0;
    PbfReader r{b + 1, b + (count < 16 ? count : 16), nullptr};
    uint64_t n;
    if (!r.varint(n) || n == 0 || !r.more())
        return 0;
    // The layer's first field: name, features, keys, values (bytes), extent or version.
    unsigned char k = *r.p;
    return k == 0x0A || k == 0x12 || k == 0x1A || k == 0x22 || k == 0x28 || k == 0x78;
}

const MvtValue *mvt_tag(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key)
{
    for (uint32_t i = 0; i < f.ntags; i++) {
        uint32_t k = t.tags[f.tag + 2 * i], v = t.tags[f.tag + 2 * i + 1];
        if (strcmp(mvt_text(t, t.keys[l.key + k]), key) == 0)
            return &t.values[l.value + v];
    }
    return nullptr;
}

const char *mvt_string(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key)
{
    const MvtValue *v = mvt_tag(t, l, f, key);
    return v && v->str != MVT_NOSTR ? mvt_text(t, v->str) : nullptr;
}

int64_t mvt_number(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key,
                   int64_t fallback)
{
    const MvtValue *v = mvt_tag(t, l, f, key);
    return v && v->str == MVT_NOSTR ? v->num : fallback;
}
