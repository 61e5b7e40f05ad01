// Vector tiles drawn into 256-pixel tiles by the style table (vstyle.h): decoding
// (mvt.h), picking the rules of each feature, clipping and scaling its geometry to the
// drawn tile's pixels, filling and stroking (raster.h), and the labels each drawn tile
// offers. vector_draw alone writes the state below.
#include "tiles/vector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/geometry.h"
#include "core/raster.h"
#include "tiles/mvt.h"
#include "tiles/vstyle.h"

// One tile's labels, kept for the display.
struct LabelSet {
    TileKey k;
    bool used;
    std::vector<VectorLabel> labels;
};

// One feature a rule draws.
struct Stroke {
    uint16_t rule;     // index in vstyle_rules
    uint16_t layer;    // index in the tile's layers
    uint32_t feature;  // index in the tile's features
};

// ---- constants ---------------------------------------------------------------------
enum { LABEL_SETS = 32 };        // tiles whose labels are kept, as many as the memory ring
static const int DEPTH_MAX = 22;           // deepest overzoom drawn, levels below the source
static const int64_t ONE = RASTER_ONE;     // a pixel in raster units
static const int64_t MARGIN = 64 * ONE;    // geometry is clipped this far outside the tile
static const int32_t COORD_MAX = 1 << 24;  // source coordinates are cut to +-this, units
static const uint32_t POINTS_PER_PATH = 8192;  // a path is drawn once it has this many points
static const int64_t THIN = RASTER_ONE / 2;    // points closer than this to the one before go
// The tags a feature's name is read from, first present first: the local name, then the
// Latin one the OpenMapTiles schema adds (tilemaker writes only that).
static const char *const NAME_KEYS[] = {"name", "name:latin", "name_int", "name_en"};

// ---- module state ------------------------------------------------------------------
static MvtTile tile;                   // the source tile decoded last
static std::vector<unsigned char> decodedbytes;  // its bytes, to know it again
static TileKey decodedkey;             // its key
static bool decodedok;                 // it decoded
static LabelSet labelsets[LABEL_SETS]; // the labels of the tiles drawn last
static int nextset;                    // the set the next drawn tile's labels overwrite
static bool said[VIEWS];               // per view: its bad tile was told on stderr
static Raster *raster;                 // the rasteriser's path and cells, made once
static std::vector<Stroke> strokes;    // the features of the tile being drawn, by rule
static std::vector<int64_t> ring, clipped;  // a part's points in raster units, x y pairs

static const int64_t LO = -MARGIN, HI = TILE_SIZE * ONE + MARGIN;  // the margin box, raster units

// How source units become raster units of the drawn tile.
struct Transform {
    int shift;      // E a power of two: (p << shift) or >> -shift when shift < 0
    bool pow2;
    bool narrow;    // the source's own level and shift <= 6: 32-bit arithmetic suffices
    int64_t scale;  // else p * scale / extent
    int64_t extent;
    int64_t ox, oy; // the drawn tile's corner, raster units from the source's corner
    int64_t x0, y0, x1, y1;  // the margin box in source units, a unit wider each side
};

static Transform transformof(uint32_t extent, int depth, TileKey src, TileKey k)
{
    Transform t{};
    t.extent = extent;
    int64_t side = (int64_t)TILE_SIZE * ONE << depth;  // the source's side in raster units
    int log2 = 0;
    while (log2 < 31 && ((uint32_t)1 << log2) < extent)
        log2++;
    t.pow2 = ((uint32_t)1 << log2) == extent;
    int sidelog = 16 + depth;  // log2 of side
    t.shift = sidelog - log2;
    t.scale = side;
    t.narrow = t.pow2 && depth == 0 && t.shift <= 6;  // 2^24 << 6 fits an int32
    t.ox = (int64_t)(k.x - ((int64_t)src.x << depth)) * TILE_SIZE * ONE;
    t.oy = (int64_t)(k.y - ((int64_t)src.y << depth)) * TILE_SIZE * ONE;
    // Raster units back to source units: side and extent are powers of two or small
    // enough here (side <= 2^38, extent <= 2^24) for the products to fit.
    auto back = [&](int64_t v) { return v * (int64_t)extent / side; };
    t.x0 = back(t.ox + LO) - 1, t.x1 = back(t.ox + HI) + 1;
    t.y0 = back(t.oy + LO) - 1, t.y1 = back(t.oy + HI) + 1;
    return t;
}

static std::vector<Transform> transforms;  // per layer of the tile being drawn

static int64_t scaled(const Transform &t, int32_t p)
{
    int64_t v = std::max<int64_t>(-COORD_MAX, std::min<int64_t>(COORD_MAX, p));
    if (t.pow2)
        return t.shift >= 0 ? v * ((int64_t)1 << t.shift) : v >> -t.shift;
    return v * t.scale / t.extent;
}

// a * num / den for |num| <= |den|, without overflow: operands are shortened first.
static int64_t muldiv(int64_t a, int64_t num, int64_t den)
{
    while (den > ((int64_t)1 << 30) || den < -((int64_t)1 << 30)) {
        num /= 2;
        den /= 2;
    }
    int s = 0;
    while (a > ((int64_t)1 << 31) || a < -((int64_t)1 << 31)) {
        a /= 2;
        s++;
    }
    return den == 0 ? 0 : a * num / den * ((int64_t)1 << s);
}

// ---- clipping against the tile and its margin ---------------------------------------

static bool inside(int64_t x, int64_t y, int edge)
{
    switch (edge) {
    case 0: return x >= LO;
    case 1: return x <= HI;
    case 2: return y >= LO;
    default: return y <= HI;
    }
}

// Where segment a-b crosses the edge's line.
static void crossing(int64_t ax, int64_t ay, int64_t bx, int64_t by, int edge, int64_t &x, int64_t &y)
{
    if (edge < 2) {
        x = edge == 0 ? LO : HI;
        y = ay + muldiv(by - ay, x - ax, bx - ax);
    } else {
        y = edge == 2 ? LO : HI;
        x = ax + muldiv(bx - ax, y - ay, by - ay);
    }
}

// Clips the closed ring in `ring` to the margin box (Sutherland-Hodgman), into `ring`.
static void clipring()
{
    for (int edge = 0; edge < 4; edge++) {
        clipped.clear();
        size_t n = ring.size() / 2;
        for (size_t i = 0; i < n; i++) {
            int64_t ax = ring[2 * i], ay = ring[2 * i + 1];
            size_t j = (i + 1) % n;
            int64_t bx = ring[2 * j], by = ring[2 * j + 1];
            bool ain = inside(ax, ay, edge), bin = inside(bx, by, edge);
            if (ain) {
                clipped.push_back(ax);
                clipped.push_back(ay);
            }
            if (ain != bin) {
                int64_t x, y;
                crossing(ax, ay, bx, by, edge, x, y);
                clipped.push_back(x);
                clipped.push_back(y);
            }
        }
        ring.swap(clipped);
        if (ring.empty())
            return;
    }
}

// Clips segment a-b to the margin box; false when none of it is inside.
static bool clipsegment(int64_t &ax, int64_t &ay, int64_t &bx, int64_t &by)
{
    for (int edge = 0; edge < 4; edge++) {
        bool ain = inside(ax, ay, edge), bin = inside(bx, by, edge);
        if (!ain && !bin)
            return false;
        if (!ain)
            crossing(ax, ay, bx, by, edge, ax, ay);
        else if (!bin)
            crossing(ax, ay, bx, by, edge, bx, by);
    }
    return true;
}

// Drops from `ring` each point closer than THIN to the point kept before it (the last
// point stays), so that a line drawn small costs what its pixels need: every vertex
// is a join of its own to the rasteriser.
static void thin()
{
    size_t n = ring.size() / 2, kept = 1;
    for (size_t i = 1; i < n; i++) {
        int64_t dx = ring[2 * i] - ring[2 * kept - 2], dy = ring[2 * i + 1] - ring[2 * kept - 1];
        if (i + 1 < n && dx < THIN && dx > -THIN && dy < THIN && dy > -THIN)
            continue;
        ring[2 * kept] = ring[2 * i];
        ring[2 * kept + 1] = ring[2 * i + 1];
        kept++;
    }
    ring.resize(2 * kept);
}

// Reads part p into `ring` in raster units; false when it lies wholly outside the margin
// box. boxed says whether it lay wholly inside (no clipping needed).
static bool readpart(const MvtPart &p, const Transform &t, bool &boxed)
{
    ring.clear();
    // Most parts of a tile drawn past its source's level lie outside it: told in source
    // units, before any point is scaled.
    int32_t sx0 = INT32_MAX, sy0 = INT32_MAX, sx1 = INT32_MIN, sy1 = INT32_MIN;
    const MvtPoint *q = tile.points.data() + p.first;
    for (uint32_t i = 0; i < p.count; i++) {
        sx0 = std::min(sx0, q[i].x), sx1 = std::max(sx1, q[i].x);
        sy0 = std::min(sy0, q[i].y), sy1 = std::max(sy1, q[i].y);
    }
    if (p.count == 0 || sx1 < t.x0 || sx0 > t.x1 || sy1 < t.y0 || sy0 > t.y1)
        return false;
    // Scaling keeps order, so the corners of the part's box scale to the scaled box.
    int64_t x0 = scaled(t, sx0) - t.ox, x1 = scaled(t, sx1) - t.ox;
    int64_t y0 = scaled(t, sy0) - t.oy, y1 = scaled(t, sy1) - t.oy;
    boxed = x0 >= LO && x1 <= HI && y0 >= LO && y1 <= HI;
    if (x1 < LO || x0 > HI || y1 < LO || y0 > HI)
        return false;
    ring.resize(2 * (size_t)p.count);
    int64_t *out = ring.data();
    if (t.narrow) {
        // A tile at its source's own level, extent a power of two up to 4096 and more:
        // 32-bit shifts, the console's cheap case.
        for (uint32_t i = 0; i < p.count; i++) {
            int32_t x = std::max<int32_t>(-COORD_MAX, std::min<int32_t>(COORD_MAX, q[i].x));
            int32_t y = std::max<int32_t>(-COORD_MAX, std::min<int32_t>(COORD_MAX, q[i].y));
            out[2 * i] = t.shift >= 0 ? x * (1 << t.shift) : x >> -t.shift;
            out[2 * i + 1] = t.shift >= 0 ? y * (1 << t.shift) : y >> -t.shift;
        }
    } else {
        for (uint32_t i = 0; i < p.count; i++) {
            out[2 * i] = scaled(t, q[i].x) - t.ox;
            out[2 * i + 1] = scaled(t, q[i].y) - t.oy;
        }
    }
    thin();
    return true;
}

// Adds part p of a polygon to the raster's path, clipped.
static void addring(const MvtPart &p, const Transform &t)
{
    bool boxed;
    if (p.count < 3 || !readpart(p, t, boxed))
        return;
    if (!boxed)
        clipring();
    for (size_t i = 0; i + 1 < ring.size(); i += 2) {
        if (i == 0)
            raster_move(raster, (int32_t)ring[0], (int32_t)ring[1]);
        else
            raster_line(raster, (int32_t)ring[i], (int32_t)ring[i + 1]);
    }
    raster_close(raster);
}

// Adds part p of a line to the raster's path, clipped into pieces.
static void addline(const MvtPart &p, const Transform &t)
{
    bool boxed;
    if (p.count < 2 || !readpart(p, t, boxed))
        return;
    bool open = false;
    int64_t lastx = 0, lasty = 0;
    for (size_t i = 2; i + 1 < ring.size(); i += 2) {
        int64_t ax = ring[i - 2], ay = ring[i - 1], bx = ring[i], by = ring[i + 1];
        if (!boxed && !clipsegment(ax, ay, bx, by)) {
            open = false;
            continue;
        }
        if (!open || ax != lastx || ay != lasty)
            raster_move(raster, (int32_t)ax, (int32_t)ay);
        raster_line(raster, (int32_t)bx, (int32_t)by);
        open = true;
        lastx = bx, lasty = by;
    }
}

// ---- picking rules -----------------------------------------------------------------
// The index among l's values of f's tag key, or -1 without it.
static int64_t tagvalue(const MvtFeature &f, uint32_t key)
{
    for (uint32_t i = 0; i < f.ntags; i++)
        if (tile.tags[f.tag + 2 * i] == key)
            return tile.tags[f.tag + 2 * i + 1];
    return -1;
}

// 1 when value number i of layer l is one of values (a number as its decimal text).
static bool valuematches(const MvtLayer &l, uint32_t i, const char *values)
{
    const MvtValue &v = tile.values[l.value + i];
    char buf[32];
    if (v.str == MVT_NOSTR)
        snprintf(buf, sizeof buf, "%" PRId64, v.num);
    return vstyle_oneof(values, v.str != MVT_NOSTR ? mvt_text(tile, v.str) : buf);
}

// The index among l's keys of key, or else of "pmap:" key; -1 when l has neither.
static int64_t keyindex(const MvtLayer &l, const char *key)
{
    char prefixed[64];
    snprintf(prefixed, sizeof prefixed, "pmap:%s", key);
    int64_t found = -1;
    for (uint32_t i = 0; i < l.nkeys && found < 0; i++)
        if (strcmp(mvt_text(tile, tile.keys[l.key + i]), key) == 0)
            found = i;
    for (uint32_t i = 0; i < l.nkeys && found < 0; i++)
        if (strcmp(mvt_text(tile, tile.keys[l.key + i]), prefixed) == 0)
            found = i;
    return found;
}

static bool takes(const VStyleRule &r, uint8_t type)
{
    if (r.draw == VD_FILL)
        return type == MVT_POLYGON;
    if (r.draw == VD_LABEL)
        return type == MVT_POINT || type == MVT_LINE;
    return type == MVT_LINE;
}

// Collects into strokes every (rule, feature) pair of schema s at standard zoom z, in the
// table's order.
static void pick(int s, int z)
{
    strokes.clear();
    struct Applies {
        int rule;
        int64_t key;   // layer key index, or -1 for rules without a key
        size_t first;  // its verdicts on the layer's values: verdicts[first ..], 0 not
                       // yet judged, 1 taken, 2 not
    };
    static std::vector<Applies> applies;
    static std::vector<uint8_t> verdicts;
    for (uint32_t li = 0; li < tile.layers.size(); li++) {
        const MvtLayer &l = tile.layers[li];
        const char *name = mvt_text(tile, l.name);
        applies.clear();
        verdicts.clear();
        for (int r = 0; r < vstyle_count; r++) {
            const VStyleRule &rule = vstyle_rules[r];
            if (rule.schema != s || z < rule.minzoom || z > rule.maxzoom ||
                (rule.layer && strcmp(rule.layer, name) != 0))
                continue;
            int64_t key = rule.key ? keyindex(l, rule.key) : -1;
            if (rule.key && key < 0)
                continue;
            applies.push_back({r, key, verdicts.size()});
            if (rule.key)
                verdicts.resize(verdicts.size() + l.nvalues, 0);
        }
        if (applies.empty())
            continue;
        for (uint32_t fi = l.feature; fi < l.feature + l.nfeatures; fi++) {
            const MvtFeature &f = tile.features[fi];
            for (const Applies &a : applies) {
                const VStyleRule &rule = vstyle_rules[a.rule];
                if (!takes(rule, f.type))
                    continue;
                if (rule.key) {
                    int64_t v = tagvalue(f, (uint32_t)a.key);
                    if (v < 0)
                        continue;
                    uint8_t &verdict = verdicts[a.first + (size_t)v];
                    if (!verdict)
                        verdict = valuematches(l, (uint32_t)v, rule.values) ? 1 : 2;
                    if (verdict != 1)
                        continue;
                }
                strokes.push_back({(uint16_t)a.rule, (uint16_t)li, fi});
            }
        }
    }
    std::stable_sort(strokes.begin(), strokes.end(),
                     [](const Stroke &a, const Stroke &b) { return a.rule < b.rule; });
}

// ---- drawing -----------------------------------------------------------------------
static void flush(const VStyleRule &r, const RasterTarget &target, int z)
{
    if (r.draw == VD_FILL) {
        raster_fill(raster, target, r.colour, r.alpha, RASTER_NONZERO);
        return;
    }
    int32_t wide = vstyle_width(r, z);
    if (r.draw == VD_DASH) {
        int32_t dash[2] = {std::max<int32_t>(4 * ONE, 3 * wide), std::max<int32_t>(3 * ONE, 2 * wide)};
        raster_stroke(raster, target, wide, RASTER_BUTT, r.colour, r.alpha, dash, 2);
    } else {
        raster_stroke(raster, target, wide, RASTER_ROUND, r.colour, r.alpha);
    }
}

static void drawall(const RasterTarget &target, int z)
{
    uint32_t points = 0;
    for (size_t i = 0; i < strokes.size(); i++) {
        const Stroke &s = strokes[i];
        const VStyleRule &r = vstyle_rules[s.rule];
        if (r.draw == VD_LABEL)
            break;  // labels sort last
        const MvtFeature &f = tile.features[s.feature];
        const Transform &t = transforms[s.layer];
        for (uint32_t p = f.part; p < f.part + f.nparts; p++) {
            if (f.type == MVT_POLYGON)
                addring(tile.parts[p], t);
            else
                addline(tile.parts[p], t);
            points += tile.parts[p].count;
        }
        bool last = i + 1 == strokes.size() || strokes[i + 1].rule != s.rule;
        if (last || points >= POINTS_PER_PATH) {
            flush(r, target, z);
            points = 0;
        }
    }
}

// ---- labels ------------------------------------------------------------------------
// Lower is more important: the tile's own rank, else the population, else the middle.
static int subrank(const MvtLayer &l, const MvtFeature &f)
{
    int64_t rank = mvt_number(tile, l, f, "rank", -1);
    if (rank < 0)
        rank = mvt_number(tile, l, f, "pmap:rank", -1);
    if (rank < 0) {
        const char *text = mvt_string(tile, l, f, "pmap:rank");
        rank = text ? atoi(text) : -1;
    }
    if (rank >= 0)
        return (int)std::min<int64_t>(rank * 10, 999);
    int64_t population = mvt_number(tile, l, f, "population", -1);
    if (population < 0) {
        const char *text = mvt_string(tile, l, f, "population");
        population = text ? atoll(text) : -1;
    }
    if (population > 0) {
        int bits = 0;
        while (population >>= 1)
            bits++;
        return std::max(0, 999 - bits * 30);
    }
    return 500;
}

static int16_t pixel(int64_t v)
{
    return (int16_t)std::max<int64_t>(-32768, std::min<int64_t>(32767, v / ONE));
}

// The label of feature s, appended to out when it has a name and belongs to the tile.
static void addlabel(const Stroke &s, std::vector<VectorLabel> &out)
{
    const VStyleRule &r = vstyle_rules[s.rule];
    const MvtLayer &l = tile.layers[s.layer];
    const MvtFeature &f = tile.features[s.feature];
    const char *name = nullptr;
    for (const char *key : NAME_KEYS)
        if (!name || !name[0])
            name = mvt_string(tile, l, f, key);
    if (!name || !name[0] || f.nparts == 0)
        return;
    const Transform &t = transforms[s.layer];
    VectorLabel label{name, r.kind, (uint16_t)(r.rank + subrank(l, f)), r.colour, 0, 0, {}};
    const MvtPart &p = tile.parts[f.part];
    if (p.count == 0)
        return;
    if (f.type == MVT_POINT) {
        // A point belongs to the one tile it lies in, so that no label comes twice; of a
        // multipoint (a world tile's copies of a place, one world apart), the first
        // point in the tile.
        bool found = false;
        for (uint32_t i = 0; i < p.count && !found; i++) {
            const MvtPoint &q = tile.points[p.first + i];
            int64_t x = scaled(t, q.x) - t.ox, y = scaled(t, q.y) - t.oy;
            found = x >= 0 && y >= 0 && x < TILE_SIZE * ONE && y < TILE_SIZE * ONE;
            if (found)
                label.x = pixel(x), label.y = pixel(y);
        }
        if (!found)
            return;
    } else {
        // The longest piece of the first line inside the tile and its margin.
        bool boxed;
        if (!readpart(p, t, boxed))
            return;
        std::vector<int16_t> piece;
        for (size_t i = 2; i + 1 < ring.size(); i += 2) {
            int64_t ax = ring[i - 2], ay = ring[i - 1], bx = ring[i], by = ring[i + 1];
            bool in = clipsegment(ax, ay, bx, by);
            if (in && piece.empty())
                piece.insert(piece.end(), {pixel(ax), pixel(ay)});
            if (in)
                piece.insert(piece.end(), {pixel(bx), pixel(by)});
            bool cut = !in || bx != ring[i] || by != ring[i + 1];
            if (cut || i + 3 >= ring.size()) {
                if (piece.size() > label.line.size())
                    label.line = piece;
                piece.clear();
            }
        }
        if (label.line.size() < 4)
            return;
        label.x = label.line[0], label.y = label.line[1];
    }
    out.push_back(std::move(label));
}

static void keeplabels(TileKey k)
{
    LabelSet *set = nullptr;
    for (LabelSet &l : labelsets)
        if (l.used && samekey(l.k, k))
            set = &l;
    if (!set) {
        set = &labelsets[nextset];
        nextset = (nextset + 1) % LABEL_SETS;
    }
    set->k = k;
    set->used = true;
    set->labels.clear();
    for (const Stroke &s : strokes)
        if (vstyle_rules[s.rule].draw == VD_LABEL)
            addlabel(s, set->labels);
}

// Forgets the labels kept for k: a tile drawn again that fails shows none of its old ones.
static void forgetlabels(TileKey k)
{
    for (LabelSet &l : labelsets)
        if (l.used && samekey(l.k, k)) {
            l.used = false;
            l.labels.clear();
        }
}

const std::vector<VectorLabel> *vector_labels(TileKey k)
{
    for (const LabelSet &l : labelsets)
        if (l.used && samekey(l.k, k))
            return &l.labels;
    return nullptr;
}

// ---- the tile ----------------------------------------------------------------------
// Decodes the bytes unless they are the source tile decoded last. False when they are no
// valid tile; why then says what is wrong.
static bool decode(const void *bytes, int count, TileKey src, const char **why)
{
    const unsigned char *b = (const unsigned char *)bytes;
    if (samekey(src, decodedkey) && decodedbytes.size() == (size_t)count &&
        memcmp(decodedbytes.data(), b, (size_t)count) == 0) {
        *why = "no valid vector tile";
        return decodedok;
    }
    decodedbytes.assign(b, b + count);
    decodedkey = src;
    decodedok = mvt_decode(bytes, (size_t)count, tile, why) == 0;
    return decodedok;
}

// The schema of the tile decoded: the view's metadata's, else its own layer names'.
static int schemaof(int v)
{
    int hinted = vstyle_hinted(v);
    if (hinted >= 0)
        return hinted;
    std::string names;
    for (const MvtLayer &l : tile.layers) {
        names += '"';
        names += mvt_text(tile, l.name);
        names += '"';
    }
    return vstyle_recognise(names.c_str());
}

SDL_Surface *vector_draw(const void *bytes, int count, TileKey src, TileKey k)
{
    int depth = src.z - k.z;
    const char *why = "no valid vector tile";
    bool valid = bytes && count > 0 && depth >= 0 && depth <= DEPTH_MAX &&
                 (k.x >> depth) == src.x && (k.y >> depth) == src.y;
    forgetlabels(k);
    if (!valid || !decode(bytes, count, src, &why)) {
        int v = k.s >= 0 && k.s < VIEWS ? k.s : 0;
        if (!said[v])
            fprintf(stderr, "view %d: tile %d/%d/%d: %s, shown as not available\n", k.s,
                    standardzoom(src.z), src.x, src.y, why);
        said[v] = true;
        return nullptr;
    }
    if (!raster && !(raster = raster_new()))
        return nullptr;
    SDL_Surface *out = SDL_CreateRGBSurface(SDL_SWSURFACE, TILE_SIZE, TILE_SIZE, 16, 0xF800, 0x07E0,
                                            0x001F, 0);
    if (!out)
        return nullptr;
    int s = schemaof(k.s), z = standardzoom(k.z);
    uint16_t *pixels = (uint16_t *)out->pixels;
    int pitch = out->pitch / 2;
    std::fill(pixels, pixels + (size_t)pitch * TILE_SIZE, vstyle_schemas[s].background);
    RasterTarget target{pixels, pitch, TILE_SIZE, TILE_SIZE};
    pick(s, z);
    transforms.clear();
    for (const MvtLayer &l : tile.layers)
        transforms.push_back(transformof(l.extent, depth, src, k));
    drawall(target, z);
    keeplabels(k);
    // The screen's own format, when the screen is not RGB565 (a desktop window).
    const SDL_Surface *screen = SDL_GetVideoSurface();
    const SDL_PixelFormat *f = screen ? screen->format : nullptr;
    if (f && (f->BitsPerPixel != 16 || f->Rmask != 0xF800 || f->Gmask != 0x07E0)) {
        SDL_Surface *converted = SDL_DisplayFormat(out);
        if (converted) {
            SDL_FreeSurface(out);
            out = converted;
        }
    }
    return out;
}
