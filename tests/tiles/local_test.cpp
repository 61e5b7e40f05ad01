// Tests of the local tile sources: MBTiles files of each layout met in practice (the
// project's own, real ones from other projects, ones GDAL writes at test time), damaged
// files, tile folders (gdal2tiles), and how gettile, the frame's downloads and the
// names treat a local view.
#include <gtest/gtest.h>

#include <SDL/SDL_image.h>
#include <dirent.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "support/support.h"
#include "tiles/attribclean.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/overzoom.h"
#include "tiles/plan.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

static const int VIEW = 11;  // the slot the tests put their local source in

static std::string tiledata(const char *name) { return readfile(sourcedir() + "/tests/data/tiles/" + name); }
// A real MBTiles file copied into the run directory, by the relative name urls.txt can
// hold (its words are split at white space, which the checkout's path may have).
static std::string mbtilesdata(const char *name)
{
    writefile(name, readfile(sourcedir() + "/tests/data/mbtiles/" + name));
    return name;
}

// Runs a shell command line; fails the test when it does not exit with 0.
static void sh(const std::string &cmd)
{
    int rc = system((cmd + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0) << cmd;
}

static std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Entries of a directory, sorted, without . and ..
static std::vector<std::string> listdir(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The image of the bytes as gettile keeps a decoded tile.
static Surface decoded(const std::string &bytes)
{
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
    SDL_Surface *image = rw ? IMG_Load_RW(rw, 1) : nullptr;
    return Surface(image ? tile_convert(image) : nullptr, SDL_FreeSurface);
}

static bool samepixels(SDL_Surface *a, SDL_Surface *b)
{
    if (!a || !b || a->w != b->w || a->h != b->h)
        return false;
    for (int py = 0; py < a->h; py++)
        for (int px = 0; px < a->w; px++)
            if (pixel(a, px, py) != pixel(b, px, py))
                return false;
    return true;
}

// A copy of na, as gettile gives for a tile it cannot have (in the screen's format).
static bool isna(SDL_Surface *t)
{
    if (!t || t == media_na)
        return false;
    Surface ref(SDL_DisplayFormat(media_na), SDL_FreeSurface);
    return samepixels(t, ref.get());
}

// Runs SQL on a database made (or opened) for writing at path; fails on any error.
static void sql(const std::string &path, const std::string &text)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg << "\n" << text;
}

// Inserts a blob row (or NULL when bytes is nullptr) with a statement of four parameters.
static void insert(const std::string &path, const std::string &stmt, int a, int b, int c, const std::string *bytes)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, stmt.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_int(st, 1, a);
    sqlite3_bind_int(st, 2, b);
    sqlite3_bind_int(st, 3, c);
    if (bytes)
        sqlite3_bind_blob(st, 4, bytes->data(), (int)bytes->size(), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, 4);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The tiles of the small files, as (zoom_level, tile_column, tile_row as stored) -> bytes.
struct Row {
    int zoom, column, row;
    const std::string *bytes;  // nullptr: a NULL blob
};

// The layouts met in practice, each written with the rows given.
enum Layout { PLAIN_INDEXED, PLAIN_NO_INDEX, MAP_IMAGES_VIEW, WAL_MODE };

static void writembtiles(const std::string &path, Layout layout, const std::vector<Row> &rows,
                         const std::string &metadata = "")
{
    std::string schema = "CREATE TABLE metadata (name text, value text);" + metadata;
    if (layout == MAP_IMAGES_VIEW) {
        schema += "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT);"
                  "CREATE UNIQUE INDEX map_index ON map (zoom_level, tile_column, tile_row);"
                  "CREATE TABLE images (tile_data blob, tile_id text);"
                  "CREATE UNIQUE INDEX images_id ON images (tile_id);"
                  "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS tile_column,"
                  " map.tile_row AS tile_row, images.tile_data AS tile_data"
                  " FROM map JOIN images ON images.tile_id = map.tile_id;";
    } else {
        schema += "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);";
        if (layout != PLAIN_NO_INDEX)
            schema += "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";
    }
    if (layout == WAL_MODE)
        schema = "PRAGMA journal_mode=WAL;" + schema;
    sql(path, schema);
    int id = 0;
    for (const Row &r : rows) {
        if (layout == MAP_IMAGES_VIEW) {
            // Each row its own image id, and the same image under two ids would be shared.
            std::string tid = std::to_string(id++);
            insert(path, "INSERT INTO map VALUES (?1, ?2, ?3, '" + tid + "')", r.zoom, r.column, r.row, nullptr);
            insert(path, "INSERT INTO images VALUES (?4, '" + tid + "')", 0, 0, 0, r.bytes);
        } else {
            insert(path, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", r.zoom, r.column, r.row, r.bytes);
        }
    }
}

// ---- MBTiles -------------------------------------------------------------------------

TEST_F(LocalTest, EveryLayoutServesItsTilesAndNothingElse)
{
    const std::string osm = tiledata("osm_0_0_0.png"), cal = tiledata("osm_5_5_12.png");
    const std::string jpg = tiledata("satellite_2_1_1.jpg"), empty, junk = "not an image at all";
    ASSERT_FALSE(osm.empty() || cal.empty() || jpg.empty());
    // Rows as stored: rows count from the south, so (z 16, y 0) is zoom 1, row 1.
    const std::vector<Row> rows = {
        {1, 0, 1, &osm},   // tile (0, 0, 16)
        {1, 1, 1, &cal},   // tile (1, 0, 16)
        {1, 0, 0, &jpg},   // tile (0, 1, 16)
        {3, 5, 2, &empty}, // tile (5, 5, 14): empty blob
        {3, 6, 2, nullptr},// tile (6, 5, 14): NULL blob
        {3, 7, 2, &junk},  // tile (7, 5, 14): bytes that do not decode
        {0, 0, 0, &cal},   // tile (0, 0, 17)
    };
    struct Case {
        const char *name;
        Layout layout;
    } cases[] = {
        {"plain table with index", PLAIN_INDEXED},
        {"plain table without index", PLAIN_NO_INDEX},
        {"tiles view over map and images", MAP_IMAGES_VIEW},
        {"write-ahead log mode", WAL_MODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string("maps/") + std::to_string(c.layout) + ".mbtiles";
        writembtiles(file, c.layout, rows, "INSERT INTO metadata VALUES ('format', 'png');");
        std::vector<std::string> before = listdir("maps");
        std::string bytes = readfile(file);
        struct stat st0;
        ASSERT_EQ(stat(file.c_str(), &st0), 0);

        EXPECT_EQ(local({{VIEW, "mbtiles:" + file}}), "");
        memory_clear();
        int next = disk_next;
        EXPECT_TRUE(samepixels(gettile({0, 0, 16, VIEW}), decoded(osm).get()));
        EXPECT_TRUE(samepixels(gettile({1, 0, 16, VIEW}), decoded(cal).get()));
        EXPECT_TRUE(samepixels(gettile({0, 1, 16, VIEW}), decoded(jpg).get()));
        EXPECT_TRUE(samepixels(gettile({0, 0, 17, VIEW}), decoded(cal).get()));
        for (int x : {5, 6, 7})
            EXPECT_TRUE(isna(gettile({x, 5, 14, VIEW}))) << x;
        // Not in the file: another row, column, zoom; outside the world.
        EXPECT_TRUE(isna(gettile({1, 1, 16, VIEW})));
        EXPECT_TRUE(isna(gettile({0, 0, 15, VIEW})));
        EXPECT_TRUE(isna(gettile({-1, 0, 16, VIEW})));
        EXPECT_TRUE(isna(gettile({0, 0, -20, VIEW})));
        EXPECT_EQ(local_maxzoom(VIEW), 3);
        // A second ask comes from the memory ring.
        SDL_Surface *first = gettile({0, 0, 16, VIEW});
        EXPECT_EQ(gettile({0, 0, 16, VIEW}), first);

        // Nothing went to the disk cache, the network or beside the file; the file is as it was.
        EXPECT_EQ(disk_next, next);
        EXPECT_TRUE(listdir("cache").empty());
        EXPECT_TRUE(srv.requests().empty());
        EXPECT_EQ(listdir("maps"), before);
        EXPECT_EQ(readfile(file), bytes);
        struct stat st1;
        ASSERT_EQ(stat(file.c_str(), &st1), 0);
        EXPECT_EQ(st1.st_mtime, st0.st_mtime);
        local_close();
        EXPECT_EQ(listdir("maps"), before);
    }
}

TEST_F(LocalTest, TranslucentTilesPastTheDeepestZoomScaleFromTheRing)
{
    // A labels tile (clear but for its letters) as the file's only and deepest tile (0, 0, 16).
    const std::string labels = tiledata("stamen-labels_4_8_4.png");
    writembtiles("maps/labels.mbtiles", PLAIN_INDEXED, {{1, 0, 1, &labels}});
    EXPECT_EQ(local({{VIEW, "mbtiles:maps/labels.mbtiles"}}), "");
    Surface whole = decoded(labels);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->format->Amask, 0u);
    // Each quarter at zoom 15, and each sixteenth at 14, is that tile's part scaled up,
    // asked for in turns with the ancestor the ring keeps for them.
    for (int levels : {1, 2})
        for (int ty = 0; ty < 1 << levels; ty++)
            for (int tx = 0; tx < 1 << levels; tx++) {
                SCOPED_TRACE(std::to_string(levels) + " " + std::to_string(tx) + "," + std::to_string(ty));
                Surface want(overzoom_scale(whole.get(), tx, ty, levels), SDL_FreeSurface);
                EXPECT_TRUE(drawsame(gettile({tx, ty, 16 - levels, VIEW}), want.get()));
                EXPECT_TRUE(drawsame(gettile({0, 0, 16, VIEW}), whole.get()));
                EXPECT_TRUE(drawsame(gettile({tx, ty, 16 - levels, VIEW}), want.get()));
            }
}

TEST_F(LocalTest, NameFromMetadataWhenPrintable)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    struct Case {
        std::string metadata;
        std::string shown;  // "" : the view table's name
    } cases[] = {
        {"INSERT INTO metadata VALUES ('name', 'Alps 1:25000');", "Alps 1:25000"},
        {"INSERT INTO metadata VALUES ('name', '" + std::string(60, 'n') + "');", std::string(40, 'n')},
        {"INSERT INTO metadata VALUES ('name', 'Caf' || char(233));", ""},
        {"INSERT INTO metadata VALUES ('name', 'two' || char(10) || 'lines');", ""},
        {"INSERT INTO metadata VALUES ('name', '');", ""},
        {"INSERT INTO metadata VALUES ('name', NULL);", ""},
        {"", ""},
        {"DROP TABLE metadata;", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.metadata);
        std::string file = "maps/name" + std::to_string(n++) + ".mbtiles";
        writembtiles(file, PLAIN_INDEXED, {{1, 0, 1, &osm}}, c.metadata);
        EXPECT_EQ(local({{VIEW, "mbtiles:" + file}}), "");
        EXPECT_EQ(viewtitle(VIEW), c.shown.empty() ? std::string(viewname(VIEW)) : c.shown);
        EXPECT_EQ(viewtitle(4), std::string(viewname(4)));
        memory_clear();
        EXPECT_TRUE(samepixels(gettile({0, 0, 16, VIEW}), decoded(osm).get()));
    }
    // Back to a web template: the table's name again.
    local({});
    EXPECT_EQ(viewtitle(VIEW), std::string(viewname(VIEW)));
}

TEST_F(LocalTest, RowOrderFromMetadataUnlessViewsTxtGivesOne)
{
    // Row 0 of zoom level 1 is one image, row 1 another: which one the north-west tile
    // shows tells the order the rows were read in.
    const std::string a = tiledata("osm_0_0_0.png"), b = tiledata("osm_5_5_12.png");
    struct Case {
        const char *scheme;  // the metadata value, nullptr: none
        const char *said;    // the views.txt line, "" none
        bool north;          // rows read from the north: row 0 is the north-west tile
        const char *err;     // what standard error gets past the file's path
    } cases[] = {
        {nullptr, "", false, ""},
        {"tms", "", false, ""},
        {"xyz", "", true, ""},
        {"XYZ", "", true, ""},
        {"flat", "", false, ": scheme \"flat\" is neither tms nor xyz, read as tms\n"},
        {"xyz", "11 scheme tms", false, ""},
        {nullptr, "11 scheme xyz", true, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scheme ? c.scheme : "none") + " / " + c.said);
        std::string file = "maps/rows" + std::to_string(n++) + ".mbtiles";
        std::string meta = c.scheme ? "INSERT INTO metadata VALUES ('scheme', '" + std::string(c.scheme) + "');" : "";
        writembtiles(file, PLAIN_INDEXED, {{1, 0, 0, &a}, {1, 0, 1, &b}}, meta);
        writefile("views.txt", std::string(c.said) + "\n");
        viewopts_load("views.txt");
        std::string err = local({{VIEW, "mbtiles:" + file}});
        EXPECT_EQ(err, *c.err ? "urls.txt: view 11: maps/" + file.substr(5) + c.err : "");
        memory_clear();
        EXPECT_TRUE(samepixels(gettile({0, 0, 16, VIEW}), decoded(c.north ? a : b).get()));
        EXPECT_TRUE(samepixels(gettile({0, 1, 16, VIEW}), decoded(c.north ? b : a).get()));
    }
    unlink("views.txt");
    viewopts_load("views.txt");
}

TEST_F(LocalTest, AttributionFromMetadataUnlessViewsTxtGivesOne)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    struct Case {
        std::string metadata;
        const char *shown;  // nullptr: none
    } cases[] = {
        {"INSERT INTO metadata VALUES ('attribution', '<a href=\"https://osm.org/copyright\">&copy; "
         "OpenStreetMap</a> contributors');",
         "© OpenStreetMap contributors"},
        {"INSERT INTO metadata VALUES ('attribution', 'GSHHG ' || char(169) || ' The GMT Team');",
         "GSHHG © The GMT Team"},
        {"INSERT INTO metadata VALUES ('attribution', '" + std::string(300, 'a') + "');",
         nullptr},  // cut: checked below
        {"INSERT INTO metadata VALUES ('attribution', '<p></p>');", nullptr},
        {"INSERT INTO metadata VALUES ('attribution', NULL);", nullptr},
        {"INSERT INTO metadata VALUES ('name', 'x');", nullptr},
        {"DROP TABLE metadata;", nullptr},
    };
    viewopts_load("no views.txt");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.metadata);
        std::string file = "maps/attr" + std::to_string(n++) + ".mbtiles";
        writembtiles(file, PLAIN_INDEXED, {{1, 0, 1, &osm}}, c.metadata);
        EXPECT_EQ(local({{VIEW, "mbtiles:" + file}}), "");
        const char *got = view_attribution(VIEW);
        if (c.metadata.find(std::string(300, 'a')) != std::string::npos)
            EXPECT_EQ(std::string(got ? got : ""), std::string(ATTRIBUTION_SIZE - 1, 'a'));
        else if (c.shown)
            EXPECT_STREQ(got, c.shown);
        else
            EXPECT_EQ(got, nullptr);
    }
    // A views.txt line wins over the file's own.
    writembtiles("maps/own.mbtiles", PLAIN_INDEXED, {{1, 0, 1, &osm}},
                 "INSERT INTO metadata VALUES ('attribution', 'from the file');");
    local({{VIEW, "mbtiles:maps/own.mbtiles"}});
    writefile("views.txt", std::to_string(VIEW) + " attribution from views.txt\n");
    viewopts_load("views.txt");
    EXPECT_STREQ(view_attribution(VIEW), "from views.txt");
    viewopts_load("no views.txt");
    EXPECT_STREQ(view_attribution(VIEW), "from the file");
    // A web view has none of its own.
    local({});
    EXPECT_EQ(view_attribution(VIEW), nullptr);
}

TEST_F(LocalTest, UnusableFilesGiveOneLineAndNotAvailableTiles)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    writefile("maps/text.mbtiles", "This is a text file, long enough to hold an SQLite header: "
                                   "it holds none, so it is no database at all.\n");
    writefile("maps/empty.mbtiles", "");
    sql("maps/notiles.mbtiles", "CREATE TABLE metadata (name text, value text);");
    sql("maps/nocolumn.mbtiles", "CREATE TABLE tiles (z integer, x integer, y integer, data blob);");
    writembtiles("maps/svg.mbtiles", PLAIN_INDEXED, {{1, 0, 1, &osm}}, "INSERT INTO metadata VALUES ('format', 'svg');");
    writembtiles("maps/odd.mbtiles", PLAIN_INDEXED, {{1, 0, 1, &osm}},
                 "INSERT INTO metadata VALUES ('format', 'x' || char(27) || '[2J');");
    mkdir("maps/dir.mbtiles", 0755);
    std::string corrupt = readfile(mbtilesdata("mbt_corrupt.mbtiles"));
    ASSERT_FALSE(corrupt.empty());
    writefile("maps/corrupt.mbtiles", corrupt);
    struct Case {
        std::string path;
        std::string problem;
    } cases[] = {
        {"maps/missing.mbtiles", "No such file or directory"},
        {"maps/dir.mbtiles", "not a regular file"},
        {"maps/text.mbtiles", "file is not a database"},
        {"maps/empty.mbtiles", "no tiles table or view"},
        {"maps/notiles.mbtiles", "no tiles table or view"},
        {"maps/nocolumn.mbtiles", "no such column: tile_data"},
        {"maps/svg.mbtiles", "tile format \"svg\" is neither png, jpg, webp nor pbf"},
        {"maps/odd.mbtiles", "tile format \"x?[2J\" is neither png, jpg, webp nor pbf"},
        {"maps/corrupt.mbtiles", "database disk image is malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> before = listdir("maps");
        EXPECT_EQ(local({{VIEW, "mbtiles:" + c.path}}),
                  "urls.txt: view 11: " + c.path + ": " + c.problem + "\n");
        EXPECT_TRUE(local_view(VIEW));
        EXPECT_EQ(viewtitle(VIEW), std::string(viewname(VIEW)));
        EXPECT_EQ(local_maxzoom(VIEW), -1);
        memory_clear();
        EXPECT_TRUE(isna(gettile({0, 0, 16, VIEW})));
        EXPECT_EQ(listdir("maps"), before);
    }
    // Two bad views: a line each, the rest of urls.txt read.
    std::string err = local({{0, "mbtiles:maps/missing.mbtiles"}, {22, "mbtiles:maps/text.mbtiles"}});
    EXPECT_EQ(err, "urls.txt: view 0: maps/missing.mbtiles: No such file or directory\n"
                   "urls.txt: view 22: maps/text.mbtiles: file is not a database\n");
    ASSERT_NE(view_url[21], nullptr);
    EXPECT_EQ(std::string(view_url[21]).find(srv.base()), 0u);
}

// Peak resident memory of this process so far, KiB.
static long peakkib()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Files made to cost a reader without end: an endless recursive view, a view of 30
// million rows, a tile of 150 MB, a name of 100 MB. Each costs its view at most a
// bounded number of steps and a bounded amount of memory, and the map goes on.
TEST_F(LocalTest, HostileFilesCostBoundedStepsAndMemory)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    const std::string meta = "CREATE TABLE metadata (name text, value text);";
    auto view = [&](const std::string &rows) {
        return meta + "CREATE VIEW tiles AS WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r" + rows +
               ") SELECT 1 AS zoom_level, 0 AS tile_column, n AS tile_row, zeroblob(10) AS tile_data FROM r;";
    };
    sql("maps/endless.mbtiles", view(""));
    sql("maps/rows.mbtiles", view(" WHERE n < 30000000"));
    writembtiles("maps/blob.mbtiles", PLAIN_INDEXED, {{1, 1, 1, &osm}});
    sql("maps/blob.mbtiles", "INSERT INTO tiles VALUES (1, 0, 1, zeroblob(150000000));");
    writembtiles("maps/name.mbtiles", PLAIN_INDEXED, {{1, 0, 1, &osm}},
                 "INSERT INTO metadata VALUES ('name', printf('%.*c', 100000000, 'x'));");
    const std::string overrun = ": a query took more than 10 million steps, file closed\n";
    struct Case {
        const char *path;
        std::string err;  // standard error, from start-up to the first tile
        bool tile;         // the first tile is the file's own (osm)
    } cases[] = {
        {"maps/endless.mbtiles", "urls.txt: view 11: maps/endless.mbtiles" + overrun, false},
        {"maps/rows.mbtiles", "urls.txt: view 11: maps/rows.mbtiles" + overrun, false},
        {"maps/blob.mbtiles", "", false},
        {"maps/name.mbtiles", "", true},
    };
    Watchdog watchdog(60);  // an endless query fails the test instead of holding it up
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        long before = peakkib();
        std::string err = local({{VIEW, std::string("mbtiles:") + c.path}});
        testing::internal::CaptureStderr();
        int deepest = local_maxzoom(VIEW);
        memory_clear();
        SDL_Surface *t = gettile({0, 0, 16, VIEW});
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(deepest, c.err.empty() ? 1 : -1);
        if (c.tile)
            EXPECT_TRUE(samepixels(t, decoded(osm).get()));
        else
            EXPECT_TRUE(isna(t));
        EXPECT_STREQ(viewtitle(VIEW), viewname(VIEW));
        EXPECT_LT(peakkib() - before, 32 * 1024) << "KiB more at the peak";
        // The tile beside the huge one is read as any other.
        if (std::string(c.path) == "maps/blob.mbtiles") {
            EXPECT_TRUE(samepixels(gettile({1, 0, 16, VIEW}), decoded(osm).get()));
        }
    }
}

// A file rewritten in place (same inode, the same tiles stored in another order) is
// read as it is now: every tile drawn afterwards is the one the file now holds there.
TEST_F(LocalTest, FileRewrittenInPlaceIsReadAsItIsNow)
{
    std::vector<std::string> colours;
    for (int i = 0; i < 16; i++)
        colours.push_back(pngsolid(256, 256, (uint8_t)(16 * i), (uint8_t)(255 - 16 * i), (uint8_t)(i % 2 ? 200 : 40)));
    std::vector<Row> rows, reversed;
    for (int i = 0; i < 16; i++)
        rows.push_back({2, i % 4, i / 4, &colours[(size_t)i]});
    reversed.assign(rows.rbegin(), rows.rend());
    writembtiles("maps/a.mbtiles", PLAIN_INDEXED, rows);
    writembtiles("maps/b.mbtiles", PLAIN_INDEXED, reversed,
                 "INSERT INTO metadata VALUES ('name', 'Second');");
    std::string second = readfile("maps/b.mbtiles");
    EXPECT_EQ(local({{VIEW, "mbtiles:maps/a.mbtiles"}}), "");
    // zoom_level 2 is z 15; MBTiles counts rows from the south.
    auto colour = [](int i) {
        return as565(((uint32_t)(16 * i) << 16) | ((uint32_t)(255 - 16 * i) << 8) | (uint32_t)(i % 2 ? 200 : 40));
    };
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass ? "after the rewrite" : "before");
        memory_clear();
        for (int i = 0; i < 16; i++) {
            SDL_Surface *t = gettile({i % 4, 3 - i / 4, 15, VIEW});
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(as565(pixel(t, 128, 128)), colour(i)) << "tile " << i;
        }
        EXPECT_STREQ(viewtitle(VIEW), pass ? "Second" : viewname(VIEW));
        if (pass == 0) {
            struct stat st0, st1;
            ASSERT_EQ(stat("maps/a.mbtiles", &st0), 0);
            writefile("maps/a.mbtiles", second);
            ASSERT_EQ(stat("maps/a.mbtiles", &st1), 0);
            ASSERT_EQ(st0.st_ino, st1.st_ino);
        }
    }
}

// Damaged copies of a good file: cut at several lengths, pages overwritten. Whatever
// the damage, start-up goes on and each tile is either right or not available.
TEST_F(LocalTest, DamagedFilesNeverCrash)
{
    const std::string src = mbtilesdata("mbt_plain_2.mbtiles");
    const std::string good = readfile(src);
    ASSERT_GT(good.size(), 100000u);
    const size_t page = 1024;  // the page size of that file (header bytes 16-17)
    ASSERT_EQ(((unsigned char)good[16] << 8 | (unsigned char)good[17]), (int)page);

    // The right answers, from the undamaged file.
    EXPECT_EQ(local({{VIEW, "mbtiles:" + src}}), "");
    std::vector<std::string> right;
    for (int zoom = 0; zoom <= 3; zoom++)
        for (int c = 0; c < (1 << zoom); c++)
            for (int r = 0; r < (1 << zoom); r++) {
                const unsigned char *b = nullptr;
                int n = local_read({c, r, 17 - zoom, VIEW}, &b);
                right.push_back(n > 0 ? std::string((const char *)b, (size_t)n) : "");
            }

    std::vector<std::pair<std::string, std::string>> damaged;
    for (size_t cut : {size_t(0), size_t(50), size_t(100), page, 3 * page, good.size() / 3, good.size() / 2,
                       good.size() - page, good.size() - 1})
        damaged.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    srand(12);
    std::string garbage(page, '\0');
    for (char &ch : garbage)
        ch = (char)rand();
    for (size_t p : {size_t(0), size_t(1), size_t(2), size_t(5), good.size() / page / 2, good.size() / page - 1}) {
        std::string d = good;
        d.replace(p * page, page, garbage);
        damaged.push_back({"page " + std::to_string(p) + " overwritten", d});
        std::string zeros = good;
        zeros.replace(p * page, page, std::string(page, '\0'));
        damaged.push_back({"page " + std::to_string(p) + " zeroed", zeros});
    }
    // Every fourth byte of the second half flipped.
    std::string flipped = good;
    for (size_t i = good.size() / 2; i < good.size(); i += 4)
        flipped[i] = (char)~flipped[i];
    damaged.push_back({"second half flipped", flipped});

    int n = 0;
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.first);
        std::string file = "maps/damaged" + std::to_string(n++) + ".mbtiles";
        writefile(file, d.second);
        std::string err = local({{VIEW, "mbtiles:" + file}});
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
        if (!err.empty()) {
            EXPECT_EQ(err.rfind("urls.txt: view 11: " + file + ": ", 0), 0u) << err;
        }
        memory_clear();
        size_t i = 0;
        for (int zoom = 0; zoom <= 3; zoom++)
            for (int c = 0; c < (1 << zoom); c++)
                for (int r = 0; r < (1 << zoom); r++, i++) {
                    SDL_Surface *t = gettile({c, r, 17 - zoom, VIEW});
                    ASSERT_NE(t, nullptr);
                    if (!isna(t) && !right[i].empty()) {
                        EXPECT_TRUE(samepixels(t, decoded(right[i]).get())) << zoom << " " << c << " " << r;
                    }
                }
        local_maxzoom(VIEW);
        EXPECT_EQ(readfile(file), d.second);
    }
    EXPECT_EQ(listdir("maps").size(), damaged.size());
}

// Real files of other projects: node-mbtiles' deduplicated layout without a format, and
// one with tiles missing and a long name.
TEST_F(LocalTest, RealFilesFromOtherWriters)
{
    const std::string plain = mbtilesdata("mbt_plain_2.mbtiles");
    const std::string empty = mbtilesdata("mbt_some-empty-tiles.mbtiles");
    EXPECT_EQ(local({{VIEW, "mbtiles:" + plain}, {12, "mbtiles:" + empty}}), "");
    EXPECT_STREQ(viewtitle(VIEW), "plain_2");
    EXPECT_STREQ(viewtitle(12), "US Debt Held By Foreign Nations");
    EXPECT_EQ(local_maxzoom(VIEW), 4);
    EXPECT_EQ(local_maxzoom(12), 2);

    // Every tile of each file, as its own query finds it, at the key MBTiles' rows give.
    for (auto [v, path] : {std::pair<int, std::string>{VIEW, plain}, {12, empty}}) {
        SCOPED_TRACE(path);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db,
                                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles "
                                         "WHERE zoom_level <= 2", -1, &st, nullptr), SQLITE_OK);
        int rows = 0, present[3][4][4] = {};
        while (sqlite3_step(st) == SQLITE_ROW) {
            int zoom = sqlite3_column_int(st, 0), c = sqlite3_column_int(st, 1), r = sqlite3_column_int(st, 2);
            std::string bytes((const char *)sqlite3_column_blob(st, 3), (size_t)sqlite3_column_bytes(st, 3));
            int y = (1 << zoom) - 1 - r;
            present[zoom][c][y] = 1;
            memory_clear();
            EXPECT_TRUE(drawsame(gettile({c, y, 17 - zoom, v}), decoded(bytes).get())) << zoom << c << r;
            rows++;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        EXPECT_GT(rows, 4);
        for (int zoom = 1; zoom <= 2; zoom++)
            for (int c = 0; c < (1 << zoom); c++)
                for (int y = 0; y < (1 << zoom); y++)
                    if (!present[zoom][c][y]) {
                        EXPECT_TRUE(isna(gettile({c, y, 17 - zoom, v})));
                    }
    }
    EXPECT_TRUE(srv.requests().empty());
}

// ---- files written by GDAL -------------------------------------------------------------
// A 512 x 512 GeoTIFF of the whole web-Mercator world in four colours, north-west red,
// north-east green, south-west blue, south-east yellow.
static const uint32_t QUADRANT[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};  // [south][east]

// With noise, each channel has its low three bits flipped at random, so that its PNG
// tiles hardly compress.
static void worldtiff(const std::string &dir, int side = 512, bool noise = false)
{
    std::string ppm = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    uint32_t seed = 1;
    auto flip = [&]() { return noise ? (char)((seed = seed * 1103515245 + 12345) >> 16 & 7) : 0; };
    for (int py = 0; py < side; py++)
        for (int px = 0; px < side; px++) {
            uint32_t c = QUADRANT[py >= side / 2][px >= side / 2];
            ppm += (char)(c >> 16) ^ flip(), ppm += (char)(c >> 8) ^ flip(), ppm += (char)c ^ flip();
        }
    writefile(dir + "/world.ppm", ppm);
    sh("gdal_translate -q -of GTiff -a_srs EPSG:3857 -a_ullr -20037508.342789 20037508.342789 "
       "20037508.342789 -20037508.342789 " + quoted(dir + "/world.ppm") + " " + quoted(dir + "/world.tif"));
}

// 1 when the colour is within tol of want in each channel (JPEG moves colours a little).
static bool near(uint32_t got, uint32_t want, int tol)
{
    for (int sh = 0; sh <= 16; sh += 8)
        if (abs((int)((got >> sh) & 0xFF) - (int)((want >> sh) & 0xFF)) > tol)
            return false;
    return true;
}

// The colours of the four quadrants as the view shows them, at zoom levels 1 and 0.
static void expectquadrants(int v, int tol)
{
    for (int north = 0; north < 2; north++)
        for (int west = 0; west < 2; west++) {
            uint32_t want = QUADRANT[north][west];
            SDL_Surface *t = gettile({west, north, 16, v});
            ASSERT_FALSE(isna(t)) << west << north;
            EXPECT_TRUE(near(pixel(t, 128, 128), want, tol)) << std::hex << pixel(t, 128, 128);
            SDL_Surface *world = gettile({0, 0, 17, v});
            ASSERT_FALSE(isna(world));
            uint32_t got = pixel(world, 64 + 128 * west, 64 + 128 * north);
            EXPECT_TRUE(near(got, want, tol)) << std::hex << got;
        }
}

TEST_F(LocalTest, FilesWrittenByGdal)
{
    worldtiff(dir.path);
    sh("gdal_translate -q -of MBTILES " + quoted(dir.path + "/world.tif") + " maps/png.mbtiles");
    sh("gdaladdo -q -r nearest maps/png.mbtiles 2");
    sh("gdal_translate -q -of MBTILES -co TILE_FORMAT=JPEG -co NAME=Quadrants " +
       quoted(dir.path + "/world.tif") + " maps/jpg.mbtiles");
    sh("gdaladdo -q -r nearest maps/jpg.mbtiles 2");
    std::vector<std::string> before = listdir("maps");

    EXPECT_EQ(local({{VIEW, "mbtiles:maps/png.mbtiles"}, {12, "mbtiles:maps/jpg.mbtiles"}}), "");
    EXPECT_STREQ(viewtitle(12), "Quadrants");
    EXPECT_EQ(local_maxzoom(VIEW), 1);
    memory_clear();
    {
        SCOPED_TRACE("png");
        expectquadrants(VIEW, 8);
    }
    {
        SCOPED_TRACE("jpg");
        expectquadrants(12, 24);
    }
    // Past the file's deepest zoom a tile is its ancestor's part scaled up.
    EXPECT_TRUE(near(pixel(gettile({0, 0, 15, VIEW}), 128, 128), QUADRANT[0][0], 8));
    EXPECT_TRUE(near(pixel(gettile({3, 3, 15, VIEW}), 128, 128), QUADRANT[1][1], 8));
    EXPECT_EQ(listdir("maps"), before);
    EXPECT_TRUE(listdir("cache").empty());
}

TEST_F(LocalTest, TilesOf512PixelsWrittenByGdalAreFittedToTheGrid)
{
    // 512-pixel tiles of a noisy world: PNGs of about 350 KB each, JPEGs, and their
    // zoom 0 made by GDAL's own averaging; a folder of them by gdal2tiles too.
    worldtiff(dir.path, 1024, true);
    sh("gdal_translate -q -of MBTILES -co BLOCKSIZE=512 " + quoted(dir.path + "/world.tif") + " maps/png.mbtiles");
    sh("gdaladdo -q -r average maps/png.mbtiles 2");
    sh("gdal_translate -q -of MBTILES -co BLOCKSIZE=512 -co TILE_FORMAT=JPEG " + quoted(dir.path + "/world.tif") +
       " maps/jpg.mbtiles");
    sh("gdaladdo -q -r average maps/jpg.mbtiles 2");
    sh("gdal2tiles.py -q --xyz --tilesize=512 -z 0-1 -r average " + quoted(dir.path + "/world.tif") + " maps/xyz");
    ASSERT_GT(readfile("maps/xyz/1/1/1.png").size(), 204800u);
    EXPECT_EQ(local({{VIEW, "mbtiles:maps/png.mbtiles"}, {12, "mbtiles:maps/jpg.mbtiles"},
                     {20, "file:maps/xyz/%d/%d/%d.png"}}), "");
    memory_clear();
    for (int v : {VIEW, 12, 20}) {
        SCOPED_TRACE(v);
        expectquadrants(v, v == 12 ? 24 : 8);
        SDL_Surface *t = gettile({1, 1, 16, v});
        EXPECT_EQ(t->w, 256);
        EXPECT_EQ(t->h, 256);
    }
}

TEST_F(LocalTest, WebpTilesWrittenByGdal2tilesInFoldersMbtilesAndPmtiles)
{
    // Lossy and lossless WebP with gdal2tiles' alpha band, 256 and 512 pixels; the lossy
    // 256-pixel ones copied into an MBTiles file whose format says webp, and from there
    // into a PMTiles archive.
    worldtiff(dir.path);
    std::string tif = quoted(dir.path + "/world.tif");
    sh("gdal2tiles.py -q --xyz --tiledriver=WEBP -z 0-1 -r near " + tif + " maps/lossy");
    sh("gdal2tiles.py -q --xyz --tiledriver=WEBP --webp-lossless -z 0-1 -r near " + tif + " maps/lossless");
    sh("gdal2tiles.py -q --xyz --tiledriver=WEBP --tilesize=512 -z 0 -r near " + tif + " maps/big");
    ASSERT_EQ(readfile("maps/lossless/1/0/0.webp").substr(12, 4), "VP8L");
    std::vector<std::string> bytes;
    for (int z = 0; z <= 1; z++)
        for (int c = 0; c < (1 << z); c++)
            for (int r = 0; r < (1 << z); r++)
                bytes.push_back(readfile("maps/lossy/" + std::to_string(z) + "/" + std::to_string(c) + "/" +
                                         std::to_string(r) + ".webp"));
    std::vector<Row> rows;
    size_t i = 0;
    for (int z = 0; z <= 1; z++)
        for (int c = 0; c < (1 << z); c++)
            for (int r = 0; r < (1 << z); r++)
                rows.push_back({z, c, (1 << z) - 1 - r, &bytes[i++]});
    writembtiles("maps/webp.mbtiles", PLAIN_INDEXED, rows, "INSERT INTO metadata VALUES ('format', 'webp');");
    sh("python3 " + quoted(sourcedir() + "/scripts/mkpmtiles.py") + " maps/webp.mbtiles maps/webp.pmtiles");
    EXPECT_EQ(local({{VIEW, "file:maps/lossy/%d/%d/%d.webp"}, {12, "file:maps/lossless/%d/%d/%d.webp"},
                     {20, "mbtiles:maps/webp.mbtiles"}, {21, "pmtiles:maps/webp.pmtiles"}}), "");
    memory_clear();
    for (int v : {VIEW, 12, 20, 21}) {
        SCOPED_TRACE(v);
        expectquadrants(v, v == 12 ? 0 : 24);
    }
    // The 512-pixel world tile, shrunk: its quadrants where the four tiles of zoom 1 are.
    local({{VIEW, "file:maps/big/%d/%d/%d.webp"}});
    memory_clear();
    SDL_Surface *world = gettile({0, 0, 17, VIEW});
    ASSERT_FALSE(isna(world));
    EXPECT_EQ(world->w, 256);
    for (int north = 0; north < 2; north++)
        for (int west = 0; west < 2; west++)
            EXPECT_TRUE(near(pixel(world, 64 + 128 * west, 64 + 128 * north), QUADRANT[north][west], 24));
}

// ---- tile folders ------------------------------------------------------------------------

TEST_F(LocalTest, FoldersWrittenByGdal2tiles)
{
    worldtiff(dir.path);
    // The XYZ layout in a z/x/y view; the TMS layout (rows from the south, with its
    // tilemapresource.xml) in a z/x/y view too, and in view 14, which passes its row
    // counted from the south anyway; the XYZ layout in view 15 said to be so in views.txt.
    sh("gdal2tiles.py -q --xyz -z 0-1 -r near " + quoted(dir.path + "/world.tif") + " maps/xyz");
    sh("gdal2tiles.py -q -z 0-1 -r near " + quoted(dir.path + "/world.tif") + " maps/tms");
    ASSERT_TRUE(exists("maps/xyz/1/0/0.png"));
    ASSERT_FALSE(exists("maps/xyz/tilemapresource.xml"));
    ASSERT_TRUE(exists("maps/tms/tilemapresource.xml"));
    writefile("views.txt", "15 scheme xyz\n");
    viewopts_load("views.txt");
    EXPECT_EQ(local({{VIEW, "file:maps/xyz/%d/%d/%d.png"}, {12, "file:maps/tms/%d/%d/%d.png"},
                     {14, "file:maps/tms/%d/%d/%d.png"}, {15, "file:maps/xyz/%d/%d/%d.png"}}), "");
    EXPECT_STREQ(viewtitle(VIEW), viewname(VIEW));
    EXPECT_EQ(local_maxzoom(VIEW), -1);
    memory_clear();
    for (int v : {VIEW, 12, 14, 15}) {
        SCOPED_TRACE(v);
        expectquadrants(v, 8);
    }
    unlink("views.txt");
    viewopts_load("views.txt");
    EXPECT_TRUE(isna(gettile({0, 0, 15, VIEW})));
    EXPECT_TRUE(listdir("cache").empty());
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(LocalTest, FolderPatternsAreCheckedAsTemplates)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    mkdir("maps/t", 0755);
    writefile("maps/t/0-5-6-16.png", osm);
    writefile("maps/t/0-5-7-16.png", "junk");
    writefile("maps/t/0-5-8-16.png", "");
    writefile("maps/t/0-5-9-16.png", osm + std::string(RESPONSE_SIZE, 'x'));
    mkdir("maps/t/0-5-10-16.png", 0755);
    ASSERT_EQ(mkfifo("maps/t/0-5-11-16.png", 0644), 0);  // no writer: opening it would block
    // View 0 passes a server digit: a folder has no servers, it is 0 and never advances.
    EXPECT_EQ(local({{0, "file:maps/t/%d-%d-%d-%d.png"}}), "");
    int count = server_count;
    memory_clear();
    EXPECT_TRUE(samepixels(gettile({5, 6, 16, 0}), decoded(osm).get()));
    for (int y : {7, 8, 9, 10, 11})
        EXPECT_TRUE(isna(gettile({5, y, 16, 0}))) << y;
    EXPECT_EQ(server_count, count);

    // The checks and messages of a web template, and a refused urls.txt.
    writefile("urls.txt", urlswith(srv.base(), {{VIEW, "file:maps/%s/%d/%d.png"}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(readurls("urls.txt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "urls.txt: view 11: string conversion where the view passes an integer\n");
    writefile("urls.txt", urlswith(srv.base(), {{4, "file:maps/%d.png"}}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(readurls("urls.txt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "urls.txt: view 4: integer conversion where the view passes a string\n");
    // A file:// URL is a tile folder too, read here and never by the transfer library,
    // which would wait forever on a FIFO or an endless device there.
    EXPECT_EQ(local({{VIEW, "file://" + dir.path + "/maps/%d/%d/%d.png"}}), "");
    EXPECT_TRUE(local_view(VIEW));
    mkdir("maps/17", 0755);
    mkdir("maps/17/0", 0755);
    writefile("maps/17/0/0.png", osm);
    EXPECT_TRUE(samepixels(gettile({0, 0, 0, VIEW}), decoded(osm).get()));
    for (const char *endless : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(endless);
        unlink("maps/17/0/1.png");
        memory_clear();
        ASSERT_EQ(symlink(endless, "maps/17/0/1.png"), 0);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(isna(gettile({0, 1, 0, VIEW})));  // at once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), dir.path + "/maps/17/0/1.png: not a regular file, not read\n");
    }
    // A quadkey view takes its string.
    mkdir("maps/q", 0755);
    writefile("maps/q/1.png", osm);
    EXPECT_EQ(local({{4, "file:maps/q/%s.png"}}), "");
    EXPECT_TRUE(samepixels(gettile({1, 0, 16, 4}), decoded(osm).get()));
}

// ---- the local views among the others ------------------------------------------------

TEST_F(LocalTest, FrameDownloadsSkipLocalViewsAndTheDiskIsNotAsked)
{
    const std::string osm = tiledata("osm_0_0_0.png");
    writembtiles("maps/a.mbtiles", PLAIN_INDEXED, {{7, 3, 127 - 4, &osm}});
    // The disk cache holds a tile of view 11 from when it was a web view: it is not shown.
    local({});
    config.cache_size = 16;
    diskindex_load();
    memory_clear();
    SDL_Surface *web = gettile({3, 4, 10, VIEW});
    ASSERT_FALSE(isna(web));
    ASSERT_EQ(disk_next, 1);
    ASSERT_EQ(srv.requests().size(), 1u);
    srv.clearlog();

    EXPECT_EQ(local({{VIEW, "mbtiles:maps/a.mbtiles"}}), "");
    memory_clear();
    // A frame of view 2 over base view 11 now local: only view 2's tiles are downloaded.
    TileKey keys[] = {{3, 4, 10, VIEW}, {3, 4, 10, 2}, {4, 4, 10, VIEW}, {4, 4, 10, 2}};
    int misses = fetch_misses;
    prefetch(keys, 4);
    for (const TileKey &k : keys)
        gettile(k);
    fetch_clear();
    EXPECT_EQ(fetch_misses, misses);
    std::vector<std::string> got = paths(srv);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {tilepath(3, 4, 10, 2, 1), tilepath(4, 4, 10, 2, 2)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    memory_clear();
    EXPECT_TRUE(samepixels(gettile({3, 4, 10, VIEW}), decoded(osm).get()));
    EXPECT_TRUE(isna(gettile({4, 4, 10, VIEW})));
    EXPECT_EQ(disk_next, 3);  // the two downloads of view 2 only

    // loadweb itself never fetches a local view's word.
    SDL_RWops *rw = loadweb({3, 4, 10, VIEW});
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(SDL_RWtell(rw), 0);
    EXPECT_EQ(fetch_response[0], 0);
    SDL_RWclose(rw);
}

// The real program: an unusable file costs its view a line at start, and the first frame
// (view 4, now that file's) asks the server for nothing.
TEST_F(LocalTest, TheProgramRunsOnPastUnusableFiles)
{
    writefile("maps/text.mbtiles", std::string(4096, 'x'));
    writefile("urls.txt", urlswith(srv.base(), {{4, "mbtiles:maps/missing.mbtiles"},
                                                {11, "mbtiles:maps/text.mbtiles"}}));
    Child c = runorvista(dir.path, 1500);
    EXPECT_FALSE(c.timedout);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
    EXPECT_EQ(c.err, "urls.txt: view 4: maps/missing.mbtiles: No such file or directory\n"
                     "urls.txt: view 11: maps/text.mbtiles: file is not a database\n");
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_EQ(listdir("maps"), std::vector<std::string>{"text.mbtiles"});
}
