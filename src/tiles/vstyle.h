// The built-in style of vector tiles: one table of rules, per schema, that says which
// features are filled, stroked or labelled, in what order, colour and width. The table is
// constant data in vstyle.cpp; the schema hints of the views opened are its only state,
// written by vstyle_hint (the local sources at opening) and read by vector.cpp.
#pragma once
#include <cstdint>

// The layer sets the table knows; any other tile is drawn by geometry alone.
enum VStyleSchema : uint8_t { VS_PLAIN, VS_OPENMAPTILES, VS_PROTOMAPS, VS_SHORTBREAD, VS_COUNT };

enum VStyleDraw : uint8_t {
    VD_FILL,   // polygons filled, non-zero rule (MVT winds holes against their rings)
    VD_LINE,   // lines (and polygon rings) stroked, round caps
    VD_DASH,   // lines stroked in dashes, butt caps
    VD_LABEL   // names offered to the display: points at their anchor, lines along them
};

// One rule. A feature of layer `layer` whose tag `key` is one of `values` (or any feature
// of the layer when key is NULL; any layer when layer is NULL) is drawn by it from
// standard zoom minzoom to maxzoom; the rules are drawn in the table's order.
struct VStyleRule {
    uint8_t schema;        // VStyleSchema
    uint8_t draw;          // VStyleDraw
    uint8_t geometry;      // MvtType the rule takes; 0 any
    uint8_t minzoom, maxzoom;
    const char *layer;
    const char *key;       // the tag tested (also tried as "pmap:KEY"), or NULL
    const char *values;    // '|'-separated values of key that match, or NULL for any
    uint16_t colour;       // RGB565 of the fill, line or text
    uint8_t alpha;         // opacity 1..255
    uint8_t wide12, wide18;  // lines: width at standard zoom 12 and 18 in 1/8 px, linear
                             // between and beyond, halved each zoom out from 12
    uint8_t least;           // lines: never thinner than this, 1/8 px (a border stays
                             // a pixel wide on a map of the world)
    uint8_t kind;          // labels: VectorLabelKind
    uint16_t rank;         // labels: base rank (lower wins), refined by the tag rank
};

// Each schema's background: the colour a tile starts as.
struct VStyleSchemaInfo {
    const char *name;      // "openmaptiles", ...
    uint16_t background;   // RGB565
};

// The RGB565 value of a 24-bit colour.
constexpr uint16_t vstyle_rgb(unsigned rgb)
{
    return (uint16_t)(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

extern const VStyleRule vstyle_rules[];  // the table, in drawing order, labels last
extern const int vstyle_count;           // rules in vstyle_rules
extern const VStyleSchemaInfo vstyle_schemas[VS_COUNT];

// The schema a text names: a metadata value (its "vector_layers" or "json") or the
// layer names of a tile, each in double quotes. Never fails: VS_PLAIN when it names no
// known layer set.
VStyleSchema vstyle_recognise(const char *text);

// Notes the schema the metadata of view v names (NULL or a text naming none: the tile's
// own layer names decide). Out-of-range views are ignored.
void vstyle_hint(int v, const char *metadata);

// The schema noted for view v, or -1 when none is (also for out-of-range views).
int vstyle_hinted(int v);

// 1 when value is one of the '|'-separated values, else 0; NULL values match any value.
int vstyle_oneof(const char *values, const char *value);

// The width of rule r's lines at standard zoom z, 1/256 px; at least its least width.
int32_t vstyle_width(const VStyleRule &r, int z);
