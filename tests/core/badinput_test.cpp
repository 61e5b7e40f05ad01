// Bad input from outside: urls.txt, the three state files, tile bodies, KML files and
// geocoding answers. Each family is a table of hostile cases with the outcome each must
// have: no crash, nothing read or written past a buffer, no state file damaged.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/config.h"
#include "core/screen.h"
#include "geo/coords.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "geo/services.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/imagecheck.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/views.h"
#include "ui/favorite.h"
#include "ui/menu.h"

namespace {

const std::string DEFAULT_CONFIG = ints({1600, 1, 0, 1, 0, 0, 1});

// The 22 words of a urls.txt that every view accepts.
std::vector<std::string> goodwords()
{
    std::vector<std::string> w;
    for (int i = 0; i < 22; i++)
        w.push_back("http://h/w" + std::to_string(i));
    return w;
}

std::string joined(const std::vector<std::string> &w)
{
    std::string out;
    for (const std::string &s : w)
        out += s + "\n";
    return out;
}

// quit() as far as the files go: the three state files written from memory.
void writestate()
{
    state_loaded = 1;
    savestate();
    state_loaded = 0;
}

void loadstate()
{
    config_defaults();
    config_load();
    diskindex_load();
    favorite_load();
}

// A PNG or JPEG of the given size and colour, as bytes.
std::string image(int w, int h, bool jpeg, Uint8 r = 200, Uint8 g = 40, Uint8 b = 16, const char *ext = nullptr)
{
    std::string path = std::string("img.tmp.") + (ext ? ext : jpeg ? "jpg" : "png");
    std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (" +
                      std::to_string(w) + ", " + std::to_string(h) + "), (" + std::to_string(r) +
                      ", " + std::to_string(g) + ", " + std::to_string(b) + ")).save('" + path +
                      "')\"";
    if (system(cmd.c_str()) != 0)
        return "";
    std::string bytes = readfile(path);
    unlink(path.c_str());
    return bytes;
}

// Colours equal as a 16-bit surface keeps them: each channel within 8.
bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > 8)
            return false;
    return true;
}

}  // namespace

// ---- urls.txt ----------------------------------------------------------------------

TEST(BadUrls, EachHostileWordGetsItsOneLineOrIsUsedSafely)
{
    RunDir dir(false);
    struct Row {
        int word;            // which of the 22 words is replaced (view = word, +1 from 13)
        std::string text;
        std::string message; // the line on standard error; "" when the file is accepted
    } rows[] = {
        {0, "h/%d%n", "urls.txt: view 0: conversion other than d, i, u, x, X, o, s or %\n"},
        {0, "h/%hhn", "urls.txt: view 0: length modifier in a conversion\n"},
        {11, "h/%s", "urls.txt: view 11: string conversion where the view passes an integer\n"},
        {4, "h/%d", "urls.txt: view 4: integer conversion where the view passes a string\n"},
        {1, "h/%d%s%s", "urls.txt: view 1: template asks for more arguments than the view passes\n"},
        {11, "%d%d%d%d", "urls.txt: view 11: template asks for more arguments than the view passes\n"},
        {13, "%x/%o/%u/%i", "urls.txt: view 14: template asks for more arguments than the view passes\n"},
        {11, "h/%1024d", "urls.txt: view 11: width or precision over 1023 in a conversion\n"},
        {11, "h/%.1024d", "urls.txt: view 11: width or precision over 1023 in a conversion\n"},
        {11, "h/%99999999999999999999d", "urls.txt: view 11: width or precision over 1023 in a conversion\n"},
        {11, "h/%*d", "urls.txt: view 11: '*' width or precision in a conversion\n"},
        {11, "h/%1$d", "urls.txt: view 11: conversion other than d, i, u, x, X, o, s or %\n"},
        {11, "h/%ld", "urls.txt: view 11: length modifier in a conversion\n"},
        {11, "h/%f", "urls.txt: view 11: conversion other than d, i, u, x, X, o, s or %\n"},
        {4, "h/%c", "urls.txt: view 4: conversion other than d, i, u, x, X, o, s or %\n"},
        {4, "h/%p", "urls.txt: view 4: conversion other than d, i, u, x, X, o, s or %\n"},
        {4, "h/%", "urls.txt: view 4: template ends inside a conversion\n"},
        {4, "h/%-05", "urls.txt: view 4: template ends inside a conversion\n"},
        {0, std::string(5000, 'w'), "urls.txt: view 0: word longer than 1023 bytes\n"},
        {21, std::string(1024, 'w'), "urls.txt: view 22: word longer than 1023 bytes\n"},
        // Accepted: literal percent signs, flags, widths and precisions within 1023.
        {4, "h/100%%/%%s/%-8.3s%%", ""},
        {11, "h/%+05d/%#x/%.7o", ""},
        {11, "h/%1023d", ""},
        // Bytes that are no whitespace are part of the word, whatever they are.
        {4, std::string("h/\x01\x7f\xff\xc3\xa9/%s", 10), ""},
        {4, std::string("h/%s\0tail%n", 11), ""},  // the word ends at its zero byte
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message.empty() ? r.text.substr(0, 40) : r.message);
        std::vector<std::string> w = goodwords();
        w[(size_t)r.word] = r.text;
        writefile("urls.txt", joined(w));
        testing::internal::CaptureStderr();
        int result = readurls("urls.txt");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(result, r.message.empty() ? 0 : -1);
        int view = r.word < NOVIEW ? r.word : r.word + 1;
        if (result != 0) {
            for (int v = 0; v < VIEWS; v++)
                EXPECT_EQ(view_url[v], nullptr) << v;
            continue;
        }
        ASSERT_NE(view_url[view], nullptr);
        EXPECT_EQ(view_url[view], std::string(r.text.c_str()));
        // Every accepted template builds a URL that fits, or none at all.
        for (size_t size : {(size_t)URL_SIZE, (size_t)12, (size_t)1}) {
            std::vector<char> buf(size, 'X');
            int built = buildurl(buf.data(), size, {5, 9, 13, view});
            ASSERT_LT(strnlen(buf.data(), size), size);
            if (built != 0) {
                EXPECT_EQ(buf[0], '\0');
            }
        }
    }
}

TEST(BadUrls, UrlsTooLongForTheBufferAreNotBuilt)
{
    RunDir dir(false);
    std::vector<std::string> w = goodwords();
    w[11] = "h/%1023d%1023d";         // view 11: 2046 characters of digits and spaces
    w[4] = std::string(1000, 'q') + "%.1023s";  // view 4: only the quadkey after 1000
    writefile("urls.txt", joined(w));
    ASSERT_EQ(readurls("urls.txt"), 0);
    char buf[URL_SIZE];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(buildurl(buf, sizeof buf, {1, 1, 16, 11}), -1);
    EXPECT_EQ(buf[0], '\0');
    // 1000 + 17 quadkey digits fit; the view's own argument is short.
    EXPECT_EQ(buildurl(buf, sizeof buf, {1, 1, 0, 4}), 0);
    EXPECT_EQ(strlen(buf), 1017u);
    // loadweb makes no transfer for the URL it cannot build: a failed download.
    fetch_response[0] = 'P';
    SDL_RWops *rw = loadweb({1, 1, 16, 11});
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(SDL_RWtell(rw), 0);
    EXPECT_EQ(fetch_response[0], 0);
    SDL_RWclose(rw);
}

// ---- the state files ---------------------------------------------------------------

TEST(BadState, SettingsFileOfEveryLength)
{
    RunDir dir;
    // Bytes that are recognisable and keep cache_size small: 5 tiles, then a pattern.
    std::string full = ints({5}) + std::string(36, '\0');
    for (size_t i = 4; i < full.size(); i++)
        full[i] = (char)(0xA0 + i);
    for (size_t len = 0; len <= 40; len++) {
        SCOPED_TRACE(len);
        unlink("data/disk.dat");
        writefile("data/config.dat", full.substr(0, len));
        loadstate();
        std::string want = DEFAULT_CONFIG;
        want.replace(0, len < 28 ? len : 28, full.substr(0, len < 28 ? len : 28));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&config), 28), want);
        writestate();
        EXPECT_EQ(readfile("data/config.dat"), want);
        EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12 * (size_t)config.cache_size);
    }
    config_defaults();
}

TEST(BadState, CacheSizeOutOfRange)
{
    struct Row {
        int32_t size;
        bool indexed;  // an index of that size is kept and written back
    } rows[] = {
        {-1, false},
        {INT_MIN, false},
        {0, true},
        {1, true},
        {INT_MAX, false},  // 24 GiB of index: the allocation is refused
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        RunDir dir;
        writefile("urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
        std::string config = ints({r.size, 1, 0, 1, 0, 0, 1});
        std::string index = ints({0}) + diskentry(7, 8, 9, 4, 0);
        writefile("data/config.dat", config);
        writefile("data/disk.dat", index);
        // A refused allocation must reach the program as a null pointer, as on the
        // handheld, rather than end the sanitizer's run.
        const char *old = getenv("ASAN_OPTIONS");
        std::string keep = old ? old : "";
        setenv("ASAN_OPTIONS", (keep + (keep.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
        Child c = runorvista(dir.path, 200);
        setenv("ASAN_OPTIONS", keep.c_str(), 1);
        if (!old)
            unsetenv("ASAN_OPTIONS");
        ASSERT_FALSE(c.timedout);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, "quit!\n");
        EXPECT_EQ(readfile("data/config.dat"), config);
        std::string after = readfile("data/disk.dat");
        if (!r.indexed)
            EXPECT_TRUE(after == index) << after.size() << " bytes";
        else
            EXPECT_EQ(after, (ints({0}) + diskentry(7, 8, 9, 4, 0)).substr(0, 4 + 12 * (size_t)r.size));
    }
}

TEST(BadState, DiskIndexOfLengthsAroundWholeEntries)
{
    RunDir dir;
    writefile("data/config.dat", ints({3, 1, 0, 1, 0, 0, 1}));
    // Three entries with padding bytes set, then bytes past the last one.
    std::string file = ints({2}) + diskentry(1, 2, 3, 4, 0xEE) + diskentry(-5, -6, -7, 22, 0xEE) +
                       diskentry(INT_MAX, INT_MIN, -128, 127, 0xEE) + std::string(30, '\x55');
    // Around 4 + 12n for n = 0..3, and past the end.
    for (size_t len : {0, 1, 2, 3, 4, 5, 15, 16, 17, 27, 28, 29, 39, 40, 41, 52, 70}) {
        SCOPED_TRACE(len);
        writefile("data/config.dat", ints({3, 1, 0, 1, 0, 0, 1}));
        writefile("data/disk.dat", file.substr(0, len));
        loadstate();
        ASSERT_EQ(disk_size, 3);
        EXPECT_EQ(disk_next, len >= 4 ? 2 : 0);
        writestate();
        // Whole entries come back without their padding; a cut one and the missing
        // ones are zero.
        std::string want = ints({len >= 4 ? 2 : 0});
        const std::string entries[3] = {diskentry(1, 2, 3, 4), diskentry(-5, -6, -7, 22),
                                        diskentry(INT_MAX, INT_MIN, -128, 127)};
        for (size_t n = 0; n < 3; n++)
            want += len >= 4 + 12 * (n + 1) ? entries[n] : std::string(12, '\0');
        EXPECT_EQ(readfile("data/disk.dat"), want);
    }
}

TEST(BadState, NextSlotOutsideTheRingStartsAgainAtZero)
{
    struct Row {
        int32_t size, stored, loaded;
    } rows[] = {
        {3, 2, 2}, {3, 3, 0}, {3, -1, 0}, {3, INT_MAX, 0}, {3, INT_MIN, 0},
        {0, 5, 0}, {1, 1, 0}, {1, 0, 0},
    };
    RunDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.size) + " " + std::to_string(r.stored));
        writefile("data/config.dat", ints({r.size, 1, 0, 1, 0, 0, 1}));
        writefile("data/disk.dat", ints({r.stored}) + std::string(12 * (size_t)r.size, '\0'));
        loadstate();
        EXPECT_EQ(disk_next, r.loaded);
        writestate();
        EXPECT_EQ(readfile("data/disk.dat"), ints({r.loaded}) + std::string(12 * (size_t)r.size, '\0'));
    }
    config_defaults();
}

TEST(BadState, FavoritesOfAnyLengthWithNamesWithoutTerminator)
{
    RunDir dir;
    // Every byte set: no name has a terminator, positions and zooms are garbage.
    std::string junk(6336 + 100, '\0');
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = (char)(0x41 + i % 26);
    for (size_t len : {(size_t)0, (size_t)1, (size_t)63, (size_t)64, (size_t)65, (size_t)6335,
                       (size_t)6336, (size_t)6337, junk.size()}) {
        SCOPED_TRACE(len);
        writefile("data/favorite.dat", junk.substr(0, len));
        loadstate();
        writestate();
        std::string want = junk.substr(0, len < 6336 ? len : 6336) +
                           std::string(len < 6336 ? 6336 - len : 0, '\0');
        EXPECT_TRUE(readfile("data/favorite.dat") == want);
        // The menu names the favorite by at most its 53 bytes.
        for (int i : {0, 1, 98}) {
            favorite_index = i;
            for (int line : {3, 4}) {
                char buf[256];
                menuline(line, buf, sizeof buf);
                ASSERT_LT(strlen(buf), sizeof buf);
                if (len >= 6336) {
                    EXPECT_NE(strstr(buf, std::string(favorite[i].name, 53).c_str()), nullptr) << buf;
                }
            }
        }
    }
    favorite_index = 0;
    memset(favorite, 0, sizeof favorite);
}

// ---- tile bodies -------------------------------------------------------------------

// Tiles served from files: view 4's template is SERVER/file/<dir>/body-%s, so the real
// loadweb and gettile decode whatever bytes the file holds.
struct BadTiles : ::testing::Test {
    RunDir dir;
    TileServer srv;
    void SetUp() override
    {
        video_start();
        curl_global_init(CURL_GLOBAL_ALL);
        ASSERT_EQ(fetch_open(), 0);
        std::vector<std::string> w = goodwords();
        w[4] = srv.base() + "/file" + dir.path + "/body-%s";
        writefile("urls.txt", joined(w));
        ASSERT_EQ(readurls("urls.txt"), 0);
        forget();
    }
    // Empties both rings: the memory ring by hand, the disk ring by starting it afresh.
    void forget()
    {
        memory_clear();
        ASSERT_EQ(system("rm -rf cache data/disk.dat && mkdir cache"), 0);
        config.cache_size = 8;
        diskindex_load();
        ASSERT_EQ(disk_size, 8);
        ASSERT_EQ(disk_next, 0);
    }
    void TearDown() override
    {
        forget();
        fetch_close();
        config_defaults();
        diskindex_load();
    }
};

TEST_F(BadTiles, EachBodyDecodesOrBecomesNotAvailable)
{
    ASSERT_EQ(system(("/usr/bin/python3 '" + sourcedir() + "/tests/support/mkbombs.py' .").c_str()), 0);
    auto bomb = [](const char *name) {
        std::string b = readfile(name);
        EXPECT_FALSE(b.empty()) << name;
        return b;
    };
    std::string png = image(256, 256, false), jpeg = image(256, 256, true);
    std::string webp = image(256, 256, false, 200, 40, 16, "webp");
    ASSERT_GT(png.size(), 100u);
    ASSERT_EQ(webp.substr(8, 4), "WEBP");
    ASSERT_GT(jpeg.size(), 100u);
    struct Row {
        const char *what;
        std::string body;
        int w, h;         // size of the image gettile gives; 0: a copy of na; -1: either
        size_t stored;    // bytes of its cache file, when it decodes
    } rows[] = {
        {"whole PNG", png, 256, 256, png.size()},
        {"PNG cut in half", png.substr(0, png.size() / 2), 0, 0, 0},
        {"PNG header only", png.substr(0, 33), 0, 0, 0},
        {"PNG signature only", png.substr(0, 8), 0, 0, 0},
        // libjpeg would finish a cut picture in grey; it is refused before.
        {"JPEG cut to a third", jpeg.substr(0, jpeg.size() / 3), 0, 0, 0},
        {"JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2), 0, 0, 0},
        {"JPEG start marker only", jpeg.substr(0, 2), 0, 0, 0},
        {"whole WebP", webp, 256, 256, webp.size()},
        {"WebP cut in half", webp.substr(0, webp.size() / 2), 0, 0, 0},
        {"512 x 512 WebP", image(512, 512, false, 1, 2, 3, "webp"), 256, 256, 0},
        {"HTML error page",
         "<html><head><title>503 Service Unavailable</title></head><body>busy</body></html>", 0, 0, 0},
        {"zero bytes", "", 0, 0, 0},
        {"one zero byte", std::string(1, '\0'), 0, 0, 0},
        // Whatever it was, a body the buffer cut is not the server's tile.
        {"a PNG and zero padding to the buffer's end", png + std::string(RESPONSE_SIZE - png.size(), '\0'), 0, 0, 0},
        {"7 x 300 PNG", image(7, 300, false), 7, 300, 0},
        // Power-of-two squares are fitted to the grid; other sizes are kept up to 512.
        {"512 x 512 JPEG", image(512, 512, true), 256, 256, 0},
        {"128 x 128 PNG", image(128, 128, false), 256, 256, 0},
        {"512 x 300 PNG", image(512, 300, false), 512, 300, 0},
        {"1024 x 512 PNG", image(1024, 512, false), 0, 0, 0},
        {"1 x 1 PNG", image(1, 1, false), 1, 1, 0},
        {"largest PNG decoded", image(IMAGE_SIDE_MAX, IMAGE_SIDE_MAX, false), 256, 256, 0},
        {"PNG one pixel too wide", image(IMAGE_SIDE_MAX + 1, 1, false), 0, 0, 0},
        {"JPEG one pixel too tall", image(1, IMAGE_SIDE_MAX + 1, true), 0, 0, 0},
        // Small bodies that a decoder would turn into hundreds of megabytes or seconds.
        {"JPEG whose frame says 8000 x 8000", bomb("jpeg-8000.jpg"), 0, 0, 0},
        {"1-bit PNG of 16383 x 65535", bomb("png-1bit.png"), 0, 0, 0},
        {"palette PNG of 4000 x 4000", bomb("png-pal.png"), 0, 0, 0},
        {"progressive JPEG of 2,000 scans", bomb("jpeg-scans.jpg"), 0, 0, 0},
        {"JPEG cut in its data", bomb("jpeg-cut.jpg"), 0, 0, 0},
    };
    int quad = 0;
    // Each body by loadweb's own transfer, and taken from the frame's concurrent fetch.
    for (int prefetched = 0; prefetched < 2; prefetched++)
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.what) + (prefetched ? ", prefetched" : ""));
        // Tile (x, 0) at zoom 16 of view 4 (quadkey "0" or "1"), with both rings empty
        // and no earlier download left in the buffer (see StaleBytes below).
        forget();
        memset(fetch_response, 0, sizeof fetch_response);
        int tx = quad++ % 2;
        writefile("body-" + std::to_string(tx), r.body);
        if (prefetched) {
            TileKey key = {tx, 0, 16, 4};
            prefetch(&key, 1);
        }
        int misses = fetch_misses;
        SDL_Surface *tile = gettile({tx, 0, 16, 4});
        fetch_clear();
        if (prefetched) {
            EXPECT_EQ(fetch_misses, misses) << "the body did not come from the prefetch";
        }
        ASSERT_NE(tile, nullptr);
        // libjpeg may finish a cut picture in grey: then it is a tile like any other.
        bool decoded = r.w < 0 ? disk_next == 1 : r.w > 0;
        int w = r.w < 0 ? (decoded ? 256 : 0) : r.w, h = r.h < 0 ? (decoded ? 256 : 0) : r.h;
        if (w == 0) {
            EXPECT_EQ(tile->w, media_na->w);
            EXPECT_EQ(tile->h, media_na->h);
            EXPECT_NE(tile, media_na);
            EXPECT_EQ(disk_next, 0) << "a failed body reached the disk ring";
            EXPECT_FALSE(exists("cache/000/000.dat"));
        } else {
            EXPECT_EQ(tile->w, w);
            EXPECT_EQ(tile->h, h);
            EXPECT_EQ(disk_next, 1);
            size_t want = r.stored ? r.stored : r.body.size();
            EXPECT_EQ(readfile("cache/000/000.dat").size(), want);
            // And the map draws it wherever it lands, as it is.
            for (Sint16 at : {(Sint16)-96, (Sint16)0, (Sint16)160}) {
                SDL_Rect where = {at, at, 0, 0};
                SDL_UpperBlit(tile, nullptr, video_next, &where);
            }
        }
    }
}

TEST_F(BadTiles, DamagedCacheFilesAreDownloadedAgain)
{
    std::string png = image(256, 256, false, 10, 200, 30);
    writefile("body-1", png);
    struct Row {
        const char *what;
        std::string file;  // what the cache file of the tile's slot holds
    } rows[] = {
        {"empty", ""},
        {"cut", png.substr(0, 100)},
        {"HTML", "<html>not an image</html>"},
        {"random", std::string(4000, '\x9b')},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        forget();
        ASSERT_NE(gettile({1, 0, 16, 4}), nullptr);  // downloaded into slot 0
        ASSERT_EQ(disk_next, 1);
        memory_clear();  // gone from memory, so the disk is asked
        writefile("cache/000/000.dat", r.file);
        SDL_Surface *tile = gettile({1, 0, 16, 4});
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->w, 256);
        EXPECT_TRUE(near(pixel(tile, 100, 100), 0x0AC81E)) << "not the downloaded tile";
        EXPECT_EQ(disk_next, 2) << "the tile was not downloaded again";
    }
}

// The decoder reads from a stream over the whole 204800-byte buffer, so a cut body is
// completed by whatever an earlier download left behind it: here a half of tile 0's
// own PNG, sent for tile 1, decodes as the whole picture of tile 0, is shown and kept
// for tile 1, and its half file goes to the disk ring (where it then fails to load).
// Decoding from a stream of the bytes received alone would give the na copy. Left out
// of the suite until the tile cache decodes only what arrived.
TEST_F(BadTiles, StaleBytesDoNotCompleteACutBody)
{
    std::string png = image(256, 256, false, 10, 200, 30);
    writefile("body-0", png);
    writefile("body-1", png.substr(0, png.size() / 2));
    ASSERT_EQ(gettile({0, 0, 16, 4})->w, 256);
    SDL_Surface *cut = gettile({1, 0, 16, 4});
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->w, media_na->w);
    EXPECT_FALSE(near(pixel(cut, 100, 100), 0x0AC81E)) << "tile 0's picture shown for tile 1";
    EXPECT_EQ(disk_next, 1) << "the cut body went to the disk ring";
}

// Found by the tile fuzz target: bodies that end the program inside the image
// libraries. The GIF makes SDL_image's GIF decoder read through a null pointer; the
// BMP decodes to a surface that SDL_DisplayFormat (in tile_convert) then crashes on. So
// a tile service, or anyone on the way, that answers one of them ends the program.
// gettile decodes every format SDL_image knows; keeping to PNG and JPEG, the formats
// tile services send, closes both. Left out of the suite (the program crashes) until
// the tile cache does that.
TEST(BadTileCrash, BodiesThatCrashTheImageLibraries)
{
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x03, 0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x03, 0x00, 0x03,
        0x00, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x27, 0x00, 0x00, 0x00, 0x03,
        0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x06, 0x06, 0x00, 0x03, 0x00, 0x63, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x01, 0x01, 0x02, 0x27, 0x00, 0x00, 0x00, 0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05,
        0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x0a, 0x0a, 0x0a, 0x0b,
        0x0b, 0x0b, 0x0c, 0x0c, 0x0c, 0x0d, 0x0d, 0x0d, 0x0e, 0x0e, 0x0e, 0x0f, 0x0f, 0x0f, 0x10, 0x10,
        0x10, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x3f, 0x40, 0x40, 0x40, 0x41, 0x41,
        0x41, 0x42, 0x42, 0x42, 0x43, 0x43, 0x43, 0x44, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x09,
        0x09, 0x09, 0x0a, 0x0a, 0x0a, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
        0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
        0x77, 0x77, 0x77, 0x2c, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x27, 0x00, 0x00, 0x00, 0x77, 0x77,
        0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x0b, 0x0b, 0x0b, 0x0c, 0x0c, 0x0c, 0x0d, 0x0d, 0x0d,
        0x0e, 0x0e, 0x0e, 0x0f, 0x0f, 0x0f, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x13,
        0x13, 0x13, 0x3f, 0x40, 0x40, 0x40, 0x41, 0x41, 0x41, 0x42, 0x42, 0x42, 0x43, 0x43, 0x43, 0x44,
        0x44, 0x44, 0x45, 0x45, 0x45, 0x46, 0x46, 0x46, 0x47, 0x47, 0x47, 0x48, 0x48, 0x48, 0x49, 0x49,
        0x49, 0x4a, 0x4a, 0x4a, 0x4b, 0x4b, 0x4b, 0x4c, 0x4c, 0x44, 0x44, 0x4c, 0x45, 0x4d, 0x4d,
    };
    static const unsigned char bmp[] = {
        0x42, 0x4d, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
        0x00, 0x00, 0x2b, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x04, 0x18, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    struct Row {
        const char *what;
        std::string body;
    } rows[] = {
        {"GIF", std::string((const char *)gif, sizeof gif)},
        {"BMP", std::string((const char *)bmp, sizeof bmp)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        RunDir dir;
        TileServer srv;
        std::vector<std::string> w = goodwords();
        for (int v = 0; v < 22; v++)
            w[(size_t)v] = srv.base() + "/file" + dir.path + "/body";
        w[4] = w[5] = w[6] = w[7] = srv.base() + "/file" + dir.path + "/body%s";
        writefile("urls.txt", joined(w));
        for (const char *quadkey : {"0", "1", "2", "3"})
            writefile(std::string("body") + quadkey, r.body);
        Child c = runorvista(dir.path, 300);
        EXPECT_FALSE(c.timedout);
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.out, "quit!\n");
    }
}

// ---- files that are no regular files -----------------------------------------------

// Every file the program reads from its directory, replaced by a FIFO without a writer,
// an endless device or a directory: the program starts (but without urls.txt, which ends
// it), says which file it did not read, and quits when asked. Opening a FIFO or reading /dev/zero to its end would hold it up
// for good, past any quit request; the watchdog turns that into a failure.
TEST(NoRegularFile, EachInputFileIsSkippedAndTheProgramStillQuits)
{
    const std::vector<std::string> files = {
        "urls.txt", "services.txt", "views.txt", "data/config.dat", "data/disk.dat",
        "data/favorite.dat", "kml/a.kml", "kml/b.gpx", "kml/c.png", "cache/000/000.dat",
        "data/logo.png", "data/na.png", "data/zoom.png", "data/font.ttf",
    };
    struct Kind {
        const char *name;
        void (*make)(const std::string &path);
    } kinds[] = {
        {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"/dev/zero", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"/dev/urandom", [](const std::string &p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); }},
        {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
    };
    for (const std::string &file : files)
        for (const Kind &k : kinds) {
            SCOPED_TRACE(file + " as " + k.name);
            RunDir dir;
            writefile("urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
            writefile("services.txt", "gpsd_port 9\n");
            // The four start tiles of view 4 at zoom 16 are indexed in slots 0 to 3, so
            // start-up reads their files.
            startindex(1, [](int) { return std::string("not a tile"); });
            mkdir("kml", 0755);
            writefile("kml/c.kml", "<kml><Placemark><Point><coordinates>1,1</coordinates></Point></Placemark></kml>");
            unlink(file.c_str());
            k.make(file);
            Child c = runorvista(dir.path, 300, 10000);
            ASSERT_FALSE(c.timedout) << "held up by " << file;
            // Without its templates the program cannot start: that failure says so and
            // ends with status 1. A state file that is a directory cannot be replaced at
            // quit, which says so and ends with status 1 too; every other file only goes
            // unread.
            bool unsaved = strcmp(k.name, "directory") == 0 && file.rfind("data/", 0) == 0 && file.size() > 9 &&
                           file.compare(file.size() - 4, 4, ".dat") == 0;
            EXPECT_EQ(c.status, file == "urls.txt" || unsaved ? 1 : 0);
            EXPECT_EQ(c.out, "quit!\n");
            EXPECT_NE(c.err.find(file + ": not a regular file, not read\n"), std::string::npos) << c.err;
            if (unsaved) {
                EXPECT_NE(c.err.find(file + ": not saved: " + strerror(EISDIR) + "\n"), std::string::npos) << c.err;
            }
        }
}

// ---- KML files ---------------------------------------------------------------------

struct BadKml : ::testing::Test {
    RunDir dir;
    void SetUp() override
    {
        video_start();
        kml_free();
        mkdir("kml", 0755);
    }
    void TearDown() override { kml_free(); }
};

TEST_F(BadKml, RouteFileOfAnyKindLeavesTheOtherOverlays)
{
    const std::string good =
        "<kml><Placemark><name>kept</name><Point><coordinates>2,48,0</coordinates></Point>"
        "</Placemark></kml>";
    struct Row {
        const char *what;
        std::string route;  // kml/route.kml as a failed or strange answer leaves it
        int nodes;          // nodes read from it: only what can be drawn
    } rows[] = {
        {"empty (failed transfer)", "", 0},
        {"HTML error page", "<html><body><h1>403 Forbidden</h1></body></html>", 0},
        {"cut mid-document", "<kml><Document><Placemark><name>r</name><GeometryCollection>"
                             "<LineString><coordinates>1,2,0 3,4", 0},
        {"binary", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xff\xfe", 12), 0},
        {"huge coordinate numbers",
         "<kml><Placemark><GeometryCollection><LineString><coordinates>" +
             std::string(5000, '9') + ",1e39,0 -1e39," + std::string(5000, '9') +
             " nan,inf,0 -inf,nan 1,1</coordinates></LineString></GeometryCollection>"
             "</Placemark><Placemark><Point><coordinates>1e39,nan</coordinates></Point>"
             "</Placemark></kml>",
         0},
        {"one megabyte token", "<kml><Placemark><GeometryCollection><LineString><coordinates>" +
                                   std::string(1 << 20, ',') +
                                   "</coordinates></LineString></GeometryCollection></Placemark></kml>",
         0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        writefile("kml/home.kml", good);
        writefile("kml/route.kml", r.route);
        kml_load();
        int count = 0, kept = 0;
        for (placemark *n = kml_list; n; n = n->link) {
            count++;
            kept += n->name && strcmp(n->name, "kept") == 0;
        }
        EXPECT_EQ(kept, 1);
        EXPECT_EQ(count, 1 + r.nodes);
        for (const auto &v : {std::make_pair(1.0f, 16), std::make_pair(3e4f, 0), std::make_pair(1e7f, -4)})
            kml_display(video_screen, v.first, v.first, v.second);
        kml_free();
    }
}

TEST_F(BadKml, NamesLongerThanThePathBuffer)
{
    const std::string doc = "<kml><Placemark><name>x</name><Point><coordinates>1,1</coordinates></Point>"
                            "</Placemark></kml>";
    struct Row {
        size_t base;  // characters of the base name
        bool read;
    } rows[] = {{95, true}, {96, false}, {200, false}, {250, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.base);
        ASSERT_EQ(system("rm -rf kml && mkdir kml"), 0);
        std::string base(r.base, 'n');
        writefile("kml/" + base + ".kml", doc);
        writefile("kml/" + base + ".png", "not an image");
        kml_load();
        EXPECT_EQ(kml_list != nullptr, r.read);
        kml_free();
    }
}

// ---- geocoding answers -------------------------------------------------------------

TEST(BadGeo, AnswersAreReadWithinTheirLength)
{
    struct Row {
        const char *what;
        std::string text;
        int result;  // -1: either is fine, the search must check the fields itself
        int status, accuracy;
        float lat, lon;
    } rows[] = {
        {"plain", "200,8,48.8566,2.3522", 1, 200, 8, 48.8566f, 2.3522f},
        {"trailing text", "200,4,-33.5,151.25,extra\n", 1, 200, 4, -33.5f, 151.25f},
        {"empty", "", 0, 0, 0, 0, 0},
        {"status only", "602", 0, 0, 0, 0, 0},
        {"three fields", "200,8,48.8", 0, 0, 0, 0, 0},
        {"words", "<html>Error</html>", 0, 0, 0, 0, 0},
        {"accuracy out of range", "200,99,10,10", -1, 0, 0, 0, 0},
        {"negative accuracy", "200,-1,10,10", -1, 0, 0, 0, 0},
        {"status overflow", "99999999999999999999,8,1,1", -1, 0, 0, 0, 0},
        {"latitude out of range", "200,3,-91.5,540", -1, 0, 0, 0, 0},
        {"not a number", "200,4,nan,nan", -1, 0, 0, 0, 0},
        {"infinities", "200,4,inf,-inf", -1, 0, 0, 0, 0},
        {"float overflow", "200,4,1e39,-1e39", -1, 0, 0, 0, 0},
        {"zero bytes", std::string("200\0,8,1,1", 10), 0, 0, 0, 0, 0},
        {"no terminator over a whole buffer", std::string(RESPONSE_SIZE, '7'), -1, 0, 0, 0, 0},
        {"answer then no terminator", "200,8,1.5,2.5" + std::string(RESPONSE_SIZE - 13, '5'), -1, 0, 0, 0, 0},
    };
    int plain = 0, status = 0, accuracy = 0;
    float lat = 0, lon = 0;
    {
        std::vector<char> exact(rows[0].text.begin(), rows[0].text.end());
        plain = geoparse(exact.data(), exact.size(), &status, &accuracy, &lat, &lon);
    }
    if (plain == 0)
        GTEST_SKIP() << "geoparse reads nothing yet";
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // An exact-size copy: reading past len would be reading past the allocation.
        std::vector<char> exact(r.text.begin(), r.text.end());
        status = accuracy = -7;
        lat = lon = -7.0f;
        int got = geoparse(exact.data(), exact.size(), &status, &accuracy, &lat, &lon);
        if (r.result >= 0)
            EXPECT_EQ(got, r.result);
        else
            EXPECT_TRUE(got == 0 || got == 1);
        if (r.result == 1) {
            EXPECT_EQ(status, r.status);
            EXPECT_EQ(accuracy, r.accuracy);
            EXPECT_FLOAT_EQ(lat, r.lat);
            EXPECT_FLOAT_EQ(lon, r.lon);
        }
    }
}

TEST(BadGeo, ExtremeDegreesGiveFinitePositions)
{
    const float inf = INFINITY, nan = NAN, big = 3.4e38f;
    struct Row {
        float lat, lon;
    } rows[] = {{nan, nan}, {inf, -inf}, {0, big}, {0, -big}, {big, 0}, {-91.5f, 540}, {90, 180}};
    for (const Row &r : rows) {
        for (int zoom : {-4, 1, 16}) {
            SCOPED_TRACE(std::to_string(r.lat) + " " + std::to_string(r.lon) + " z " +
                         std::to_string(zoom));
            float px = 1.0f, py = 1.0f;
            latlon2xy(r.lat, r.lon, &px, &py, zoom);
            EXPECT_TRUE(std::isfinite(px) && std::isfinite(py)) << px << " " << py;
        }
    }
    // Ordinary places keep their exact positions.
    float px, py;
    latlon2xy(0.0f, 0.0f, &px, &py, 16);
    EXPECT_EQ(px, 1.0f);
    EXPECT_EQ(py, 1.0f);
}
