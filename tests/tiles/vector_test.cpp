// Tests of vector tiles: the style table and schema recognition, real tiles of three
// schemas drawn and looked at through stable properties (the sea where the sea is, a
// street's colour along the street), GDAL-made tiles of known geometry at known pixels,
// drawing past the source's deepest level, bad tiles, the labels, and vector tiles as
// MBTiles, PMTiles, folder and web sources through gettile.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/geometry.h"
#include "core/raster.h"
#include "core/screen.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/fixture.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/mvt.h"
#include "tiles/vector.h"
#include "tiles/views.h"
#include "tiles/vstyle.h"

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

namespace {

const int VIEW = 11;  // the slot the tests put their vector source in

std::string data(const std::string &name)
{
    return readfile(sourcedir() + "/tests/data/" + name);
}

// The bytes of tile zoom/x/y (rows from the north) of an MBTiles file, "" when it lacks it.
std::string mbtile(const std::string &path, int zoom, int x, int y)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3",
                           -1, &st, nullptr);
        sqlite3_bind_int(st, 1, zoom);
        sqlite3_bind_int(st, 2, x);
        sqlite3_bind_int(st, 3, (1 << zoom) - 1 - y);
        if (sqlite3_step(st) == SQLITE_ROW)
            out.assign((const char *)sqlite3_column_blob(st, 0), (size_t)sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TileKey key(int zoom, int x, int y, int v = VIEW)
{
    return TileKey{x, y, ZOOM_STANDARD - zoom, v};
}

// The first rule of schema s for a layer (taking value when given; of that drawing when
// given; the last such rule with last: a road's own colour after its casing): the style's
// own colours, so that no colour is spelled twice.
const VStyleRule &rule(int s, const char *layer, const char *value = nullptr, int draw = -1, bool last = false)
{
    for (int j = 0; j < vstyle_count; j++) {
        int i = last ? vstyle_count - 1 - j : j;
        const VStyleRule &r = vstyle_rules[i];
        if (r.schema == s && ((!r.layer && !layer) || (r.layer && layer && strcmp(r.layer, layer) == 0)) && (draw < 0 || r.draw == draw) &&
            (!value || (r.values && vstyle_oneof(r.values, value))))
            return r;
    }
    ADD_FAILURE() << "no rule for " << layer;
    return vstyle_rules[0];
}

// The pixel as RGB565, whatever the surface's format.
uint16_t at(SDL_Surface *s, int x, int y)
{
    uint32_t rgb = pixel(s, x, y);
    return (uint16_t)(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F));
}

// The share (0..1) of the pixels of rectangle x0..x1, y0..y1 (inclusive) in colour c.
double share(SDL_Surface *s, int x0, int y0, int x1, int y1, uint16_t c)
{
    int n = 0, all = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++, all++)
            n += at(s, x, y) == c;
    return all ? (double)n / all : 0;
}

Surface draw(const std::string &bytes, TileKey src, TileKey k)
{
    return Surface(vector_draw(bytes.data(), (int)bytes.size(), src, k), SDL_FreeSurface);
}

const VectorLabel *findlabel(const std::vector<VectorLabel> *labels, const std::string &text)
{
    for (size_t i = 0; labels && i < labels->size(); i++)
        if ((*labels)[i].text == text)
            return &(*labels)[i];
    return nullptr;
}

void sh(const std::string &cmd)
{
    int rc = system((cmd + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0) << cmd;
}

struct VectorTest : ::testing::Test {
    RunDir dir;
    void SetUp() override
    {
        video_start();
    }
};

}  // namespace

// ---- the style table ---------------------------------------------------------------

TEST(VectorStyle, TableIsWellFormed)
{
    // Labels come last (the drawing stops at the first), each schema has rules, every
    // line has a width and every rule a zoom range, and each layer a known schema's rule
    // names is one of that schema's layers.
    static const char *const LAYERS[VS_COUNT] = {
        "",
        " water waterway landcover landuse park boundary transportation transportation_name building place water_name aeroway poi ",
        " earth natural land water physical_line physical_point buildings roads transit places pois boundaries landuse landcover ",
        " ocean land sites water_polygons water_lines water_polygons_labels water_lines_labels pier_polygons buildings streets "
        "street_polygons street_labels boundaries place_labels ",
    };
    bool labels = false;
    int per[VS_COUNT] = {};
    for (int i = 0; i < vstyle_count; i++) {
        const VStyleRule &r = vstyle_rules[i];
        SCOPED_TRACE(i);
        ASSERT_LT(r.schema, VS_COUNT);
        per[r.schema]++;
        EXPECT_TRUE(!labels || r.draw == VD_LABEL) << "a drawn rule after the labels";
        labels = labels || r.draw == VD_LABEL;
        EXPECT_LE(r.minzoom, r.maxzoom);
        EXPECT_GT(r.alpha, 0);
        if (r.draw == VD_LINE || r.draw == VD_DASH) {
            EXPECT_TRUE(r.wide12 > 0 && r.wide18 >= r.wide12 && r.least > 0 && r.least <= r.wide12);
        }
        if (r.layer && r.schema != VS_PLAIN) {
            EXPECT_NE(strstr(LAYERS[r.schema], (" " + std::string(r.layer) + " ").c_str()), nullptr) << r.layer;
        }
        if (r.values) {
            EXPECT_TRUE(r.key && r.values[0] && !strstr(r.values, "||") && r.values[strlen(r.values) - 1] != '|');
        }
    }
    for (int s = 0; s < VS_COUNT; s++)
        EXPECT_GT(per[s], 1) << vstyle_schemas[s].name;
}

TEST(VectorStyle, SchemasAreRecognisedFromMetadataAndLayerNames)
{
    const std::string omt = mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 0, 0, 0);
    ASSERT_FALSE(omt.empty());
    struct Case {
        const char *text;
        VStyleSchema want;
    } cases[] = {
        {R"({"vector_layers":[{"id":"place","fields":{}},{"id":"transportation","fields":{}}]})", VS_OPENMAPTILES},
        {R"({"vector_layers":[{"id":"earth"},{"id":"roads"},{"id":"places"}],"name":"protomaps"})", VS_PROTOMAPS},
        {R"({"vector_layers":[{"id":"ocean"},{"id":"streets"},{"id":"street_labels"}]})", VS_SHORTBREAD},
        // Shortbread has "land" and "water"-like names too; OpenMapTiles has "landuse".
        {R"("boundaries""water_polygons""land")", VS_SHORTBREAD},
        {R"("water""landuse""transportation_name")", VS_OPENMAPTILES},
        {R"("roads""earth")", VS_PROTOMAPS},
        // A layer named only inside another word, no layers, nothing: plain.
        {R"({"vector_layers":[{"id":"myroads"},{"id":"transportations"}]})", VS_PLAIN},
        {"", VS_PLAIN},
        {nullptr, VS_PLAIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "NULL");
        EXPECT_EQ(vstyle_recognise(c.text), c.want);
    }
    vstyle_hint(VIEW, cases[1].text);
    EXPECT_EQ(vstyle_hinted(VIEW), VS_PROTOMAPS);
    vstyle_hint(VIEW, "{}");
    EXPECT_EQ(vstyle_hinted(VIEW), -1);
    vstyle_hint(-1, cases[0].text);
    vstyle_hint(VIEWS, cases[0].text);
    EXPECT_EQ(vstyle_hinted(VIEWS), -1);
}

TEST(VectorStyle, ValuesAndWidths)
{
    struct Case {
        const char *values, *value;
        int want;
    } cases[] = {
        {"primary|primary_link", "primary", 1}, {"primary|primary_link", "primary_link", 1},
        {"primary|primary_link", "prim", 0},    {"primary|primary_link", "primary_", 0},
        {"primary", "", 0},                     {nullptr, "anything", 1},
        {"a|b|c", "c", 1},                      {"a|b|c", "b|c", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vstyle_oneof(c.values, c.value), c.want) << c.values << " " << c.value;
    // Roads grow with the zoom, twice as thin per level out from 12, never below 1/8 px.
    const VStyleRule &primary = rule(VS_OPENMAPTILES, "transportation", "primary", VD_LINE);
    EXPECT_EQ(vstyle_width(primary, 12), primary.wide12 * 32);
    EXPECT_EQ(vstyle_width(primary, 18), primary.wide18 * 32);
    EXPECT_EQ(vstyle_width(primary, 11), primary.wide12 * 16);
    for (int z = 12; z < 19; z++)
        EXPECT_LT(vstyle_width(primary, z), vstyle_width(primary, z + 1)) << z;
    EXPECT_EQ(vstyle_width(primary, 0), 32);
    EXPECT_EQ(vstyle_width(primary, -3), 32);
    // A country's border stays a whole pixel on a map of the world, in every schema.
    for (int sc : {VS_OPENMAPTILES, VS_PROTOMAPS, VS_SHORTBREAD}) {
        const VStyleRule &border = rule(sc, sc == VS_OPENMAPTILES ? "boundary" : "boundaries", "2", VD_LINE);
        EXPECT_EQ(vstyle_width(border, 0), RASTER_ONE) << sc;
        EXPECT_EQ(vstyle_width(border, 12), border.wide12 * 32) << sc;
    }
}

// Pixel of a longitude or latitude in tile column x or row y at zoom z (Web Mercator).
static double pxlon(double lon, int z, int x)
{
    return (lon + 180) / 360 * (256 << z) - 256.0 * x;
}
static double pxlat(double lat, int z, int y)
{
    double r = lat * M_PI / 180;
    return (1 - std::log(std::tan(r) + 1 / std::cos(r)) / M_PI) / 2 * (256 << z) - 256.0 * y;
}

// ---- real tiles --------------------------------------------------------------------

TEST_F(VectorTest, RealTilesOfEachSchemaShowTheSeaTheStreetsAndTheirNames)
{
    // Monaco's densest tile in OpenMapTiles and Shortbread, Florence's in Protomaps. The
    // sea lies in Monaco's bottom right; a primary street is drawn in its colour along
    // the line its name label follows.
    struct Case {
        const char *what;
        std::string bytes;
        TileKey k;
        int schema;
        const char *sea, *road, *roadlayer;
        const char *place;
        int kind;
    } cases[] = {
        {"openmaptiles", mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 14, 8529, 5974),
         key(14, 8529, 5974), VS_OPENMAPTILES, "water", "primary", "transportation", "Monaco", VL_CITY},
        {"shortbread", mbtile(sourcedir() + "/tests/data/vector/monaco_shortbread.mbtiles", 14, 8529, 5974),
         key(14, 8529, 5974), VS_SHORTBREAD, "ocean", "primary", "streets", "Monaco", VL_CITY},
        {"protomaps", data("vector/firenze/14/8704/5971.pbf"), key(14, 8704, 5971), VS_PROTOMAPS, nullptr,
         "major_road", "roads", nullptr, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        Surface t = draw(c.bytes, c.k, c.k);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->w, 256);
        EXPECT_EQ(t->h, 256);
        if (c.sea) {
            EXPECT_GT(share(t.get(), 215, 225, 255, 255, rule(c.schema, c.sea).colour), 0.9);
        }
        const VStyleRule &road = rule(c.schema, c.roadlayer, c.road, VD_LINE, true);
        // Every schema's tile has plenty of each.
        EXPECT_GT(share(t.get(), 0, 0, 255, 255, road.colour), 0.005);
        const std::vector<VectorLabel> *labels = vector_labels(c.k);
        ASSERT_NE(labels, nullptr);
        int along = 0, on = 0, roads = 0;
        for (const VectorLabel &l : *labels) {
            EXPECT_FALSE(l.text.empty());
            EXPECT_LE(l.kind, VL_OTHER);
            if (l.line.empty()) {
                // A point label belongs to the tile it lies in.
                EXPECT_TRUE(l.x >= 0 && l.x < 256 && l.y >= 0 && l.y < 256) << l.text;
                continue;
            }
            EXPECT_EQ(l.line.size() % 2, 0u);
            EXPECT_GE(l.line.size(), 4u);
            roads += l.kind == VL_ROAD;
            if (l.kind != VL_ROAD || l.rank >= 8000)
                continue;  // not a major road's name
            for (size_t i = 0; i + 3 < l.line.size(); i += 2) {
                int x = (l.line[i] + l.line[i + 2]) / 2, y = (l.line[i + 1] + l.line[i + 3]) / 2;
                if (x < 0 || y < 0 || x > 255 || y > 255)
                    continue;
                along++;
                on += at(t.get(), x, y) == road.colour;
            }
        }
        EXPECT_GT(roads, 10);
        if (c.schema != VS_PROTOMAPS) {  // its roads carry no names
            EXPECT_GT(along, 20);
            EXPECT_GT(on, along * 6 / 10) << on << " of " << along;
        }
        if (c.place) {
            const VectorLabel *p = findlabel(labels, c.place);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->kind, c.kind);
            // The city wins over every suburb of the tile.
            for (const VectorLabel &l : *labels)
                if (l.kind == VL_SUBURB) {
                    EXPECT_LT(p->rank, l.rank) << l.text;
                }
        }
    }
    // Drawing is deterministic: the same bytes give the same pixels.
    Surface a = draw(cases[0].bytes, cases[0].k, cases[0].k), b = draw(cases[0].bytes, cases[0].k, cases[0].k);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(memcmp(a->pixels, b->pixels, (size_t)a->pitch * 256), 0);
}

TEST_F(VectorTest, AWorldTileNamesEachCountryOnceWhereItLies)
{
    // OpenFreeMap's planet tile 0/0/0 gives each place as a multipoint of its copies one
    // world apart (x - 4096, x, x + 4096): the one copy inside the tile is named.
    TileKey k = key(0, 0, 0);
    Surface t = draw(data("vector/openfreemap_0_0_0.pbf"), k, k);
    ASSERT_TRUE(t);
    const std::vector<VectorLabel> *labels = vector_labels(k);
    ASSERT_NE(labels, nullptr);
    int countries = 0;
    for (const VectorLabel &l : *labels) {
        countries += l.kind == VL_COUNTRY;
        int same = 0;
        for (const VectorLabel &m : *labels)
            same += m.text == l.text && m.kind == l.kind;
        EXPECT_EQ(same, 1) << l.text;
    }
    EXPECT_GT(countries, 30);
    struct Place {
        const char *name;
        double lon, lat;
    } places[] = {{"Italia", 12.5, 42.5}, {"Argentina", -64, -34}, {"Philippines", 122, 12}};
    for (const Place &p : places) {
        const VectorLabel *l = findlabel(labels, p.name);
        ASSERT_NE(l, nullptr) << p.name;
        EXPECT_EQ(l->kind, VL_COUNTRY);
        EXPECT_NEAR(l->x, pxlon(p.lon, 0, 0), 4) << p.name;
        EXPECT_NEAR(l->y, pxlat(p.lat, 0, 0), 4) << p.name;
    }
    // The sea all round the middle of the Pacific.
    EXPECT_GT(share(t.get(), 5, 110, 25, 130, rule(VS_OPENMAPTILES, "water").colour), 0.9);
}

TEST_F(VectorTest, SourcesDrawnInTurnAndAChangedTileDrawAsFresh)
{
    // The drawing keeps the last two source tiles decoded: three sources in turn, and a
    // source whose bytes changed under the same key, each draw as they do alone.
    const std::string monaco = mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 14, 8529, 5974);
    const std::string florence = data("vector/firenze/14/8704/5971.pbf");
    const std::string world = data("vector/openfreemap_0_0_0.pbf");
    TileKey m = key(14, 8529, 5974), f = key(14, 8704, 5971), w = key(0, 0, 0);
    TileKey mk = key(16, 8529 * 4 + 1, 5974 * 4 + 2), fk = key(16, 8704 * 4 + 3, 5971 * 4), wk = key(2, 2, 1);
    auto pixels = [](SDL_Surface *t) {
        std::vector<uint32_t> out;
        for (int y = 0; t && y < 256; y++)
            for (int x = 0; x < 256; x++)
                out.push_back(pixel(t, x, y));
        return out;
    };
    Surface a = draw(monaco, m, mk), b = draw(florence, f, fk), c = draw(world, w, wk);
    ASSERT_TRUE(a && b && c);
    std::vector<uint32_t> pa = pixels(a.get()), pb = pixels(b.get()), pc = pixels(c.get());
    // A tile at its source's own level draws from one source: the spare is given back,
    // and the deeper tiles drawn after it still match.
    Surface own = draw(florence, f, f);
    ASSERT_TRUE(own);
    std::vector<uint32_t> po = pixels(own.get());
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(pixels(draw(monaco, m, mk).get()), pa);
        EXPECT_EQ(pixels(draw(florence, f, fk).get()), pb);
        EXPECT_EQ(pixels(draw(monaco, m, mk).get()), pa);
        EXPECT_EQ(pixels(draw(florence, f, f).get()), po);
        EXPECT_EQ(pixels(draw(monaco, m, mk).get()), pa);
        EXPECT_EQ(pixels(draw(world, w, wk).get()), pc);
    }
    // Monaco's bytes under Florence's key: Monaco's geometry, not Florence's kept tile.
    Surface swapped = draw(monaco, f, fk);
    ASSERT_TRUE(swapped);
    EXPECT_NE(pixels(swapped.get()), pb);
    EXPECT_EQ(pixels(draw(florence, f, fk).get()), pb);
}

TEST_F(VectorTest, BuildingsFromZoomFifteen)
{
    // The same Florence tile drawn at 14 and as its part at 15: buildings only at 15.
    const std::string bytes = data("vector/firenze/14/8704/5971.pbf");
    const uint16_t building = rule(VS_PROTOMAPS, "buildings").colour;
    Surface at14 = draw(bytes, key(14, 8704, 5971), key(14, 8704, 5971));
    Surface at15 = draw(bytes, key(14, 8704, 5971), key(15, 2 * 8704, 2 * 5971));
    ASSERT_TRUE(at14 && at15);
    EXPECT_LT(share(at14.get(), 0, 0, 255, 255, building), 0.001);
    EXPECT_GT(share(at15.get(), 0, 0, 255, 255, building), 0.2);
}

// ---- known geometry ----------------------------------------------------------------

namespace {

// A vector MBTiles file GDAL makes at test time, zooms 0 to 10: a "water" square (with a
// square hole) and a primary "transportation" line that runs across tile 10/512/511 and
// far past it, named "Test Road" in "transportation_name".
const double SQ0 = 0.05, SQ1 = 0.30, HOLE0 = 0.15, HOLE1 = 0.20, ROAD_LAT = 0.25;
std::string gdalmbtiles(const std::string &dir)
{
    writefile(dir + "/water.geojson",
              R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"class":"lake"},)"
              R"("geometry":{"type":"Polygon","coordinates":[[[0.05,0.05],[0.30,0.05],[0.30,0.30],[0.05,0.30],[0.05,0.05]],)"
              R"([[0.15,0.15],[0.15,0.20],[0.20,0.20],[0.20,0.15],[0.15,0.15]]]}}]})");
    const std::string road =
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"class":"primary","name":"Test Road"},)"
        R"("geometry":{"type":"LineString","coordinates":[[-20,0.25],[40,0.25]]}}]})";
    writefile(dir + "/transportation.geojson", road);
    writefile(dir + "/transportation_name.geojson", road);
    std::string gpkg = dir + "/known.gpkg", out = dir + "/known.mbtiles";
    sh("ogr2ogr -f GPKG '" + gpkg + "' '" + dir + "/water.geojson' -nln water");
    for (const char *layer : {"transportation", "transportation_name"})
        sh("ogr2ogr -update -f GPKG '" + gpkg + "' '" + dir + "/" + layer + ".geojson' -nln " + layer);
    sh("ogr2ogr -f MVT '" + out + "' '" + gpkg + "' -dsco MINZOOM=0 -dsco MAXZOOM=10");
    return out;
}

}  // namespace

TEST_F(VectorTest, KnownGeometryAtKnownPixelsAndSharpPastTheDeepestLevel)
{
    const std::string file = gdalmbtiles(dir.path);
    const int Z = 10, X = 512, Y = 511;  // the tile north-east of (0, 0)
    const std::string bytes = mbtile(file, Z, X, Y);
    ASSERT_FALSE(bytes.empty());
    const uint16_t water = rule(VS_OPENMAPTILES, "water").colour;
    const uint16_t land = vstyle_schemas[VS_OPENMAPTILES].background;
    const VStyleRule &road = rule(VS_OPENMAPTILES, "transportation", "primary", VD_LINE, true);
    const VStyleRule &casing = rule(VS_OPENMAPTILES, "transportation", "primary");
    ASSERT_NE(road.colour, casing.colour);

    // At the source's own zoom: water inside the square, land in its hole and outside.
    Surface t = draw(bytes, key(Z, X, Y), key(Z, X, Y));
    ASSERT_TRUE(t);
    auto px = [&](double lon) { return (int)std::lround(pxlon(lon, Z, X)); };
    auto py = [&](double lat) { return (int)std::lround(pxlat(lat, Z, Y)); };
    EXPECT_EQ(at(t.get(), px(0.10), py(0.10)), water);
    EXPECT_EQ(at(t.get(), px(0.27), py(0.27)), water);
    EXPECT_EQ(at(t.get(), px((HOLE0 + HOLE1) / 2), py((HOLE0 + HOLE1) / 2)), land);
    EXPECT_EQ(at(t.get(), px(0.02), py(0.10)), land);
    EXPECT_EQ(at(t.get(), px(0.33), py(0.10)), land);
    // The square's edges within a pixel of where they belong.
    int row = py(0.10);
    for (double lon : {SQ0, SQ1}) {
        int x = px(lon);
        EXPECT_NE(at(t.get(), x - 2, row), at(t.get(), x + 2, row)) << lon;
    }

    // Six levels past the file's deepest, the part of the tile holding the road and the
    // square's west edge: drawn anew at that zoom, not 64 times larger pixels. The road
    // is as wide as the style makes it at zoom 16, its casing on both sides, and each
    // edge is sharp (at most two pixels between the colours).
    const int D = 6, ZZ = Z + D;
    double roadpx = pxlat(ROAD_LAT, ZZ, 0), edgepx = pxlon(SQ0, ZZ, 0);
    TileKey k = key(ZZ, (int)(edgepx / 256), (int)(roadpx / 256));
    Surface deep = draw(bytes, key(Z, X, Y), k);
    ASSERT_TRUE(deep);
    int ry = (int)std::lround(roadpx - 256.0 * k.y), ex = (int)std::lround(edgepx - 256.0 * k.x);
    ASSERT_TRUE(ry > 20 && ry < 236) << ry;
    ASSERT_TRUE(ex > 20 && ex < 236) << ex;
    int column = ex < 128 ? 200 : 40;  // away from the edge
    int fill = 0, other = 0;
    for (int y = 0; y < 256; y++) {
        uint16_t c = at(deep.get(), column, y);
        fill += c == road.colour;
        other += c != road.colour && c != casing.colour && c != land && c != water;
    }
    int want = vstyle_width(road, ZZ) / RASTER_ONE;
    EXPECT_NEAR(fill, want, 2);
    EXPECT_LE(other, 6);
    EXPECT_EQ(at(deep.get(), column, ry), road.colour);
    // The square's west edge: land west of it, water east of it, sharp between.
    int probe = ry > 128 ? ry - 60 : ry + 60;
    EXPECT_EQ(at(deep.get(), ex - 3, probe), land);
    EXPECT_EQ(at(deep.get(), ex + 3, probe), water);
    int blend = 0;
    for (int x = ex - 3; x <= ex + 3; x++) {
        uint16_t c = at(deep.get(), x, probe);
        blend += c != land && c != water;
    }
    EXPECT_LE(blend, 2);
    // Its name comes with the line, in the tile's pixels.
    const VectorLabel *name = findlabel(vector_labels(k), "Test Road");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->kind, VL_ROAD);
    ASSERT_GE(name->line.size(), 4u);
    for (size_t i = 1; i < name->line.size(); i += 2)
        EXPECT_NEAR(name->line[i], ry, 1);
}

TEST_F(VectorTest, ATileOfAnUnknownSchemaIsDrawnPlainlyByGeometry)
{
    // Layers no schema of the table has: the polygon filled and the line stroked in the
    // plain style, the named point offered as a label where it lies.
    writefile("stuff.geojson",
              R"({"type":"FeatureCollection","features":[)"
              R"({"type":"Feature","properties":{"kind":"field"},"geometry":{"type":"Polygon",)"
              R"("coordinates":[[[0.05,0.05],[0.30,0.05],[0.30,0.30],[0.05,0.30],[0.05,0.05]]]}},)"
              R"({"type":"Feature","properties":{"name":"Somewhere"},"geometry":{"type":"Point","coordinates":[0.2,0.1]}},)"
              R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0.0,0.33],[0.35,0.33]]}}]})");
    sh("ogr2ogr -f MVT '" + dir.path + "/stuff.mbtiles' '" + dir.path + "/stuff.geojson' -nln stuff -dsco MINZOOM=0 -dsco MAXZOOM=10");
    const std::string bytes = mbtile(dir.path + "/stuff.mbtiles", 10, 512, 511);
    ASSERT_FALSE(bytes.empty());
    TileKey k = key(10, 512, 511);
    Surface t = draw(bytes, k, k);
    ASSERT_TRUE(t);
    const VStyleRule &fill = rule(VS_PLAIN, nullptr, nullptr, VD_FILL);
    uint16_t background = vstyle_schemas[VS_PLAIN].background;
    int px = (int)pxlon(0.1, 10, 512), py = (int)pxlat(0.2, 10, 511);
    EXPECT_NE(at(t.get(), px, py), background);
    EXPECT_NE(at(t.get(), px, py), fill.colour);  // translucent over the background
    EXPECT_EQ(at(t.get(), (int)pxlon(0.33, 10, 512), py), background);
    // The line, thinner than a pixel at this zoom, darkens its row at least.
    auto grey = [&](int x, int y) {
        uint32_t c = pixel(t.get(), x, y);
        return (int)((c >> 16) + ((c >> 8) & 255) + (c & 255));
    };
    int row = (int)std::lround(pxlat(0.33, 10, 511)), darkest = 3 * 255;
    for (int y = row - 2; y <= row + 2; y++)
        darkest = std::min(darkest, grey(128, y));
    EXPECT_LT(darkest, grey(128, row + 12) - 30);

    const VectorLabel *l = findlabel(vector_labels(k), "Somewhere");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, VL_OTHER);
    EXPECT_NEAR(l->x, pxlon(0.2, 10, 512), 1);
    EXPECT_NEAR(l->y, pxlat(0.1, 10, 511), 1);
}

// ---- bad tiles ---------------------------------------------------------------------

TEST_F(VectorTest, BadTilesAreNotAvailableWithOneLinePerView)
{
    const std::string good = mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 14, 8529, 5974);
    ASSERT_FALSE(good.empty());
    std::string cut = good.substr(0, good.size() / 2), garbage(300, '\xff');
    std::string raw = data("vector/firenze/13/4352/2985.pbf");
    const std::string bad[] = {
        data("vector/mvt-fixtures/040.mvt"),  // tags pointing at keys the layer lacks
        data("vector/mvt-fixtures/051.mvt"),  // a point count far past the geometry
        data("vector/mvt-fixtures/058.mvt"),  // a LineTo count past the geometry
        cut,                         // a gzip body cut in half
        garbage,
    };
    TileKey k = key(14, 8529, 5974, 3);
    // The tile drew once (a file then replaced by a damaged one): its old labels go too.
    ASSERT_TRUE(draw(good, k, k));
    ASSERT_NE(vector_labels(k), nullptr);
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; i++) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(bad[i].empty());
        testing::internal::CaptureStderr();
        Surface t = draw(bad[i], k, k);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(t);
        // One line for the view's first bad tile, none after.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), i == 0 ? 1 : 0) << err;
        if (i == 0) {
            EXPECT_EQ(err.rfind("view 3: tile 14/8529/5974: ", 0), 0u) << err;
        }
        EXPECT_EQ(vector_labels(k), nullptr);
    }
    // A source tile that is no ancestor of the tile asked for, or lies too far above it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(draw(good, key(14, 8529, 5974, 4), key(15, 1, 1, 4)));
    EXPECT_FALSE(draw(good, key(0, 0, 0, 4), key(30, 0, 0, 4)));
    EXPECT_FALSE(draw(good, key(14, 8529, 5974, 4), key(13, 4264, 2987, 4)));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // The good tile still draws, and a plain tile of another view is unharmed.
    EXPECT_TRUE(draw(good, key(14, 8529, 5974), key(14, 8529, 5974)));
    EXPECT_TRUE(draw(raw, key(13, 4352, 2985), key(13, 4352, 2985)));
}

TEST_F(VectorTest, FarAwayGeometryAndOddExtentsAreClippedWithoutOverflow)
{
    // A layer of extent 2^20 whose polygon and line run from -2^30 to 2^30 - 1 units,
    // drawn at the source zoom and 22 levels below: the polygon covers the tile and the
    // line crosses it, wherever the arithmetic would overflow if unclipped.
    auto varint = [](std::string &out, uint64_t v) {
        while (v >= 0x80) {
            out += (char)(v | 0x80);
            v >>= 7;
        }
        out += (char)v;
    };
    auto zig = [](int64_t v) { return ((uint64_t)v << 1) ^ (uint64_t)(v >> 63); };
    auto field = [&](std::string &out, int n, const std::string &body) {
        varint(out, (uint64_t)n << 3 | 2);
        varint(out, body.size());
        out += body;
    };
    auto geometry = [&](bool polygon) {
        std::string g;
        const int64_t lo = -(1 << 30), hi = (1 << 30) - 1;
        int64_t pts[][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        varint(g, 1 | 1 << 3);
        varint(g, zig(pts[0][0]));
        varint(g, zig(pts[0][1]));
        int n = polygon ? 3 : 1;
        varint(g, 2 | n << 3);
        int64_t x = pts[0][0], y = pts[0][1];
        for (int i = 1; i <= n; i++) {
            int64_t tx = polygon ? pts[i][0] : hi, ty = polygon ? pts[i][1] : hi;
            varint(g, zig(tx - x));
            varint(g, zig(ty - y));
            x = tx, y = ty;
        }
        if (polygon)
            varint(g, 7 | 1 << 3);
        return g;
    };
    std::string layer;
    field(layer, 1, "shapes");
    for (bool polygon : {true, false}) {
        std::string f;
        varint(f, 3 << 3);
        varint(f, polygon ? MVT_POLYGON : MVT_LINE);
        field(f, 4, geometry(polygon));
        field(layer, 2, f);
    }
    varint(layer, 5 << 3);
    varint(layer, 1 << 20);
    varint(layer, 15 << 3);
    varint(layer, 2);
    std::string tile;
    field(tile, 3, layer);
    for (int depth : {0, 5, 22}) {
        SCOPED_TRACE(depth);
        TileKey src = key(2, 1, 2, 5), k = key(2 + depth, (1 << depth) + (1 << depth) / 3, (2 << depth) + (1 << depth) / 2, 5);
        Surface t = draw(tile, src, k);
        ASSERT_TRUE(t);
        // The plain style's fill covers it (under a line somewhere): not the background.
        EXPECT_LT(share(t.get(), 0, 0, 255, 255, vstyle_schemas[VS_PLAIN].background), 0.01);
    }
}

// ---- the tile path -----------------------------------------------------------------

namespace {

struct VectorSourceTest : LocalTest {
};

// A copy of the tile gettile gave, which the ring owns.
Surface copyof(SDL_Surface *s)
{
    return Surface(s ? SDL_ConvertSurface(s, s->format, s->flags) : nullptr, SDL_FreeSurface);
}

bool same(SDL_Surface *a, SDL_Surface *b)
{
    if (!a || !b)
        return false;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            if (pixel(a, x, y) != pixel(b, x, y))
                return false;
    return true;
}

}  // namespace

TEST_F(VectorSourceTest, MbtilesPmtilesFolderAndWebSourcesDrawTheSameTile)
{
    writefile("monaco.mbtiles", data("mbtiles/monaco_omt.mbtiles"));
    writefile("monaco.pmtiles", data("pmtiles/monaco_omt.pmtiles"));
    // A folder of .pbf files (gzip bodies, as the MBTiles file holds them) and a web
    // server answering with the same files.
    const std::string body = mbtile("monaco.mbtiles", 14, 8529, 5974);
    ASSERT_FALSE(body.empty());
    mkdir("tiles", 0755);
    mkdir("tiles/14", 0755);
    mkdir("tiles/14/8529", 0755);
    writefile("tiles/14/8529/5974.pbf", body);
    EXPECT_EQ(local({{VIEW, "mbtiles:monaco.mbtiles"},
                     {12, "pmtiles:monaco.pmtiles"},
                     {20, "file:tiles/%d/%d/%d.pbf"},
                     {21, srv.base() + "/file" + dir.path + "/tiles/%d/%d/%d.pbf"}}),
              "");
    EXPECT_TRUE(local_vector(VIEW));
    EXPECT_TRUE(local_vector(12));
    EXPECT_FALSE(local_vector(20));
    // Both files' metadata name the OpenMapTiles layers.
    EXPECT_EQ(vstyle_hinted(VIEW), VS_OPENMAPTILES);
    EXPECT_EQ(vstyle_hinted(12), VS_OPENMAPTILES);
    EXPECT_EQ(vstyle_hinted(20), -1);
    const uint16_t water = rule(VS_OPENMAPTILES, "water").colour;
    Surface first(nullptr, SDL_FreeSurface);
    for (int v : {VIEW, 12, 20, 21}) {
        SCOPED_TRACE(v);
        TileKey k = key(14, 8529, 5974, v);
        Surface t = copyof(gettile(k));
        ASSERT_TRUE(t);
        EXPECT_EQ(tile_failed, 0);
        EXPECT_GT(share(t.get(), 215, 225, 255, 255, water), 0.9);
        EXPECT_NE(vector_labels(k), nullptr);
        if (!first)
            first = copyof(t.get());
        else
            EXPECT_TRUE(same(first.get(), t.get()));
    }
    // The web tile was kept on disk as it came, and draws again from there.
    memory_clear();
    srv.clearlog();
    Surface again = copyof(gettile(key(14, 8529, 5974, 21)));
    EXPECT_TRUE(same(first.get(), again.get()));
    EXPECT_TRUE(srv.requests().empty());
    // Closed, the files' schemas are forgotten with them.
    local_close();
    EXPECT_EQ(vstyle_hinted(VIEW), -1);
    EXPECT_EQ(vstyle_hinted(12), -1);
}

TEST_F(VectorSourceTest, PastTheDeepestLevelTheAncestorIsDrawnAtTheDeeperZoom)
{
    writefile("monaco.mbtiles", data("mbtiles/monaco_omt.mbtiles"));
    EXPECT_EQ(local({{VIEW, "mbtiles:monaco.mbtiles"}}), "");
    const std::string body = mbtile("monaco.mbtiles", 14, 8529, 5974);
    for (int zoom : {15, 17, 19}) {
        SCOPED_TRACE(zoom);
        int d = zoom - 14;
        TileKey k = key(zoom, (8529 << d) + (1 << d) / 2, (5974 << d) + (1 << d) / 2);
        Surface t = copyof(gettile(k));
        Surface want = draw(body, key(14, 8529, 5974), k);
        ASSERT_TRUE(t && want);
        EXPECT_TRUE(same(t.get(), want.get()));
        EXPECT_NE(vector_labels(k), nullptr);
    }
    // The ancestor itself is not taken from the ring and scaled: drawn at 14 first, the
    // tile at 16 is still drawn anew.
    memory_clear();
    ASSERT_TRUE(gettile(key(14, 8529, 5974)));
    TileKey k = key(16, 8529 * 4 + 1, 5974 * 4 + 2);
    Surface t = copyof(gettile(k));
    Surface want = draw(body, key(14, 8529, 5974), k);
    EXPECT_TRUE(same(t.get(), want.get()));
}

TEST_F(VectorSourceTest, AFolderOfVectorTilesDrawsTheTilesItLacksFromTheirAncestor)
{
    // One z14 tile in a folder of .pbf files, and a broken file beside it: deeper tiles
    // under the good one are drawn from it at their own zoom; the broken one and the
    // tiles under it stay "not available", as do tiles with no ancestor in the folder.
    const std::string body = mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 14, 8529, 5974);
    ASSERT_FALSE(body.empty());
    for (const char *d : {"tiles", "tiles/14", "tiles/14/8529", "tiles/14/8530"})
        mkdir(d, 0755);
    writefile("tiles/14/8529/5974.pbf", body);
    writefile("tiles/14/8530/5974.pbf", body.substr(0, 200));
    EXPECT_EQ(local({{20, "file:tiles/%d/%d/%d.pbf"}, {21, "file:tiles/%d/%d/%d.png"}}), "");
    EXPECT_TRUE(local_vectorfolder(20));
    EXPECT_FALSE(local_vectorfolder(21));
    Surface na(SDL_DisplayFormat(media_na), SDL_FreeSurface);
    for (int zoom : {15, 17, 19}) {
        SCOPED_TRACE(zoom);
        int d = zoom - 14;
        TileKey k = key(zoom, (8529 << d) + 1, (5974 << d) + (1 << d) - 1, 20);
        Surface t = copyof(gettile(k));
        Surface want = draw(body, key(14, 8529, 5974, 20), k);
        ASSERT_TRUE(t && want);
        EXPECT_TRUE(same(t.get(), want.get()));
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(same(gettile(key(14, 8530, 5974, 20)), na.get()));
    EXPECT_TRUE(same(gettile(key(16, 8530 * 4, 5974 * 4, 20)), na.get()));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(same(gettile(key(16, 100, 100, 20)), na.get()));
    // A folder of pictures is never looked up past its tiles.
    EXPECT_TRUE(same(gettile(key(15, 8529 * 2, 5974 * 2, 21)), na.get()));
}

TEST_F(VectorSourceTest, ABadTileOfAVectorViewIsNotAvailable)
{
    // A vector MBTiles file with one good tile and one broken one: the broken one is
    // "not available" with one line on stderr, the good one draws.
    const std::string good = mbtile(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles", 14, 8529, 5974);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open("v.mbtiles", &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE metadata (name text, value text);"
                 "INSERT INTO metadata VALUES ('format', 'pbf');"
                 "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (14, ?1, 10409, ?2)", -1, &st, nullptr);
    for (int x : {8529, 8530}) {
        std::string b = x == 8529 ? good : good.substr(0, 100);
        sqlite3_bind_int(st, 1, x);
        sqlite3_bind_blob(st, 2, b.data(), (int)b.size(), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(local({{VIEW, "mbtiles:v.mbtiles"}}), "");
    testing::internal::CaptureStderr();
    SDL_Surface *bad = gettile(key(14, 8530, 5974));
    SDL_Surface *again = gettile(key(15, 8530 * 2, 5974 * 2));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bad && again);
    Surface na(SDL_DisplayFormat(media_na), SDL_FreeSurface);
    EXPECT_TRUE(same(bad, na.get()));
    EXPECT_TRUE(same(again, na.get()));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    SDL_Surface *fine = gettile(key(14, 8529, 5974));
    EXPECT_FALSE(same(fine, na.get()));
}
