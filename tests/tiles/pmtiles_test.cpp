// Tests of PMTiles archives as view sources: real vector archives (root only, and with
// leaf directories) read tile for tile as their MBTiles twin holds them, raster archives
// made by scripts/mkpmtiles.py drawn as their MBTiles file is, the reads an archive
// costs, the directory cache's budget, and damaged archives.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/screen.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/fixture.h"
#include "tiles/key.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/pmtiles.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

namespace {

const int VIEW = 11;  // the slot of the archive

std::string data(const std::string &name) { return readfile(sourcedir() + "/tests/data/" + name); }

// The tiles of an MBTiles file as (z, x, y counted from the north) -> bytes.
using Tiles = std::map<std::tuple<int, int, int>, std::string>;
Tiles mbtiles(const std::string &path)
{
    Tiles out;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        int z = sqlite3_column_int(st, 0), x = sqlite3_column_int(st, 1), row = sqlite3_column_int(st, 2);
        const char *b = (const char *)sqlite3_column_blob(st, 3);
        out[{z, x, (1 << z) - 1 - row}] = std::string(b, (size_t)sqlite3_column_bytes(st, 3));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::string gunzip(const std::string &in)
{
    std::string out(4 << 20, '\0');
    z_stream z = {};
    inflateInit2(&z, 15 + 32);
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "(not gzip)";
}

std::string readtile(int v, int z, int x, int y)
{
    const unsigned char *b = nullptr;
    int n = pmtiles_read(v, z, x, y, &b);
    return n < 0 ? "(none)" : std::string((const char *)b, (size_t)n);
}

// Runs scripts/mkpmtiles.py; fails the test when it does not exit with 0.
void mkpmtiles(const std::string &in, const std::string &out, const std::string &options = "")
{
    std::string cmd = "python3 '" + sourcedir() + "/scripts/mkpmtiles.py' " + in + " " + out + " " + options;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

struct PmtilesTest : LocalTest {
};

}  // namespace

TEST_F(PmtilesTest, RealVectorArchivesHoldTheTilesOfTheirMbtilesTwin)
{
    writefile("omt.pmtiles", data("pmtiles/monaco_omt.pmtiles"));
    writefile("leaves.pmtiles", data("pmtiles/monaco_omt_leaves.pmtiles"));
    const Tiles want = mbtiles(sourcedir() + "/tests/data/mbtiles/monaco_omt.mbtiles");
    ASSERT_EQ(want.size(), 23u);
    EXPECT_EQ(local({{VIEW, "pmtiles:omt.pmtiles"}, {12, "pmtiles:leaves.pmtiles"}}), "");
    for (int v : {VIEW, 12}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(viewkind(v), VIEW_PMTILES);
        EXPECT_TRUE(local_view(v));
        EXPECT_EQ(pmtiles_type(v), PMTILES_MVT);
        EXPECT_EQ(local_maxzoom(v), 14);
        for (const auto &t : want) {
            auto [z, x, y] = t.first;
            EXPECT_EQ(readtile(v, z, x, y), gunzip(t.second)) << z << "/" << x << "/" << y;
        }
        // Tiles the archive lacks: beside one it has, past its zooms, off the world.
        EXPECT_EQ(readtile(v, 14, 0, 0), "(none)");
        EXPECT_EQ(readtile(v, 15, 0, 0), "(none)");
        EXPECT_EQ(readtile(v, 2, 4, 0), "(none)");
        EXPECT_EQ(readtile(v, 2, 0, -1), "(none)");
        EXPECT_TRUE(local_vector(v));
    }
    EXPECT_STREQ(viewtitle(VIEW), "Tilemaker to OpenMapTiles schema");
    EXPECT_STREQ(view_attribution(VIEW), "© OpenMapTiles (CC-BY 4.0 schema) © OpenStreetMap contributors (ODbL)");
}

TEST_F(PmtilesTest, OpeningTakesTwoReadsAndAKeptLeafOneReadATile)
{
    writefile("leaves.pmtiles", data("pmtiles/monaco_omt_leaves.pmtiles"));
    long before = pmtiles_reads();
    local({{VIEW, "pmtiles:leaves.pmtiles"}});
    EXPECT_LE(pmtiles_reads() - before, 2);
    // The first tile of a leaf reads the leaf and the tile; its neighbours in the same
    // leaf, and the tile again, one read each.
    before = pmtiles_reads();
    EXPECT_NE(readtile(VIEW, 14, 8529, 5974), "(none)");
    EXPECT_EQ(pmtiles_reads() - before, 2);
    for (int i = 0; i < 3; i++) {
        before = pmtiles_reads();
        EXPECT_NE(readtile(VIEW, 14, 8529, 5974), "(none)");
        EXPECT_EQ(pmtiles_reads() - before, 1);
    }
    EXPECT_GT(pmtiles_cached(), 0);
    EXPECT_LE(pmtiles_cached(), PMTILES_CACHE_BYTES);
}

TEST_F(PmtilesTest, RasterArchivesDrawAsTheirMbtilesFile)
{
    // The same PNG tiles from the MBTiles file and from the archives the project's
    // converter made of it, with and without leaf directories.
    writefile("plain.mbtiles", data("mbtiles/mbt_plain_2.mbtiles"));
    writefile("plain.pmtiles", data("pmtiles/plain_2.pmtiles"));
    writefile("leaves.pmtiles", data("pmtiles/plain_2_leaves.pmtiles"));
    EXPECT_EQ(local({{VIEW, "mbtiles:plain.mbtiles"}, {12, "pmtiles:plain.pmtiles"}, {20, "pmtiles:leaves.pmtiles"}}),
              "");
    EXPECT_STREQ(viewtitle(12), "plain_2");
    EXPECT_EQ(local_maxzoom(12), 4);
    EXPECT_EQ(local_maxzoom(20), 4);
    memory_clear();
    const int keys[][3] = {{0, 0, 17}, {1, 0, 16}, {3, 5, 14}, {15, 3, 13}, {0, 15, 13}, {31, 7, 12}};
    for (const auto &k : keys)
        for (int v : {12, 20}) {
            SCOPED_TRACE(std::to_string(k[0]) + "/" + std::to_string(k[1]) + "/" + std::to_string(k[2]) + " view " +
                         std::to_string(v));
            SDL_Surface *want = gettile({k[0], k[1], k[2], VIEW});
            SDL_Surface *got = gettile({k[0], k[1], k[2], v});
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->w, want->w);
            bool same = true;
            for (int p = 0; p < 256 && same; p += 7)
                same = pixel(got, p, (p * 3) % 256) == pixel(want, p, (p * 3) % 256);
            EXPECT_TRUE(same);
        }
}

TEST_F(PmtilesTest, DirectoriesStayWithinTheCacheBudget)
{
    // All 65,536 tiles of zoom 8, each of its own bytes, in leaves of 10,000 entries
    // (240,000 bytes kept each; the last of 5,536): two leaves fit beside the root, a
    // third puts out the one used longest ago. Along the tile ids' curve (0, 0) comes first, (255, 0) last
    // and (0, 255) in the second quarter: three leaves.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open("many.mbtiles", &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE metadata (name text, value text);"
                 "INSERT INTO metadata VALUES ('scheme', 'xyz');"
                 "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 65535)"
                 " INSERT INTO tiles SELECT 8, i % 256, i / 256, CAST(printf('t%05d', i) AS BLOB) FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    mkpmtiles("many.mbtiles", "many.pmtiles", "--leaf 10000");
    mkpmtiles("many.mbtiles", "hugeleaf.pmtiles", "--leaf 70000");
    mkpmtiles("many.mbtiles", "hugeroot.pmtiles");
    local({{VIEW, "pmtiles:many.pmtiles"}});
    struct Step {
        int x, y;
        const char *bytes;
        long reads;  // the leaf and the tile, or the tile alone
    } steps[] = {
        {0, 0, "t00000", 2}, {0, 255, "t65280", 2}, {0, 255, "t65280", 1}, {255, 0, "t00255", 2},
        {0, 255, "t65280", 1},  // kept: used after (0, 0)
        {0, 0, "t00000", 2},    // put out by (255, 0)'s leaf, which goes now
        {255, 0, "t00255", 2},
        {0, 0, "t00000", 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
        long before = pmtiles_reads();
        EXPECT_EQ(readtile(VIEW, 8, s.x, s.y), s.bytes);
        EXPECT_EQ(pmtiles_reads() - before, s.reads);
        EXPECT_LE(pmtiles_cached(), PMTILES_CACHE_BYTES);
    }
    // A leaf larger than the whole cache is refused with one line, its tiles none; a root
    // that large refuses the archive.
    EXPECT_EQ(local({{VIEW, "pmtiles:hugeleaf.pmtiles"}, {12, "pmtiles:hugeroot.pmtiles"}}),
              "urls.txt: view 12: hugeroot.pmtiles: root: a directory larger than the cache\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readtile(VIEW, 8, 0, 0), "(none)");
    EXPECT_EQ(readtile(VIEW, 8, 1, 0), "(none)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "urls.txt: view 11: hugeleaf.pmtiles: damaged: a directory larger than the cache\n");
}

namespace {

// The archive with the 8-byte little-endian field at offset at set to v.
std::string withfield(std::string a, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        a[at + i] = (char)(v >> (8 * i));
    return a;
}

std::string withbyte(std::string a, size_t at, char v)
{
    a[at] = v;
    return a;
}

}  // namespace

TEST_F(PmtilesTest, DamagedArchivesGiveOneLineAndNotAvailableTiles)
{
    const std::string good = data("pmtiles/plain_2.pmtiles"), leaves = data("pmtiles/plain_2_leaves.pmtiles");
    ASSERT_GT(good.size(), 1000u);
    mkdir("dir.pmtiles", 0755);
    struct Case {
        const char *what;
        std::string bytes;    // "" with missing: no file written
        std::string opening;  // the line at opening, past "urls.txt: view 11: a.pmtiles: "
        std::string reading;  // the line at the first tile read, "" none
    } cases[] = {
        {"empty", "", "not a PMTiles v3 archive", ""},
        {"text", "This is no archive, but a text file of some length.\n", "not a PMTiles v3 archive", ""},
        {"version 2", withbyte(good, 7, 2), "not a PMTiles v3 archive", ""},
        {"header only", good.substr(0, 127), "a section past the end of the file", ""},
        {"cut in its tiles", good.substr(0, good.size() / 2), "a section past the end of the file", ""},
        {"tile data past the end", withfield(good, 64, 1ull << 62), "a section past the end of the file", ""},
        {"offset that wraps", withfield(good, 56, ~0ull - 10), "a section past the end of the file", ""},
        {"brotli directories", withbyte(good, 97, 3), "directories compressed as brotli, not read", ""},
        {"zstd tiles", withbyte(good, 98, 4), "tiles compressed as zstd, not read", ""},
        {"zooms out of order", withbyte(good, 100, 5), "zoom levels out of order or past 30", ""},
        {"zoom 31", withbyte(good, 101, 31), "zoom levels out of order or past 30", ""},
        {"root that does not inflate", withbyte(good, 140, '\x55'), "root: a directory that does not inflate", ""},
        {"root of no bytes", withfield(good, 16, 0), "root: a directory of no or too many bytes", ""},
        {"tiles outside the tile data", withfield(good, 64, 1000), "", "damaged: a tile outside the tile data"},
        {"leaves outside their section", withfield(leaves, 48, 10), "",
         "damaged: a leaf directory outside its section"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writefile("a.pmtiles", c.bytes);
        const std::string prefix = "urls.txt: view 11: a.pmtiles: ";
        EXPECT_EQ(local({{VIEW, "pmtiles:a.pmtiles"}}), c.opening.empty() ? "" : prefix + c.opening + "\n");
        memory_clear();
        testing::internal::CaptureStderr();
        SDL_Surface *t[3] = {gettile({0, 0, 17, VIEW}), gettile({1, 0, 16, VIEW}), gettile({3, 5, 14, VIEW})};
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reading.empty() ? "" : prefix + c.reading + "\n");
        for (SDL_Surface *s : t) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->w, media_na->w);
        }
    }
    // Missing, and no regular file.
    EXPECT_EQ(local({{VIEW, "pmtiles:none.pmtiles"}, {12, "pmtiles:dir.pmtiles"}}),
              "urls.txt: view 11: none.pmtiles: No such file or directory\n"
              "urls.txt: view 12: dir.pmtiles: not a regular file\n");
    EXPECT_EQ(local_maxzoom(VIEW), -1);
    EXPECT_EQ(view_attribution(VIEW), nullptr);
    // An archive replaced while it is open is read as it is now.
    writefile("a.pmtiles", good);
    local({{VIEW, "pmtiles:a.pmtiles"}});
    EXPECT_EQ(local_maxzoom(VIEW), 4);
    writefile("b.pmtiles", data("pmtiles/monaco_omt_leaves.pmtiles"));
    ASSERT_EQ(rename("b.pmtiles", "a.pmtiles"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(local_maxzoom(VIEW), 14);
    testing::internal::GetCapturedStderr();
}
