// The Mapbox Vector Tile decoder: a bounds-checked protobuf reader of its own, zlib for
// compressed bodies, and the geometry commands turned into parts and points. No state;
// what it writes is the caller's MvtTile.
//
// Its limits, so that a hostile or broken tile costs at most a few megabytes and never a
// hang: MVT_LAYERS_MAX layers, MVT_FEATURES_MAX features, MVT_POINTS_MAX points and
// MVT_TAGS_MAX tag indexes a tile; extents MVT_EXTENT_MIN .. MVT_EXTENT_MAX. A tile past
// any of them is refused whole. The densest tiles of the test set (Monaco 14/8529/5974,
// Florence 14/8704/5971) stay well under each.
#include "tiles/mvt.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

enum {
    MVT_LAYERS_MAX = 256,         // layers a tile
    MVT_FEATURES_MAX = 1 << 17,   // features a tile (4 MB of records at most)
    MVT_POINTS_MAX = 1 << 19,     // points a tile (4 MB)
    MVT_TAGS_MAX = 1 << 20,       // key and value indexes a tile (4 MB)
    MVT_EXTENT_MIN = 16,          // tile units across: fewer cannot place one pixel
    MVT_EXTENT_MAX = 1 << 24,     // more than any encoder writes (2^20 is seen in the wild)
};

enum { CMD_MOVETO = 1, CMD_LINETO = 2, CMD_CLOSEPATH = 7 };

// The protobuf wire types the format uses; 3 and 4 (groups) never appear in a tile.
enum { WIRE_VARINT = 0, WIRE_FIXED64 = 1, WIRE_BYTES = 2, WIRE_FIXED32 = 5 };

namespace {

// A window of bytes read front to back; every read checks the end first.
struct Reader {
    const unsigned char *p, *end;
    const char *why;  // the first failure, or NULL

    bool fail(const char *reason)
    {
        if (!why)
            why = reason;
        p = end;
        return false;
    }
    bool more() const { return !why && p < end; }

    bool varint(uint64_t &v)
    {
        if (p < end && *p < 0x80) {  // most varints of a tile are one byte
            v = *p++;
            return true;
        }
        uint64_t r = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (p >= end)
                return fail("bad varint");
            unsigned char b = *p++;
            if (shift == 63 && b > 1)
                return fail("bad varint");
            r |= (uint64_t)(b & 0x7F) << shift;
            if (b < 0x80) {
                v = r;
                return true;
            }
        }
        return fail("bad varint");
    }
    bool varint32(uint32_t &v)
    {
        uint64_t w;
        if (!varint(w))
            return false;
        if (w > 0xFFFFFFFFu)
            return fail("value past 32 bits");
        v = (uint32_t)w;
        return true;
    }
    bool fixed(int size, uint64_t &v)
    {
        if (end - p < size)
            return fail("field past its end");
        v = 0;
        for (int i = size - 1; i >= 0; i--)  // little-endian on every host
            v = v << 8 | p[i];
        p += size;
        return true;
    }
    // The next field's number and wire type; false at the end or on a bad key.
    bool key(uint32_t &field, int &wire)
    {
        uint64_t k;
        if (!more() || !varint(k))
            return false;
        field = (uint32_t)(k >> 3);
        wire = (int)(k & 7);
        if (k >> 32 || field == 0)
            return fail("bad field number");
        return true;
    }
    // A length-delimited field's bytes, as a reader of their own.
    bool bytes(Reader &sub)
    {
        uint64_t n;
        if (!varint(n))
            return false;
        if (n > (uint64_t)(end - p))
            return fail("field past its end");
        sub = Reader{p, p + n, nullptr};
        p += n;
        return true;
    }
    bool skip(int wire)
    {
        uint64_t v;
        Reader sub;
        switch (wire) {
        case WIRE_VARINT: return varint(v);
        case WIRE_FIXED64: return fixed(8, v);
        case WIRE_BYTES: return bytes(sub);
        case WIRE_FIXED32: return fixed(4, v);
        default: return fail("bad wire type");
        }
    }
    // A nested reader's failure becomes this one's.
    bool take(const Reader &sub) { return sub.why ? fail(sub.why) : true; }
};

// The text of a string field appended to out.text; its offset in off.
uint32_t addtext(MvtTile &out, const Reader &s)
{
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

bool value(Reader r, MvtTile &out, Reader &outer)
{
    MvtValue v = {MVT_NOSTR, 0};
    bool any = false;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        uint64_t w = 0;
        Reader s;
        int want = field == 1 ? WIRE_BYTES : field == 2 ? WIRE_FIXED32 : field == 3 ? WIRE_FIXED64 : WIRE_VARINT;
        if (field > 7)
            return outer.fail("unknown value type");
        if (wire != want)
            return outer.fail("wrong wire type");
        any = true;
        v = MvtValue{MVT_NOSTR, 0};
        if (field == 1) {
            if (!r.bytes(s))
                break;
            v.str = addtext(out, s);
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
    out.values.push_back(v);
    return true;
}

// Twice the signed area of the ring of n points at pt, positive when it winds clockwise
// with y down. Taken about its first point in wrapping arithmetic: exact whenever the
// true value fits 64 bits, which every ring within 2^30 units of its start does.
int64_t ringarea(const MvtPoint *pt, uint32_t n)
{
    uint64_t sum = 0;
    int64_t x0 = pt[0].x, y0 = pt[0].y;
    for (uint32_t i = 1; i + 1 < n; i++) {
        uint64_t ax = (uint64_t)(pt[i].x - x0), ay = (uint64_t)(pt[i].y - y0);
        uint64_t bx = (uint64_t)(pt[i + 1].x - x0), by = (uint64_t)(pt[i + 1].y - y0);
        sum += ax * by - bx * ay;
    }
    return (int64_t)sum;
}

// Ends the part begun at points[first]: kept when it has enough points for its type.
void endpart(MvtTile &out, uint8_t type, uint32_t first)
{
    uint32_t n = (uint32_t)out.points.size() - first;
    uint32_t need = type == MVT_POLYGON ? 3 : type == MVT_LINE ? 2 : 1;
    if (n < need) {
        out.points.resize(first);
        return;
    }
    uint8_t outer = type == MVT_POLYGON && ringarea(&out.points[first], n) > 0;
    out.parts.push_back(MvtPart{first, n, outer});
}

// The geometry commands in g of a feature of the given type into parts and points.
bool geometry(Reader g, uint8_t type, MvtTile &out, Reader &outer)
{
    int64_t x = 0, y = 0;     // the cursor, kept wide: deltas may carry it past 32 bits
    int64_t first = -1;       // the open part's first point, or -1
    bool closed = true;       // polygons: the open ring has had its ClosePath
    uint32_t c;
    while (g.more()) {
        if (!g.varint32(c))
            break;
        uint32_t id = c & 7, count = c >> 3;
        if (id == CMD_CLOSEPATH) {
            if (count != 1)
                return outer.fail("bad ClosePath count");
            if (first < 0 || closed)
                return outer.fail("ClosePath before MoveTo");
            if (type != MVT_POLYGON)
                return outer.fail("ClosePath outside a polygon");
            endpart(out, type, (uint32_t)first);
            first = -1;
            closed = true;
            continue;
        }
        if (id != CMD_MOVETO && id != CMD_LINETO)
            return outer.fail("unknown geometry command");
        if (count == 0)
            return outer.fail("bad command count");
        // Each point takes two varints of at least a byte each: a count past the bytes
        // left is refused before it can reserve anything.
        if ((uint64_t)count * 2 > (uint64_t)(g.end - g.p))
            return outer.fail("geometry past its end");
        if (out.points.size() + count > MVT_POINTS_MAX)
            return outer.fail("too many points");
        if (id == CMD_MOVETO) {
            if (type == MVT_POLYGON && !closed)
                return outer.fail("polygon ring not closed");
            if (type != MVT_POINT && count != 1)
                return outer.fail("bad MoveTo count");
            if (type != MVT_POINT && first >= 0)
                endpart(out, type, (uint32_t)first);
            if (first < 0 || type != MVT_POINT)
                first = (int64_t)out.points.size();
            closed = false;
        } else {
            if (type == MVT_POINT)
                return outer.fail("LineTo in a point");
            if (first < 0 || (type == MVT_POLYGON && closed))
                return outer.fail("LineTo before MoveTo");
        }
        for (uint32_t i = 0; i < count; i++) {
            uint32_t dx, dy;
            if (!g.varint32(dx) || !g.varint32(dy))
                break;
            x += zigzag(dx);
            y += zigzag(dy);
            out.points.push_back(MvtPoint{saturate(x), saturate(y)});
        }
    }
    if (g.why)
        return outer.fail(strcmp(g.why, "field past its end") == 0 || strcmp(g.why, "bad varint") == 0
                              ? "geometry past its end" : g.why);
    if (type == MVT_POLYGON && !closed)
        return outer.fail("polygon ring not closed");
    if (first >= 0)
        endpart(out, type, (uint32_t)first);
    return true;
}

bool feature(Reader r, const MvtLayer &l, MvtTile &out, Reader &outer)
{
    if (out.features.size() >= MVT_FEATURES_MAX)
        return outer.fail("too many features");
    MvtFeature f = {MVT_UNKNOWN, 0, (uint32_t)out.tags.size(), 0, (uint32_t)out.parts.size(), 0};
    Reader tags{nullptr, nullptr, nullptr}, geom{nullptr, nullptr, nullptr};
    bool hasgeom = false;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        uint64_t v;
        if (field == 1 || field == 3) {
            if (wire != WIRE_VARINT)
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
            if (wire != WIRE_BYTES)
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
    uint32_t index, n = 0;
    while (tags.more() && tags.varint32(index)) {
        if (index >= (n % 2 == 0 ? l.nkeys : l.nvalues))
            return outer.fail(n % 2 == 0 ? "tag past the layer's keys" : "tag past the layer's values");
        if (out.tags.size() >= MVT_TAGS_MAX)
            return outer.fail("too many tags");
        out.tags.push_back(index);
        n++;
    }
    if (!outer.take(tags))
        return false;
    if (n % 2)
        return outer.fail("odd tag count");
    f.ntags = n / 2;
    // A feature of unknown type keeps its tags; its geometry is not read.
    if (f.type != MVT_UNKNOWN && hasgeom && !geometry(geom, f.type, out, outer))
        return false;
    f.nparts = (uint32_t)out.parts.size() - f.part;
    out.features.push_back(f);
    return true;
}

// One layer: its names and values first (features may come before them), then its
// features.
bool layer(Reader r, MvtTile &out, Reader &outer)
{
    if (out.layers.size() >= MVT_LAYERS_MAX)
        return outer.fail("too many layers");
    MvtLayer l = {0, 4096, (uint32_t)out.keys.size(), 0, (uint32_t)out.values.size(), 0,
                  (uint32_t)out.features.size(), 0};
    uint64_t version = 0, extent = 4096;
    bool named = false;
    Reader all = r;
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        Reader s;
        if (field == 15 || field == 5) {
            if (wire != WIRE_VARINT)
                return outer.fail("wrong wire type");
            r.varint(field == 15 ? version : extent);
        } else if (field >= 1 && field <= 4) {
            if (wire != WIRE_BYTES)
                return outer.fail("wrong wire type");
            if (!r.bytes(s))
                break;
            if (field == 1) {
                l.name = addtext(out, s);
                named = true;
            } else if (field == 3) {
                out.keys.push_back(addtext(out, s));
            } else if (field == 4 && !value(s, out, outer)) {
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
        Reader s;
        if (field == 2) {
            if (!all.bytes(s) || !feature(s, l, out, outer))
                return false;
        } else {
            all.skip(wire);
        }
    }
    l.nfeatures = (uint32_t)out.features.size() - l.feature;
    out.layers.push_back(l);
    return true;
}

void clear(MvtTile &t)
{
    t.layers.clear();
    t.features.clear();
    t.parts.clear();
    t.points.clear();
    t.tags.clear();
    t.keys.clear();
    t.values.clear();
    t.text.clear();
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
    size_t cap = n < most / 8 ? (n < 8192 ? 65536 : n * 8) : most;  // tiles inflate 2 to 5 times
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
    clear(out);
    const unsigned char *b = (const unsigned char *)bytes;
    std::unique_ptr<unsigned char, FreeBytes> inflated;
    if (b && compressed(b, count)) {
        size_t size;
        const char *failed = inflatebody(b, count, inflated, size);
        if (failed) {
            if (why)
                *why = failed;
            return -1;
        }
        b = inflated.get();
        count = size;
    }
    Reader r{b, b + (b ? count : 0), nullptr};
    uint32_t field;
    int wire;
    while (r.key(field, wire)) {
        Reader s;
        if (field == 3) {
            if (wire != WIRE_BYTES) {
                r.fail("wrong wire type");
                break;
            }
            if (r.bytes(s) && !layer(s, out, r))
                break;
        } else {
            r.skip(wire);  // the tile's extensions and fields yet to come
        }
    }
    if (r.why) {
        clear(out);
        if (why)
            *why = r.why;
        return -1;
    }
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
    Reader r{b + 1, b + (count < 16 ? count : 16), nullptr};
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
