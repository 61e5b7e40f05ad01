// Tests of the world overview that ships in data/ (its size, its name in the sample
// urls.txt, vector tiles the built-in style knows, places on the pixels the conversion
// gives them, its geometry drawn anew past its deepest zoom) and of raster tiles past a
// local source's deepest zoom, scaled up from their deepest ancestor.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "geo/coords.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fixture.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/overzoom.h"
#include "tiles/views.h"
#include "tiles/vstyle.h"

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

static const int START_VIEW = 4;       // the sample urls.txt's slot of the overview
static const int DEEPEST = 6;          // the overview's deepest standard zoom
static const long SIZE_LIMIT = 6000000;  // bytes, the most the overview may take
static const VStyleSchema SCHEMA = VS_OPENMAPTILES;  // the layers scripts/mkworld.py writes

// 0xRRGGBB of an RGB565 colour, as pixel() reads it from a 16-bit screen.
static uint32_t rgb(uint16_t c)
{
    return (uint32_t)(c >> 11) << 19 | (uint32_t)(c >> 5 & 63) << 10 | (uint32_t)(c & 31) << 3;
}

// The overview's colours: the style's water fill and its background (land).
static uint32_t watercolour()
{
    for (int i = 0; i < vstyle_count; i++) {
        const VStyleRule &r = vstyle_rules[i];
        if (r.schema == SCHEMA && r.draw == VD_FILL && strcmp(r.layer, "water") == 0)
            return as565(rgb(r.colour));
    }
    return 0;
}
static const uint32_t WATER = watercolour(), LAND = as565(rgb(vstyle_schemas[SCHEMA].background));
static const uint32_t COAST = 1;  // not a colour: a place where water and land meet

// WATER or LAND, whichever c is nearer (borders and coasts blend into both).
static uint32_t nearer(uint32_t c)
{
    auto far = [c](uint32_t d) {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            int e = (int)(c >> shift & 255) - (int)(d >> shift & 255);
            sum += e * e;
        }
        return sum;
    };
    return far(WATER) <= far(LAND) ? WATER : LAND;
}

static std::string worldfile() { return sourcedir() + "/data/world.mbtiles"; }

// The overview's pixel at world pixel (gx, gy) of standard zoom `zoom`, through gettile.
static uint32_t worldpixel(int gx, int gy, int zoom)
{
    SDL_Surface *t = gettile({gx >> 8, gy >> 8, 17 - zoom, START_VIEW});
    return t ? as565(pixel(t, gx & 255, gy & 255)) : 0;
}

// The world pixel the program's own conversion gives a place at a standard zoom.
static void placepixel(float lat, float lon, int zoom, int *gx, int *gy)
{
    float x = 0, y = 0;
    latlon2xy(lat, lon, &x, &y, 17 - zoom);
    *gx = (int)floorf(x * 256.0f);
    *gy = (int)floorf(y * 256.0f);
}

// A run directory holding the sample urls.txt and data/world.mbtiles, read as the
// program reads them at start, with a video screen and empty caches.
struct OverviewTest : WebTest {
    std::string err;  // what reading urls.txt printed

    void SetUp() override
    {
        WebTest::SetUp();
        video_start();
        memory_clear();
        config_defaults();
        diskindex_load();
        mkdir("cache", 0755);
        mkdir("data", 0755);
        writefile("data/world.mbtiles", readfile(worldfile()));
        writefile("urls.txt", readfile(sourcedir() + "/urls.txt"));
        testing::internal::CaptureStderr();
        ASSERT_EQ(readurls("urls.txt"), 0);
        err = testing::internal::GetCapturedStderr();
    }
    void TearDown() override
    {
        memory_clear();
        local_close();
        WebTest::TearDown();
    }
};

TEST_F(OverviewTest, ShipsInViewFourOfTheSampleUrls)
{
    EXPECT_EQ(err, "");
    EXPECT_TRUE(local_view(START_VIEW));
    EXPECT_STREQ(viewtitle(START_VIEW), "World overview");
    EXPECT_EQ(local_maxzoom(START_VIEW), DEEPEST);
    EXPECT_TRUE(local_vector(START_VIEW));
    EXPECT_EQ(vstyle_hinted(START_VIEW), SCHEMA);  // drawn by the style as any such file
    struct stat st = {};
    ASSERT_EQ(stat(worldfile().c_str(), &st), 0);
    EXPECT_LE((long)st.st_size, SIZE_LIMIT);
    // The only view that changed: the others are the placeholders and the two services.
    for (int v = 0; v < VIEWS; v++) {
        if (v != START_VIEW && v != NOVIEW) {
            EXPECT_FALSE(local_view(v)) << v;
        }
    }
}

TEST_F(OverviewTest, PlacesFallOnThePixelsTheConversionGives)
{
    struct Place {
        const char *name;
        float lat, lon;
        uint32_t colour;  // nearer WATER or LAND; COAST: both within 2 pixels
    };
    const Place places[] = {
        {"Cape of Good Hope", -34.3568f, 18.4740f, COAST},
        {"Cabo da Roca", 38.7804f, -9.5006f, COAST},
        {"central Australia", -25.0f, 134.0f, LAND},
        {"the Algerian Sahara", 26.0f, 2.0f, LAND},  // away from borders, drawn thick far out
        {"the middle of Kazakhstan", 48.0f, 68.0f, LAND},
        {"the middle of the Atlantic", 0.0f, -25.0f, WATER},
        {"the middle of the Indian Ocean", -20.0f, 75.0f, WATER},
        {"the middle of the Pacific", 0.0f, -140.0f, WATER},
    };
    ASSERT_NE(WATER, LAND);
    for (const Place &p : places)
        for (int zoom = 0; zoom <= DEEPEST; zoom++) {
            SCOPED_TRACE(std::string(p.name) + " at zoom " + std::to_string(zoom));
            int gx = 0, gy = 0;
            placepixel(p.lat, p.lon, zoom, &gx, &gy);
            if (p.colour != COAST) {
                EXPECT_EQ(nearer(worldpixel(gx, gy, zoom)), p.colour) << std::hex << worldpixel(gx, gy, zoom);
                continue;
            }
            bool water = false, land = false;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    uint32_t c = nearer(worldpixel(gx + dx, gy + dy, zoom));
                    water |= c == WATER, land |= c == LAND;
                }
            EXPECT_TRUE(water && land);
        }
}

TEST_F(OverviewTest, PastTheDeepestZoomTheGeometryIsDrawnAnew)
{
    // At the Cape, tiles past zoom 6 hold land and water with a coast one or two pixels
    // wide, as at zoom 6: the zoom-6 geometry drawn at their own zoom, no ancestor pixel
    // scaled into a block.
    for (int zoom : {DEEPEST, 7, 8, 10}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        int gx = 0, gy = 0;
        placepixel(-34.3568f, 18.4740f, zoom, &gx, &gy);
        SDL_Surface *tile = gettile({gx >> 8, gy >> 8, 17 - zoom, START_VIEW});
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->w, 256);
        int water = 0, land = 0, between = 0;
        for (int j = 0; j < 256; j++)
            for (int i = 0; i < 256; i++) {
                uint32_t c = as565(pixel(tile, i, j));
                water += c == WATER, land += c == LAND, between += c != WATER && c != LAND;
            }
        EXPECT_GT(water, 0);
        EXPECT_GT(land, 0);
        EXPECT_LT(between, 4 * 256) << "the coast is drawn wider than a few pixels";
    }
    // Down to the deepest zoom the file's own tiles are drawn.
    EXPECT_EQ(overzoom_levels(11, START_VIEW), 0);
    EXPECT_EQ(overzoom_levels(17, START_VIEW), 0);
    EXPECT_EQ(overzoom_levels(9, START_VIEW), 2);
    EXPECT_EQ(overzoom_levels(-4, START_VIEW), 15);
}

TEST_F(OverviewTest, WebViewsAndMissingAncestorsAreNotScaled)
{
    // A file with one tile at zoom 1 (the north-west quarter) in view 12, the tile
    // server's templates in the others.
    std::string png = readfile(sourcedir() + "/tests/data/tiles/osm_0_0_0.png");
    ASSERT_FALSE(png.empty());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open("data/one.mbtiles", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE metadata (name text, value text);"
                           "CREATE TABLE tiles (zoom_level integer, tile_column integer,"
                           " tile_row integer, tile_data blob);",
                           nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (1, 0, 1, ?1)", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_blob(st, 1, png.data(), (int)png.size(), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
    local_close();
    writefile("urls.txt", urlswith(srv.base(), {{12, "mbtiles:data/one.mbtiles"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    memory_clear();
    ASSERT_EQ(local_maxzoom(12), 1);

    // A web view deeper than any local file is downloaded as always.
    EXPECT_EQ(overzoom_levels(-4, 11), 0);
    SDL_Surface *web = gettile({5, 7, 9, 11});
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(as565(pixel(web, 128, 128)), tilecolour(tilepath(5, 7, 9, 11)));
    EXPECT_EQ(paths(srv), std::vector<std::string>{tilepath(5, 7, 9, 11)});

    // Below the file's tile, the parts of it; below the quarters it lacks, the
    // not-available tile.

    SDL_Surface *quarter = gettile({1, 1, 15, 12});  // the south-east quarter of (0, 0, 16)
    SDL_Surface *whole = gettile({0, 0, 16, 12});
    ASSERT_TRUE(quarter && whole);
    EXPECT_EQ(pixel(quarter, 0, 0), pixel(whole, 128, 128));
    EXPECT_EQ(pixel(quarter, 255, 255), pixel(whole, 255, 255));
    memory_clear();
    Surface nacopy(SDL_DisplayFormat(media_na), SDL_FreeSurface);
    SDL_Surface *lacking = gettile({2, 2, 15, 12});  // under (1, 1, 16), which the file lacks
    ASSERT_TRUE(lacking && nacopy);
    for (int p = 0; p < 256; p += 51)
        EXPECT_EQ(pixel(lacking, p, p), pixel(nacopy.get(), p, p)) << p;
}

TEST(Overzoom, ScalesAnyAncestorSizeAndRefusesWhatItCannot)
{
    // An ancestor of 512 pixels whose every pixel says where it lies.
    Surface big(SDL_CreateRGBSurface(SDL_SWSURFACE, 512, 512, 32, 0xFF0000, 0xFF00, 0xFF, 0),
                SDL_FreeSurface);
    ASSERT_NE(big, nullptr);
    for (int j = 0; j < 512; j++)
        for (int i = 0; i < 512; i++)
            ((Uint32 *)((Uint8 *)big->pixels + j * big->pitch))[i] = (Uint32)(j << 10 | i);
    auto at = [](SDL_Surface *s, int i, int j) {
        return ((Uint32 *)((Uint8 *)s->pixels + j * s->pitch))[i];
    };
    struct Case {
        int x, y, levels;
        int i, j;    // a pixel of the scaled tile
        int ai, aj;  // the ancestor's pixel it shows
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0, 256, 0},        // one level on 512 pixels: a plain copy of a quarter
        {1, 0, 1, 255, 255, 511, 255},
        {3, 2, 2, 0, 0, 384, 256},      // two levels: each ancestor pixel twice
        {3, 2, 2, 255, 1, 511, 256},
        {5, 7, 9, 0, 0, 5, 7},          // nine: one ancestor pixel fills the tile
        {5, 7, 9, 255, 255, 5, 7},
        {1029, 7, 10, 200, 100, 2, 3},  // ten: half an ancestor pixel; the column wraps at 1024
    };
    for (const Case &c : cases) {
        Surface out(overzoom_scale(big.get(), c.x, c.y, c.levels), SDL_FreeSurface);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->w, 256);
        EXPECT_EQ(out->h, 256);
        EXPECT_EQ(at(out.get(), c.i, c.j), at(big.get(), c.ai, c.aj))
            << c.x << " " << c.y << " " << c.levels << " " << c.i << " " << c.j;
    }
    EXPECT_EQ(overzoom_scale(nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(overzoom_scale(big.get(), 0, 0, 0), nullptr);
    EXPECT_EQ(overzoom_scale(big.get(), 0, 0, 31), nullptr);
    EXPECT_EQ(overzoom_levels(0, NOVIEW), 0);
    EXPECT_EQ(overzoom_levels(0, -1), 0);
}
