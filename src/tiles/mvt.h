// Mapbox Vector Tile (version 2) bodies, plain or gzip/zlib compressed, decoded into flat
// arrays that the caller keeps and reuses from tile to tile. Pure functions; no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum MvtType : uint8_t { MVT_UNKNOWN = 0, MVT_POINT = 1, MVT_LINE = 2, MVT_POLYGON = 3 };

enum { MVT_INFLATED_MAX = 4 << 20 };  // the most bytes a compressed body may inflate to

struct MvtPoint {
    int32_t x, y;  // units of its layer's extent, y down; may lie far outside 0..extent
};

// A tag's value: a string, or a number (sint, uint, int; float and double cut toward
// zero; bool as 0 or 1).
struct MvtValue {
    uint32_t str;  // offset of a NUL-terminated string in MvtTile::text, or MVT_NOSTR
    int64_t num;   // the number; 0 for strings
};
enum : uint32_t { MVT_NOSTR = 0xFFFFFFFFu };

// One line of a line feature, one ring of a polygon, or a point feature's points.
struct MvtPart {
    uint32_t first, count;  // points[first .. first + count)
    uint8_t outer;          // polygons: 1 for an exterior ring (positive area, clockwise
                            // with y down, as MVT winds them), 0 for a hole; else 0
};

struct MvtFeature {
    uint64_t id;            // 0 when the tile gives none
    uint32_t tag;           // tags[tag .. tag + 2 * ntags): (key, value) index pairs into
                            // the layer's keys and values
    uint32_t part, nparts;  // parts[part .. part + nparts)
    uint16_t ntags;         // at most MVT_FEATURE_TAGS_MAX
    uint8_t type;           // MvtType
};
enum { MVT_FEATURE_TAGS_MAX = 0xFFFF };  // tags a feature: more are refused ("too many tags")

struct MvtLayer {
    uint32_t name;                // offset in text
    uint32_t extent;              // tile units across (4096 when the tile gives none)
    uint32_t key, nkeys;          // keys[key .. key + nkeys): offsets in text
    uint32_t value, nvalues;      // values[value .. value + nvalues)
    uint32_t feature, nfeatures;  // features[feature .. feature + nfeatures)
};

struct MvtTile {
    std::vector<MvtLayer> layers;
    std::vector<MvtFeature> features;
    std::vector<MvtPart> parts;
    std::vector<MvtPoint> points;
    std::vector<uint32_t> tags;
    std::vector<uint32_t> keys;
    std::vector<MvtValue> values;
    std::vector<char> text;  // every name, key and string value, each NUL-terminated
};

// Decodes the count bytes at bytes (an MVT body, or one gzip or zlib compressed that
// inflates to at most MVT_INFLATED_MAX bytes) into out, cleared first, its memory kept.
// Returns 0; or -1 with why set to a short reason ("bad varint", "geometry past its end",
// ...) when the bytes are no valid tile or pass the decoder's limits, out then empty.
int mvt_decode(const void *bytes, size_t count, MvtTile &out, const char **why);

// 1 when the bytes begin as a gzip or zlib stream or as an MVT tile's first layer does
// (a raster tile's signature is neither), else 0. Reads at most the first 16 bytes.
int mvt_sniff(const void *bytes, size_t count);

// The text at offset off of t (a layer's name, a key, a string value).
inline const char *mvt_text(const MvtTile &t, uint32_t off)
{
    return t.text.data() + off;
}

// The value of key in feature f of layer l, or NULL when the feature has no such tag.
const MvtValue *mvt_tag(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key);

// The string value of key in f, or NULL when absent or a number.
const char *mvt_string(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key);

// The number value of key in f, or fallback when absent or a string.
int64_t mvt_number(const MvtTile &t, const MvtLayer &l, const MvtFeature &f, const char *key,
                   int64_t fallback);
