// Vector tiles drawn into 256-pixel tiles by the style table (vstyle.h): decoding
// (mvt.h), picking the rules of each feature, its geometry scaled and clipped to the
// drawn tile (vclip.h), filling and stroking (raster.h), and the labels each drawn tile
// offers. vector_draw alone writes the state below.
#include "tiles/vector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/geometry.h"
#include "core/raster.h"
#include "tiles/mvt.h"
#include "tiles/vclip.h"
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
static const uint32_t POINTS_PER_PATH = 8192;  // a path is drawn once it has this many points
// The tags a feature's name is read from, first present first: the local name, then the
// Latin one the OpenMapTiles schema adds (tilemaker writes only that).
static const char *const NAME_KEYS[] = {"name", "name:latin", "name_int", "name_en"};

// ---- module state ------------------------------------------------------------------
static MvtTile tile;                   // the source tile decoded last
static std::vector<unsigned char> decodedbytes;  // its bytes, to know it again
static TileKey decodedkey;             // its key
static bool decodedok;                 // it decoded
static MvtTile spare;                  // the one decoded before it, and its bytes, key and
static std::vector<unsigned char> sparebytes;  // verdict: a frame past its sources' level
static TileKey sparekey;               // draws from two of them in turn
static bool spareok;
static LabelSet labelsets[LABEL_SETS]; // the labels of the tiles drawn last
static int nextset;                    // the set the next drawn tile's labels overwrite
static bool said[VIEWS];               // per view: its bad tile was told on stderr
static Raster *raster;                 // the rasteriser's path and cells, made once
static std::vector<Stroke> strokes;    // the features of the tile being drawn, by rule
static std::vector<int64_t> ring, clipped;  // a part's points in raster units, x y pairs
static std::vector<VClip> transforms;       // per layer of the tile being drawn

// Reads part p of the tile decoded into `ring`, as vclip_read does.
static bool readpart(const MvtPart &p, const VClip &t, bool &boxed)
{
    return vclip_read(tile.points.data() + p.first, p.count, t, ring, boxed);
}

// Adds part p of a polygon to the raster's path, clipped.
static void addring(const MvtPart &p, const VClip &t)
{
    bool boxed;
    if (p.count < 3 || !readpart(p, t, boxed))
        return;
    if (!boxed)
        vclip_ring(ring, clipped);
    for (size_t i = 0; i + 1 < ring.size(); i += 2) {
        if (i == 0)
            raster_move(raster, (int32_t)ring[0], (int32_t)ring[1]);
        else
            raster_line(raster, (int32_t)ring[i], (int32_t)ring[i + 1]);
    }
    raster_close(raster);
}

// Adds part p of a line to the raster's path, clipped into pieces.
static void addline(const MvtPart &p, const VClip &t)
{
    bool boxed;
    if (p.count < 2 || !readpart(p, t, boxed))
        return;
    bool open = false;
    int64_t lastx = 0, lasty = 0;
    for (size_t i = 2; i + 1 < ring.size(); i += 2) {
        int64_t ax = ring[i - 2], ay = ring[i - 1], bx = ring[i], by = ring[i + 1];
        if (!boxed && !vclip_segment(ax, ay, bx, by)) {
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
    static std::vector<Applies> applies[MVT_POLYGON + 1];  // by the geometry type they take
    static std::vector<uint8_t> verdicts;
    for (uint32_t li = 0; li < tile.layers.size(); li++) {
        const MvtLayer &l = tile.layers[li];
        const char *name = mvt_text(tile, l.name);
        for (std::vector<Applies> &a : applies)
            a.clear();
        verdicts.clear();
        bool any = false;
        for (int r = 0; r < vstyle_count; r++) {
            const VStyleRule &rule = vstyle_rules[r];
            if (rule.schema != s || z < rule.minzoom || z > rule.maxzoom ||
                (rule.layer && strcmp(rule.layer, name) != 0))
                continue;
            int64_t key = rule.key ? keyindex(l, rule.key) : -1;
            if (rule.key && key < 0)
                continue;
            for (uint8_t type = 0; type <= MVT_POLYGON; type++)
                if (takes(rule, type))
                    applies[type].push_back({r, key, verdicts.size()});
            any = true;
            if (rule.key)
                verdicts.resize(verdicts.size() + l.nvalues, 0);
        }
        if (!any)
            continue;
        for (uint32_t fi = l.feature; fi < l.feature + l.nfeatures; fi++) {
            const MvtFeature &f = tile.features[fi];
            if (f.type > MVT_POLYGON)
                continue;
            int64_t lastkey = -1, lastvalue = -1;  // rules of one key in a row look it up once
            for (const Applies &a : applies[f.type]) {
                const VStyleRule &rule = vstyle_rules[a.rule];
                if (rule.key) {
                    if (a.key != lastkey) {
                        lastkey = a.key;
                        lastvalue = tagvalue(f, (uint32_t)a.key);
                    }
                    int64_t v = lastvalue;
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
    // By rule, each rule's features in the tile's order: counted into place, in two
    // passes where a merge sort takes a dozen.
    static std::vector<uint32_t> starts;
    static std::vector<Stroke> sorted;
    starts.assign((size_t)vstyle_count + 1, 0);
    for (const Stroke &st : strokes)
        starts[st.rule + 1u]++;
    for (int r = 0; r < vstyle_count; r++)
        starts[r + 1u] += starts[(size_t)r];
    sorted.resize(strokes.size());
    for (const Stroke &st : strokes)
        sorted[starts[st.rule]++] = st;
    strokes.swap(sorted);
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
        const VClip &t = transforms[s.layer];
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
    const VClip &t = transforms[s.layer];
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
            int64_t x = vclip_scale(t, q.x) - t.ox, y = vclip_scale(t, q.y) - t.oy;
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
            bool in = vclip_segment(ax, ay, bx, by);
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
// 1 when the bytes are those kept for source tile key.
static bool known(TileKey src, const std::vector<unsigned char> &kept, TileKey key, const unsigned char *b,
                  int count)
{
    return samekey(src, key) && kept.size() == (size_t)count && memcmp(kept.data(), b, (size_t)count) == 0;
}

// Makes `tile` the bytes' decoded tile: the one decoded last, the one before it (the two
// swap), or decoded now in the place of the older. A frame at its source's own level
// (overzoom false) draws from one source tile only: it decodes into the last one's memory
// and the spare's is given back. False when they are no valid tile; why then says what
// is wrong.
static bool decode(const void *bytes, int count, TileKey src, bool overzoom, const char **why)
{
    const unsigned char *b = (const unsigned char *)bytes;
    *why = "no valid vector tile";
    if (known(src, decodedbytes, decodedkey, b, count))
        return decodedok;
    if (overzoom) {
        std::swap(tile, spare);
        std::swap(decodedbytes, sparebytes);
        std::swap(decodedkey, sparekey);
        std::swap(decodedok, spareok);
        if (known(src, decodedbytes, decodedkey, b, count))
            return decodedok;
    } else if (!sparebytes.empty() || spare.points.capacity()) {
        spare = MvtTile();
        std::vector<unsigned char>().swap(sparebytes);
        spareok = false;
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
    if (!valid || !decode(bytes, count, src, depth > 0, &why)) {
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
        transforms.push_back(vclip_make(l.extent, depth, src, k));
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
