// Tests of the vector tile decoder: the format's edge cases as the reference fixtures give
// them (valid ones decoded to what they hold, fatal ones refused), real tiles of Monaco,
// Florence and the whole planet against their layers' feature counts as GDAL reads them, compressed
// bodies and a gzip bomb, the decoder's limits, and the signature test.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"
#include "tiles/mvt.h"

namespace {

std::string data(const std::string &name) { return readfile(sourcedir() + "/tests/data/" + name); }
std::string fixture(const std::string &id) { return data("vector/mvt-fixtures/" + id + ".mvt"); }

// ---- a small protobuf writer for the tiles made here ----
std::string varint(uint64_t v)
{
    std::string s;
    while (v >= 0x80) {
        s += (char)(v | 0x80);
        v >>= 7;
    }
    return s + (char)v;
}
std::string field(int number, const std::string &bytes) { return varint((uint64_t)number << 3 | 2) + varint(bytes.size()) + bytes; }
std::string field(int number, uint64_t v) { return varint((uint64_t)number << 3) + varint(v); }
std::string packed(int number, std::initializer_list<uint32_t> vs)
{
    std::string s;
    for (uint32_t v : vs)
        s += varint(v);
    return field(number, s);
}
// A tile of one version 2 layer named "t" with the given fields after its name.
std::string tile(const std::string &layerfields) { return field(3, field(15, 2) + field(1, std::string("t")) + layerfields); }

std::string deflate(const std::string &in, bool gzip)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef *)&out[0];
    zs.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

int decode(const std::string &bytes, MvtTile &t, const char **why)
{
    *why = nullptr;
    return mvt_decode(bytes.data(), bytes.size(), t, why);
}

bool empty(const MvtTile &t)
{
    return t.layers.empty() && t.features.empty() && t.parts.empty() && t.points.empty() && t.tags.empty() &&
           t.keys.empty() && t.values.empty() && t.text.empty();
}

// The parts of feature f as lists of points.
std::vector<std::vector<std::pair<int32_t, int32_t>>> rings(const MvtTile &t, const MvtFeature &f)
{
    std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
    for (uint32_t i = 0; i < f.nparts; i++) {
        const MvtPart &p = t.parts[f.part + i];
        out.emplace_back();
        for (uint32_t j = 0; j < p.count; j++)
            out.back().push_back({t.points[p.first + j].x, t.points[p.first + j].y});
    }
    return out;
}

// Every index a decoded tile holds points inside its arrays.
void expect_consistent(const MvtTile &t)
{
    for (const MvtLayer &l : t.layers) {
        ASSERT_LE(l.key + l.nkeys, t.keys.size());
        ASSERT_LE(l.value + l.nvalues, t.values.size());
        ASSERT_LE(l.feature + l.nfeatures, t.features.size());
        ASSERT_LT(l.name, t.text.size());
        for (uint32_t i = 0; i < l.nfeatures; i++) {
            const MvtFeature &f = t.features[l.feature + i];
            ASSERT_LE(f.tag + 2 * f.ntags, t.tags.size());
            for (uint32_t j = 0; j < f.ntags; j++) {
                ASSERT_LT(t.tags[f.tag + 2 * j], l.nkeys);
                ASSERT_LT(t.tags[f.tag + 2 * j + 1], l.nvalues);
            }
            ASSERT_LE(f.part + f.nparts, t.parts.size());
            for (uint32_t j = 0; j < f.nparts; j++)
                ASSERT_LE(t.parts[f.part + j].first + t.parts[f.part + j].count, t.points.size());
        }
    }
}

// ---- the reference fixtures ----

// Every fixture as its index rates it for version 2: valid ones decode, fatal ones are
// refused with a reason and leave the tile empty. Two rows of the index are not followed:
// 057 (a MoveTo of 536,870,911 points over one point's bytes) is rated valid, yet 051 with
// the very same command is fatal; both are refused, as a count past the geometry's bytes.
TEST(MvtFixtures, ValidDecodeAndFatalAreRefused)
{
    std::istringstream index(data("vector/mvt-fixtures/INDEX.tsv"));
    std::string line;
    std::getline(index, line);  // the header
    int valid = 0, fatal = 0;
    MvtTile t;
    while (std::getline(index, line)) {
        std::istringstream cols(line);
        std::string id, v1, v2, error;
        std::getline(cols, id, '\t');
        std::getline(cols, v1, '\t');
        std::getline(cols, v2, '\t');
        std::getline(cols, error, '\t');
        std::string bytes = fixture(id);
        ASSERT_TRUE(!bytes.empty() || id == "001") << id;
        const char *why = nullptr;
        int rc = decode(bytes, t, &why);
        if (v2 == "Y" && id != "057") {
            EXPECT_EQ(rc, 0) << id << ": " << (why ? why : "");
            expect_consistent(t);
            valid++;
        } else if (error == "fatal" || id == "057") {
            EXPECT_EQ(rc, -1) << id;
            EXPECT_TRUE(why && *why) << id;
            EXPECT_TRUE(empty(t)) << id;
            fatal++;
        }
    }
    EXPECT_EQ(valid, 45);  // the index's 46 valid rows but 057: all of them were read
    EXPECT_EQ(fatal, 21);
}

// What the valid fixtures hold, against their tile.json: geometry, ring orientation,
// ids, extents and layers.
TEST(MvtFixtures, GeometryAsTheFixturesGiveIt)
{
    using Rings = std::vector<std::vector<std::pair<int32_t, int32_t>>>;
    struct Case {
        const char *id;
        uint8_t type;
        uint64_t fid;
        Rings rings;
        std::vector<uint8_t> outer;
    } cases[] = {
        {"017", MVT_POINT, 1, {{{25, 17}}}, {0}},
        {"020", MVT_POINT, 1, {{{5, 7}, {3, 2}}}, {0}},
        {"018", MVT_LINE, 1, {{{2, 2}, {2, 10}, {10, 10}}}, {0}},
        {"021", MVT_LINE, 1, {{{2, 2}, {2, 10}, {10, 10}}, {{1, 1}, {3, 5}}}, {0, 0}},
        {"019", MVT_POLYGON, 1, {{{3, 6}, {8, 12}, {20, 34}}}, {1}},
        {"022", MVT_POLYGON, 1,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{11, 11}, {20, 11}, {20, 20}, {11, 20}},
          {{13, 13}, {13, 17}, {17, 17}, {17, 13}}},
         {1, 1, 0}},
        {"053", MVT_POLYGON, 1, {{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}}, {1}},
        {"002", MVT_POINT, 0, {{{25, 17}}}, {0}},  // no id
        // Cursors carried past 32 bits are held at the nearest coordinate there is.
        {"049", MVT_LINE, 1, {{{INT32_MAX, 0}, {INT32_MAX, 1}}}, {0}},
        {"050", MVT_LINE, 1, {{{0, INT32_MIN}, {-1, INT32_MIN}}}, {0}},
    };
    MvtTile t;
    for (const Case &c : cases) {
        const char *why;
        ASSERT_EQ(decode(fixture(c.id), t, &why), 0) << c.id;
        ASSERT_EQ(t.layers.size(), 1u) << c.id;
        ASSERT_EQ(t.layers[0].nfeatures, 1u) << c.id;
        const MvtFeature &f = t.features[0];
        EXPECT_EQ(f.type, c.type) << c.id;
        EXPECT_EQ(f.id, c.fid) << c.id;
        EXPECT_EQ(rings(t, f), c.rings) << c.id;
        for (uint32_t i = 0; i < f.nparts && i < c.outer.size(); i++)
            EXPECT_EQ(t.parts[f.part + i].outer, c.outer[i]) << c.id << " part " << i;
        EXPECT_EQ(t.layers[0].extent, 4096u) << c.id;
    }

    const char *why;
    ASSERT_EQ(decode(fixture("009"), t, &why), 0);  // no extent: the default
    EXPECT_EQ(t.layers[0].extent, 4096u);
    ASSERT_EQ(decode(fixture("015"), t, &why), 0);  // two layers of one name: both kept
    ASSERT_EQ(t.layers.size(), 2u);
    EXPECT_STREQ(mvt_text(t, t.layers[1].name), "hello");
    EXPECT_STREQ(mvt_string(t, t.layers[1], t.features[t.layers[1].feature], "name"), "layer-two");
    EXPECT_EQ(rings(t, t.features[1]), Rings({{{31, 42}}}));
    // The fixtures the index calls invalid but not fatal, as this decoder takes them: a
    // feature without geometry is kept without parts, repeated points stay; what cannot
    // be read one way only is refused.
    struct Recoverable {
        const char *id;
        int rc;
        const char *why;
    } recoverable[] = {
        {"004", 0, nullptr},                            // no geometry
        {"046", 0, nullptr},                            // a point repeated
        {"005", -1, "odd tag count"},
        {"006", -1, "unknown geometry type"},
        {"030", -1, "feature with two geometries"},
        {"045", -1, "geometry past its end"},           // half a point
    };
    for (const Recoverable &r : recoverable) {
        EXPECT_EQ(decode(fixture(r.id), t, &why), r.rc) << r.id;
        EXPECT_STREQ(r.rc ? why : nullptr, r.why) << r.id;
    }
    ASSERT_EQ(decode(fixture("004"), t, &why), 0);
    ASSERT_EQ(t.features.size(), 1u);
    EXPECT_EQ(t.features[0].nparts, 0u);
    ASSERT_EQ(decode(fixture("025"), t, &why), 0);  // a layer without features
    EXPECT_EQ(t.layers.size(), 1u);
    EXPECT_EQ(t.layers[0].nfeatures, 0u);
    // Unknown geometry type (explicit, or none given): the feature is kept, without parts.
    for (const char *id : {"016", "003"}) {
        ASSERT_EQ(decode(fixture(id), t, &why), 0) << id;
        ASSERT_EQ(t.features.size(), 1u) << id;
        EXPECT_EQ(t.features[0].type, MVT_UNKNOWN) << id;
        EXPECT_EQ(t.features[0].nparts, 0u) << id;
    }
}

// Every kind of value, and the tag readers over them.
TEST(MvtFixtures, ValuesOfEveryKind)
{
    MvtTile t;
    const char *why;
    ASSERT_EQ(decode(fixture("038"), t, &why), 0);
    const MvtLayer &l = t.layers[0];
    const MvtFeature &f = t.features[0];
    EXPECT_EQ(f.ntags, 7u);
    EXPECT_STREQ(mvt_string(t, l, f, "string_value"), "ello");
    EXPECT_EQ(mvt_number(t, l, f, "string_value", -5), -5);  // a string is no number
    EXPECT_EQ(mvt_string(t, l, f, "int_value"), nullptr);   // a number is no string
    EXPECT_EQ(mvt_number(t, l, f, "bool_value", 0), 1);
    EXPECT_EQ(mvt_number(t, l, f, "int_value", 0), 6);
    EXPECT_EQ(mvt_number(t, l, f, "double_value", 0), 1);  // 1.23 cut toward zero
    EXPECT_EQ(mvt_number(t, l, f, "float_value", 0), 3);   // 3.1
    EXPECT_EQ(mvt_number(t, l, f, "sint_value", 0), -87948);
    EXPECT_EQ(mvt_number(t, l, f, "uint_value", 0), 87948);
    EXPECT_EQ(mvt_tag(t, l, f, "absent"), nullptr);
    EXPECT_EQ(mvt_number(t, l, f, "absent", 42), 42);
    EXPECT_EQ(mvt_string(t, l, f, "absent"), nullptr);

    // Numbers past int64 and non-numbers held at their nearest value, NaN as 0.
    auto dbl = [](double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        std::string s = varint(3 << 3 | 1);
        for (int i = 0; i < 8; i++)
            s += (char)(bits >> (8 * i));
        return s;
    };
    std::string values = field(4, dbl(-2.9)) + field(4, dbl(1e300)) + field(4, dbl(-1e300)) +
                         field(4, dbl(0.0 / 0.0)) + field(4, field(5, UINT64_MAX)) + field(4, field(6, 3));
    std::string feature = field(2, packed(2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}) + packed(4, {9, 0, 0}) + field(3, 1));
    std::string keys = field(3, std::string("a")) + field(3, std::string("b")) + field(3, std::string("c")) +
                       field(3, std::string("d")) + field(3, std::string("e")) + field(3, std::string("f"));
    // Features before the keys and values they use: the layer is read whole first.
    ASSERT_EQ(decode(tile(feature + keys + values), t, &why), 0) << why;
    const MvtLayer &m = t.layers[0];
    const MvtFeature &g = t.features[0];
    EXPECT_EQ(mvt_number(t, m, g, "a", 0), -2);
    EXPECT_EQ(mvt_number(t, m, g, "b", 0), INT64_MAX);
    EXPECT_EQ(mvt_number(t, m, g, "c", 0), INT64_MIN);
    EXPECT_EQ(mvt_number(t, m, g, "d", 7), 0);
    EXPECT_EQ(mvt_number(t, m, g, "e", 0), INT64_MAX);
    EXPECT_EQ(mvt_number(t, m, g, "f", 0), -2);  // sint zigzag 3
}

TEST(MvtFixtures, FeatureIdsOfEveryVarintLength)
{
    // One to ten bytes, each side of the 28- and 32-bit bounds the reader splits at.
    const uint64_t ids[] = {0, 127, 128, (1u << 28) - 1, 1u << 28, 0xFFFFFFFFu, 1ull << 32, 0x9876543210ull,
                            1ull << 56, (1ull << 63) + 5, UINT64_MAX};
    MvtTile t;
    const char *why;
    for (uint64_t id : ids) {
        ASSERT_EQ(decode(tile(field(2, field(1, id) + field(3, 1) + packed(4, {9, 2, 4}))), t, &why), 0) << id << why;
        ASSERT_EQ(t.features.size(), 1u);
        EXPECT_EQ(t.features[0].id, id);
        EXPECT_EQ(t.points.size(), 1u) << id;  // the fields after the id read from the right byte
    }
    // A tenth byte past the 64th bit.
    std::string over = varint(UINT64_MAX);
    over.back() = 2;
    EXPECT_EQ(decode(tile(field(2, varint(1 << 3) + over + field(3, 1))), t, &why), -1);
    EXPECT_STREQ(why, "bad varint");
}

// ---- broken tiles made here, each with its reason ----
TEST(MvtBroken, RefusedWithTheirReason)
{
    const std::string name = field(1, std::string("t"));
    const std::string point = field(3, 1);
    struct Case {
        const char *what;
        std::string bytes;
        const char *why;
    } cases[] = {
        {"varint cut at the end", std::string("\x1a\x80", 2), "bad varint"},
        {"varint of eleven bytes", std::string("\x1a") + std::string(10, '\xff') + "\x01", "bad varint"},
        {"layer longer than the tile", field(3, name).substr(0, 3), "field past its end"},
        {"group wire type", std::string("\x1b"), "wrong wire type"},
        {"unknown field of group wire type", std::string("\x23"), "bad wire type"},
        {"field number 0", std::string("\x02\x00", 2), "bad field number"},
        {"unknown geometry type", tile(field(2, field(3, 4) + packed(4, {9, 0, 0}))), "unknown geometry type"},
        {"unknown command", tile(field(2, point + packed(4, {12, 0, 0}))), "unknown geometry command"},
        {"point count past the end", tile(field(2, point + packed(4, {9 | 8 * 5, 2, 2}))), "geometry past its end"},
        {"half a point", tile(field(2, point + packed(4, {9, 2}))), "geometry past its end"},
        {"geometry varint cut", tile(field(2, point + field(4, std::string("\x09\x82", 2)))), "geometry past its end"},
        {"MoveTo count 0", tile(field(2, point + packed(4, {1}))), "bad command count"},
        {"LineTo in a point", tile(field(2, point + packed(4, {9, 0, 0, 10, 2, 2}))), "LineTo in a point"},
        {"line starting with LineTo", tile(field(2, field(3, 2) + packed(4, {10, 2, 2}))), "LineTo before MoveTo"},
        {"line with MoveTo 2", tile(field(2, field(3, 2) + packed(4, {17, 0, 0, 2, 2, 10, 2, 2}))), "bad MoveTo count"},
        {"ClosePath in a line", tile(field(2, field(3, 2) + packed(4, {9, 0, 0, 10, 2, 2, 15}))), "ClosePath outside a polygon"},
        {"ring not closed", tile(field(2, field(3, 3) + packed(4, {9, 0, 0, 18, 2, 0, 0, 2}))), "polygon ring not closed"},
        {"ring not closed before the next", tile(field(2, field(3, 3) + packed(4, {9, 0, 0, 18, 2, 0, 0, 2, 9, 4, 4, 18, 2, 0, 0, 2, 15}))), "polygon ring not closed"},
        {"ClosePath twice", tile(field(2, field(3, 3) + packed(4, {9, 0, 0, 18, 2, 0, 0, 2, 15, 15}))), "ClosePath before MoveTo"},
        {"LineTo after ClosePath", tile(field(2, field(3, 3) + packed(4, {9, 0, 0, 18, 2, 0, 0, 2, 15, 10, 2, 2}))), "LineTo before MoveTo"},
        {"geometry value past 32 bits", tile(field(2, point + field(4, varint(9) + varint(1ull << 33) + varint(0)))), "value past 32 bits"},
        {"two geometries", tile(field(2, point + packed(4, {9, 0, 0}) + packed(4, {9, 0, 0}))), "feature with two geometries"},
        {"odd tag count", tile(field(3, std::string("k")) + field(4, field(7, 1)) + field(2, point + packed(2, {0}))), "odd tag count"},
        {"tags as a varint", tile(field(2, point + field(2, 0))), "wrong wire type"},
        {"empty value", tile(field(4, std::string())), "empty value"},
        {"value of unknown type", tile(field(4, field(8, 1))), "unknown value type"},
        {"no name", field(3, field(15, 2)), "layer without a name"},
        {"version 3", field(3, field(15, 3) + name), "unknown layer version"},
        {"extent 0", tile(field(5, 0)), "absurd extent"},
        {"extent 15", tile(field(5, 15)), "absurd extent"},
        {"extent 2^24 + 1", tile(field(5, (1 << 24) + 1)), "absurd extent"},
        {"extent past 32 bits", tile(field(5, 1ull << 40)), "absurd extent"},
        {"gzip cut short", deflate(tile(""), true).substr(0, 12), "compressed body cut short"},
        {"gzip of broken deflate", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xff\xff\xff", 14), "bad compressed body"},
        {"gzip of a broken tile", deflate(tile(field(5, 0)), true), "absurd extent"},
    };
    MvtTile t;
    for (const Case &c : cases) {
        const char *why;
        EXPECT_EQ(decode(c.bytes, t, &why), -1) << c.what;
        EXPECT_STREQ(why ? why : "", c.why) << c.what;
        EXPECT_TRUE(empty(t)) << c.what;
    }
    // Extents at the bounds are taken.
    for (uint64_t extent : {16ull, 256ull, 1ull << 20, 1ull << 24}) {
        const char *why;
        ASSERT_EQ(decode(tile(field(5, extent)), t, &why), 0) << extent;
        EXPECT_EQ(t.layers[0].extent, extent);
    }
}

// Degenerate parts (a line of one point, a ring of two) are dropped, not the feature;
// a point feature's MoveTo commands gather into its one part; unknown fields of the
// tile, layer and feature are skipped as protobuf readers must.
TEST(MvtBroken, DegeneratePartsAndUnknownFields)
{
    MvtTile t;
    const char *why;
    std::string lines = field(2, field(3, 2) + field(9, 5) + packed(4, {9, 0, 0, 9, 4, 4, 10, 2, 2}));
    std::string ring2 = field(2, field(3, 3) + packed(4, {9, 0, 0, 10, 4, 4, 15, 9, 10, 10, 18, 4, 0, 0, 4, 15}));
    std::string points = field(2, field(3, 1) + packed(4, {9, 2, 2, 17, 2, 2, 2, 2}));
    std::string unknown = field(9, std::string("x")) + field(20, 7);
    ASSERT_EQ(decode(field(7, 1) + tile(unknown + lines + ring2 + points), t, &why), 0) << why;
    ASSERT_EQ(t.features.size(), 3u);
    using Rings = std::vector<std::vector<std::pair<int32_t, int32_t>>>;
    EXPECT_EQ(rings(t, t.features[0]), Rings({{{2, 2}, {3, 3}}}));
    EXPECT_EQ(rings(t, t.features[1]), Rings({{{7, 7}, {9, 7}, {9, 9}}}));
    EXPECT_EQ(t.parts[t.features[1].part].outer, 1);
    EXPECT_EQ(rings(t, t.features[2]), Rings({{{1, 1}, {2, 2}, {3, 3}}}));
}

// A cursor carried far out (past 2^30, past 32 bits) and back: each point where the deltas
// put it, held only where it cannot be held in 32 bits.
TEST(MvtBroken, CursorFarOutAndBack)
{
    auto zz = [](int64_t d) { return (uint32_t)(d < 0 ? -2 * d - 1 : 2 * d); };
    std::string g = varint(9) + varint(zz(1500000000)) + varint(zz(-1500000000)) + varint(2 | 3 << 3) +
                    varint(zz(1000000000)) + varint(zz(-1000000000)) + varint(zz(-2000000000)) +
                    varint(zz(2000000000)) + varint(zz(-1000000000)) + varint(zz(7));
    MvtTile t;
    const char *why;
    ASSERT_EQ(decode(tile(field(2, field(3, 2) + field(4, g))), t, &why), 0) << why;
    using Rings = std::vector<std::vector<std::pair<int32_t, int32_t>>>;
    EXPECT_EQ(rings(t, t.features[0]), Rings({{{1500000000, -1500000000},
                                               {INT32_MAX, INT32_MIN},  // 2.5e9, -2.5e9
                                               {500000000, -500000000},
                                               {-500000000, -499999993}}}));
    // Just past 2^30, where the cursor leaves its 32-bit bounds, and back within them.
    g = varint(9) + varint(zz((1 << 30) + 16)) + varint(zz(-(1 << 30) - 16)) + varint(2 | 2 << 3) +
        varint(zz(-16)) + varint(zz(16)) + varint(zz(-(1 << 30))) + varint(zz(1 << 30));
    ASSERT_EQ(decode(tile(field(2, field(3, 2) + field(4, g))), t, &why), 0) << why;
    EXPECT_EQ(rings(t, t.features[0]),
              Rings({{{(1 << 30) + 16, -(1 << 30) - 16}, {1 << 30, -(1 << 30)}, {0, 0}}}));
}

// ---- compressed bodies and their limit ----
TEST(MvtCompressed, GzipAndZlibDecodeAsPlain)
{
    const std::string plain = fixture("022");
    MvtTile a, b;
    const char *why;
    ASSERT_EQ(decode(plain, a, &why), 0);
    for (bool gzip : {true, false}) {
        ASSERT_EQ(decode(deflate(plain, gzip), b, &why), 0) << gzip;
        EXPECT_EQ(b.points.size(), a.points.size());
        EXPECT_EQ(rings(b, b.features[0]), rings(a, a.features[0]));
    }
}

// A body that inflates to exactly the limit is read; one byte more is refused, and a
// gzip bomb (16 kilobytes for 16 MB) stops at the limit.
TEST(MvtCompressed, InflatedLimit)
{
    MvtTile t;
    const char *why;
    // A tile of one unknown field (skipped) padded to n bytes in all.
    auto padded = [](size_t n) {
        std::string head = varint(9 << 3 | 2);
        size_t body = n - head.size() - 4;  // its length as a varint of four bytes
        std::string len = {(char)(body | 0x80), (char)(body >> 7 | 0x80), (char)(body >> 14 | 0x80), (char)(body >> 21)};
        return head + len + std::string(body, 'x');
    };
    ASSERT_EQ(padded(MVT_INFLATED_MAX).size(), (size_t)MVT_INFLATED_MAX);
    EXPECT_EQ(decode(padded(MVT_INFLATED_MAX), t, &why), 0);  // plain: no limit but the bytes
    EXPECT_EQ(decode(deflate(padded(MVT_INFLATED_MAX), true), t, &why), 0) << why;
    EXPECT_EQ(decode(deflate(padded(MVT_INFLATED_MAX + 1), true), t, &why), -1);
    EXPECT_STREQ(why, "inflates past 4 MB");
    for (bool gzip : {true, false}) {
        std::string bomb = deflate(std::string(16 << 20, '\0'), gzip);
        ASSERT_LT(bomb.size(), 20000u);
        EXPECT_EQ(decode(bomb, t, &why), -1);
        EXPECT_STREQ(why, "inflates past 4 MB");
        EXPECT_TRUE(empty(t));
    }
}

// ---- the decoder's limits ----
TEST(MvtLimits, MillionFeaturesAndTooManyPoints)
{
    MvtTile t;
    const char *why;
    std::string features;
    for (int i = 0; i < 1000000; i++)
        features += field(2, std::string());  // an empty feature: two bytes
    std::string million = tile(features);
    EXPECT_EQ(decode(million, t, &why), -1);
    EXPECT_STREQ(why, "too many features");
    EXPECT_TRUE(empty(t));
    EXPECT_EQ(t.features.capacity(), 0u);  // the memory it took given back
    // The same gzip compressed (a few kilobytes).
    EXPECT_EQ(decode(deflate(million, true), t, &why), -1);
    EXPECT_STREQ(why, "too many features");

    // A line of 2^18 + 1 points in one feature, then the same spread over two.
    auto line = [](uint32_t n) {
        std::string g = varint(9) + varint(0) + varint(0) + varint(2 | (n - 1) << 3);
        for (uint32_t i = 1; i < n; i++)
            g += "\x02\x02";
        return field(2, field(3, 2) + field(4, g));
    };
    EXPECT_EQ(decode(tile(line((1 << 18) + 1)), t, &why), -1);
    EXPECT_STREQ(why, "too many points");
    EXPECT_EQ(decode(tile(line(1 << 17) + line((1 << 17) + 1)), t, &why), -1);
    EXPECT_STREQ(why, "too many points");
    ASSERT_EQ(decode(tile(line(1 << 17) + line(1 << 17)), t, &why), 0);
    EXPECT_EQ(t.points.size(), 1u << 18);
    EXPECT_EQ(t.points.back().x, (1 << 17) - 1);
}

// Within every count's limit, a tile is still refused when its records pass 4 MB in all;
// and names are limited by count and by bytes.
TEST(MvtLimits, DecodedBytesKeysValuesAndText)
{
    MvtTile t;
    const char *why;
    // 50,000 lines of 3 points and 4 tags each: 1.6 MB of features, 1.6 MB of tags, 1.2 MB
    // of points.
    std::string feature = field(2, packed(2, {0, 0, 0, 0, 0, 0, 0, 0}) + field(3, 2) + packed(4, {9, 0, 0, 18, 2, 2, 2, 2}));
    std::string features;
    for (int i = 0; i < 50000; i++)
        features += feature;
    std::string names = field(3, std::string("k")) + field(4, field(7, 1));
    EXPECT_EQ(decode(tile(names + features), t, &why), -1);
    EXPECT_STREQ(why, "tile too large decoded");
    ASSERT_EQ(decode(tile(names + features.substr(0, 30000 * feature.size())), t, &why), 0) << why;
    EXPECT_EQ(t.features.size(), 30000u);

    std::string keys, values, text;
    for (int i = 0; i < 70000; i++) {
        keys += field(3, std::string());
        values += field(4, field(7, 1));
    }
    for (int i = 0; i < 20; i++)
        text += field(3, std::string(60000, 'a'));
    struct Case {
        std::string layer;
        const char *why;
    } cases[] = {{keys, "too many keys"}, {values, "too many values"}, {text, "too much text"}};
    for (const Case &c : cases) {
        EXPECT_EQ(decode(tile(c.layer), t, &why), -1) << c.why;
        EXPECT_STREQ(why, c.why);
    }

    // A feature holds at most 65,535 tags (its count is 16 bits); one more is refused.
    auto tagged = [&](int n) {
        std::string pairs(2 * (size_t)n, '\0');
        return tile(names + field(2, field(2, pairs) + field(3, 1) + packed(4, {9, 0, 0})));
    };
    ASSERT_EQ(decode(tagged(MVT_FEATURE_TAGS_MAX), t, &why), 0) << why;
    EXPECT_EQ(t.features[0].ntags, MVT_FEATURE_TAGS_MAX);
    EXPECT_EQ(decode(tagged(MVT_FEATURE_TAGS_MAX + 1), t, &why), -1);
    EXPECT_STREQ(why, "too many tags");
}

// Decoding again into the same tile starts from nothing: nothing of the last tile stays.
TEST(MvtLimits, ReusedTileHoldsOnlyTheLast)
{
    MvtTile t;
    const char *why;
    ASSERT_EQ(decode(fixture("022"), t, &why), 0);
    ASSERT_EQ(decode(fixture("017"), t, &why), 0);
    EXPECT_EQ(t.layers.size(), 1u);
    EXPECT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.parts.size(), 1u);
    EXPECT_EQ(decode(std::string(), t, &why), 0);  // an empty body is a tile without layers
    EXPECT_TRUE(empty(t));
}

// ---- real tiles ----

// The layers of a decoded tile as name -> feature count.
std::map<std::string, uint32_t> counts(const MvtTile &t)
{
    std::map<std::string, uint32_t> out;
    for (const MvtLayer &l : t.layers)
        out[mvt_text(t, l.name)] += l.nfeatures;
    return out;
}

std::map<std::string, std::string> monaco()  // "z/x/y" (y from the north) -> gzip body
{
    std::map<std::string, std::string> out;
    sqlite3 *db = nullptr;
    std::string path = sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles";
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        int z = sqlite3_column_int(st, 0), x = sqlite3_column_int(st, 1), y = (1 << z) - 1 - sqlite3_column_int(st, 2);
        out[std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y)] =
            std::string((const char *)sqlite3_column_blob(st, 3), sqlite3_column_bytes(st, 3));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Monaco's densest tile (gzip, 104 KB) has the features GDAL's reader counts in it, its
// coordinates in the range the tile's encoder wrote, and every tile of the file decodes.
TEST(MvtReal, MonacoTiles)
{
    std::map<std::string, std::string> tiles = monaco();
    ASSERT_EQ(tiles.size(), 23u);
    MvtTile t;
    const char *why;
    for (const auto &kv : tiles) {
        EXPECT_EQ(mvt_sniff(kv.second.data(), kv.second.size()), 1) << kv.first;
        EXPECT_EQ(decode(kv.second, t, &why), 0) << kv.first << ": " << why;
        expect_consistent(t);
    }
    ASSERT_EQ(decode(tiles["14/8529/5974"], t, &why), 0);
    std::map<std::string, uint32_t> want = {
        {"place", 7},     {"boundary", 32},   {"poi", 1180},     {"housenumber", 230},
        {"transportation", 1920}, {"transportation_name", 1898}, {"building", 840},
        {"water", 30},    {"water_name", 2},  {"aeroway", 13},   {"landuse", 36},
        {"landcover", 81},
    };
    std::map<std::string, uint32_t> got = counts(t);
    for (const auto &kv : want)
        EXPECT_EQ(got[kv.first], kv.second) << kv.first;
    int32_t lo = 0, hi = 0;
    int outer = 0, holes = 0;
    for (const MvtPoint &p : t.points) {
        lo = std::min({lo, p.x, p.y});
        hi = std::max({hi, p.x, p.y});
    }
    for (const MvtLayer &l : t.layers) {
        EXPECT_EQ(l.extent, 4096u);
        for (uint32_t i = 0; i < l.nfeatures; i++) {
            const MvtFeature &f = t.features[l.feature + i];
            if (f.type == MVT_POLYGON && f.nparts) {
                EXPECT_EQ(t.parts[f.part].outer, 1) << mvt_text(t, l.name) << " " << i;  // first ring outer
            }
            for (uint32_t j = 0; f.type == MVT_POLYGON && j < f.nparts; j++)
                (t.parts[f.part + j].outer ? outer : holes)++;
        }
    }
    EXPECT_LT(lo, -64);  // geometry in the buffer round the tile
    EXPECT_GT(hi, 4096 + 64);
    EXPECT_GT(lo, -8 * 4096);
    EXPECT_LT(hi, 9 * 4096);
    EXPECT_GT(holes, 0);
    EXPECT_GT(outer, holes);
    // tilemaker's OpenMapTiles layers name their features in name:latin (no plain name).
    const MvtLayer *place = nullptr;
    for (const MvtLayer &l : t.layers)
        if (strcmp(mvt_text(t, l.name), "place") == 0)
            place = &l;
    ASSERT_NE(place, nullptr);
    const MvtFeature &first = t.features[place->feature];
    EXPECT_STREQ(mvt_string(t, *place, first, "name:latin"), "Fontvieille");
    EXPECT_STREQ(mvt_string(t, *place, first, "class"), "suburb");
    EXPECT_EQ(mvt_string(t, *place, first, "name"), nullptr);
}

// OpenFreeMap's planet tile (plain, 80 KB): its layers, and its names in any script.
TEST(MvtReal, PlanetTile)
{
    std::string bytes = data("vector/openfreemap_0_0_0.pbf");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(mvt_sniff(bytes.data(), bytes.size()), 1);
    MvtTile t;
    const char *why;
    ASSERT_EQ(decode(bytes, t, &why), 0) << why;
    expect_consistent(t);
    std::map<std::string, uint32_t> want = {
        {"boundary", 2}, {"landcover", 11}, {"place", 45}, {"water", 17}, {"water_name", 4}};
    EXPECT_EQ(counts(t), want);
    const MvtLayer *place = nullptr;
    for (const MvtLayer &l : t.layers)
        if (strcmp(mvt_text(t, l.name), "place") == 0)
            place = &l;
    ASSERT_NE(place, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < place->nfeatures; i++) {
        const MvtFeature &f = t.features[place->feature + i];
        const char *n = mvt_string(t, *place, f, "name");
        names.push_back(n ? n : "");
        if (names.back() == "Europe") {
            EXPECT_STREQ(mvt_string(t, *place, f, "class"), "continent");
            EXPECT_EQ(mvt_number(t, *place, f, "rank", 0), 1);
            EXPECT_EQ(f.type, MVT_POINT);
            ASSERT_EQ(f.nparts, 1u);
            EXPECT_EQ(t.parts[f.part].count, 3u);  // the continent once a world copy
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Europe"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "亚洲"), names.end());
}

// Florence's densest tile (Protomaps layers, 300 KB of gzip, 531 KB inflated), the
// densest of the test data: whole under the decoder's limits, as GDAL counts it.
TEST(MvtReal, DensestTileWithinTheLimits)
{
    MvtTile t;
    const char *why;
    ASSERT_EQ(decode(data("vector/firenze/14/8704/5971.pbf"), t, &why), 0) << why;
    expect_consistent(t);
    std::map<std::string, uint32_t> want = {
        {"water", 19},   {"buildings", 5804}, {"places", 5},     {"landuse", 263},     {"roads", 3677},
        {"transit", 108}, {"pois", 2734},     {"natural", 1},    {"physical_line", 1}, {"earth", 1}};
    EXPECT_EQ(counts(t), want);
}

// ---- the signature test ----
TEST(MvtReal, ADenseTilesRoomIsGivenBackAfterAnEmptierOne)
{
    // The tile is reused from tile to tile: after the densest tile, a median one leaves
    // no more room than about half again what it holds, and decodes as it does alone.
    MvtTile dense, alone, t;
    const char *why;
    const std::string median = data("vector/firenze/14/8707/5972.pbf");
    ASSERT_EQ(decode(data("vector/firenze/14/8704/5971.pbf"), t, &why), 0) << why;
    size_t densepoints = t.points.size();
    ASSERT_EQ(decode(median, t, &why), 0) << why;
    ASSERT_EQ(decode(median, alone, &why), 0) << why;
    ASSERT_LT(t.points.size() * 4, densepoints);
    EXPECT_LE(t.points.capacity(), t.points.size() * 3 / 2 + 8192);
    EXPECT_LE(t.features.capacity(), t.features.size() * 3 / 2 + 4096);
    EXPECT_LE(t.tags.capacity(), t.tags.size() * 3 / 2 + 16384);
    ASSERT_EQ(t.points.size(), alone.points.size());
    EXPECT_EQ(memcmp(t.points.data(), alone.points.data(), t.points.size() * sizeof(MvtPoint)), 0);
    EXPECT_EQ(counts(t), counts(alone));
}

TEST(MvtSniff, VectorBodiesAndNotRasters)
{
    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {std::string("\x1f\x8b\x08\x00", 4), 1},                 // gzip
        {std::string("\x78\x9c\x01\x02", 4), 1},                 // zlib
        {std::string("\x78\xda\x01\x02", 4), 1},
        {tile(""), 1},                                           // a layer, its version first
        {field(3, field(1, std::string("water"))), 1},          // its name first
        {std::string("\x89PNG\r\n\x1a\n", 8), 0},
        {std::string("\xff\xd8\xff\xe0", 4), 0},                 // JPEG
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), 0},
        {std::string("GIF89a"), 0},
        {std::string("\x1a\x00\x0a", 3), 0},                     // an empty layer
        {std::string("\x1a\x05\x40", 3), 0},                     // no field of a layer
        {std::string("\x1a\xff", 2), 0},                         // a cut varint
        {std::string("\x1a"), 0},
        {std::string(), 0},
        {std::string("<html>"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvt_sniff(c.bytes.data(), c.bytes.size()), c.want) << testing::PrintToString(c.bytes);
    EXPECT_EQ(mvt_sniff(nullptr, 10), 0);
}

}  // namespace
