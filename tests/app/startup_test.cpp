// Start-up and shutdown of the real program: the state files it leaves, its output and
// exit status, and the fatal start-up failures, each in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/lastview.h"
#include "support/support.h"

namespace {

const std::string DEFAULT_CONFIG("\x40\x06\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"
                                 "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                 "\x01\x00\x00\x00",
                                 28);

// A run directory whose templates all point at a closed port: every tile fails at once.
struct OfflineDir : RunDir {
    OfflineDir()
    {
        writefile("urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
    }
};

int32_t int_at(const std::string &bytes, size_t offset)
{
    int32_t v = -1;
    if (bytes.size() >= offset + 4)
        memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Size and content of a long file, so a failure prints a line instead of the bytes.
std::string shape(const std::string &bytes)
{
    size_t nonzero = bytes.size() - (size_t)std::count(bytes.begin(), bytes.end(), '\0');
    return std::to_string(bytes.size()) + " bytes, " + std::to_string(nonzero) + " non-zero";
}

}  // namespace

TEST(Startup, FirstStartAndQuitWriteTheThreeFiles)
{
    OfflineDir dir;
    Child c = runorvista(dir.path, 200);
    ASSERT_FALSE(c.timedout);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(readfile("data/config.dat"), DEFAULT_CONFIG);
    EXPECT_EQ(shape(readfile("data/favorite.dat")), "6336 bytes, 0 non-zero");
    EXPECT_EQ(shape(readfile("data/disk.dat")), "19204 bytes, 0 non-zero");
    EXPECT_TRUE(exists("cache"));
    EXPECT_TRUE(exists("kml"));
    EXPECT_FALSE(exists("data/config.dat.tmp"));
}

TEST(Startup, DefaultViewAndSkyStartAsSeenByTheTileServer)
{
    struct Case {
        int32_t sky;
        std::string first;  // path of the top-left tile of the first frame
    } cases[] = {
        {0, tilepath(0, 0, 16, 4)},   // view 4 at zoom 16, centre (1, 1): tile (0, 0) first
        {1, tilepath(0, 0, 16, 14)},  // the sky set starts at view 14
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sky);
        TileServer srv;
        RunDir dir;
        writefile("urls.txt", testurls(srv.base()));
        writefile("data/config.dat", ints({1600, 1, 0, 1, 0, k.sky, 1}));
        RunOptions options;
        options.quit_when = [&](const Child &) { return srv.requests().size() >= 4; };
        Child c = runorvista(dir.path, 200, 30000, options);
        EXPECT_EQ(c.status, 0);
        // The four tiles of the first frame may arrive in any order.
        std::vector<Request> r = srv.requests();
        ASSERT_EQ(r.size(), 4u);
        std::vector<std::string> got;
        for (const Request &q : r) {
            got.push_back(q.path);
            EXPECT_EQ(q.agent, "Orvista 2.2");
        }
        EXPECT_EQ(std::count(got.begin(), got.end(), k.first), 1);
    }
}

TEST(Startup, SettingsFileOfAnyLengthIsReadAndRewrittenAs28Bytes)
{
    struct Case {
        const char *what;
        std::string file;      // data/config.dat before the start
        std::string expected;  // data/config.dat after quit
    } cases[] = {
        {"missing", "", DEFAULT_CONFIG},
        {"12 bytes", ints({1600, 0, 1}), ints({1600, 0, 1, 1, 0, 0, 1})},
        {"cut in a field", std::string("\x20\x03", 2), ints({800, 1, 0, 1, 0, 0, 1})},
        {"40 bytes", ints({1600, 1, 1, 0, 1, 0, 0, 7, 7, 7}), ints({1600, 1, 1, 0, 1, 0, 0})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        OfflineDir dir;
        if (!k.file.empty())
            writefile("data/config.dat", k.file);
        Child c = runorvista(dir.path, 200);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(readfile("data/config.dat"), k.expected);
    }
}

TEST(Startup, DiskCacheSizeFromTheSettings)
{
    // cache_size 0: the index is the 4-byte next slot alone.
    {
        OfflineDir dir;
        writefile("data/config.dat", ints({0, 1, 0, 1, 0, 0, 1}));
        Child c = runorvista(dir.path, 200);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(readfile("data/disk.dat"), std::string(4, '\0'));
    }
    // A negative size, or one larger than the menu can set (a damaged file), runs without
    // the disk cache: the index on disk is left as it was and the settings keep the value.
    for (int32_t size : {-5, 3276801, 100000000}) {
        SCOPED_TRACE(size);
        OfflineDir dir;
        std::string config = ints({size, 1, 0, 1, 0, 0, 1});
        std::string index = ints({3}) + std::string(12 * 1600, '\x01');
        writefile("data/config.dat", config);
        writefile("data/disk.dat", index);
        Child c = runorvista(dir.path, 200);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, "quit!\n");
        EXPECT_EQ(readfile("data/config.dat"), config);
        EXPECT_TRUE(readfile("data/disk.dat") == index) << shape(readfile("data/disk.dat"));
    }
}

TEST(Startup, FatalFailuresSayWhyQuitWithStatusOneAndStillWriteTheState)
{
    std::string offline = testurls("http://127.0.0.1:" + std::to_string(closedport()));
    std::string first21;  // the first 21 words only
    for (size_t pos = 0, n = 0; n < 21; n++) {
        size_t end = offline.find('\n', pos);
        first21 += offline.substr(pos, end + 1 - pos);
        pos = end + 1;
    }
    std::string refused = offline;
    size_t v4 = refused.find("/v4/%s.png");
    refused.replace(v4, 10, "/v4/%s/%d.png");
    std::string longword = std::string(1500, 'a') + "\n" + offline;

    struct Case {
        const char *what;
        bool haveurls;
        std::string urls;
        std::vector<std::string> env;
        std::string err;  // standard error; with a trailing '*', its first line starts so
    } cases[] = {
        {"missing urls.txt", false, "", {}, "urls.txt: No such file or directory\n"},
        {"21 templates", true, first21, {}, "urls.txt: view 22: no word left (the file needs 22)\n"},
        {"refused template", true, refused, {},
         "urls.txt: view 4: template asks for more arguments than the view passes\n"},
        {"over-long word", true, longword, {}, "urls.txt: view 0: word longer than 1023 bytes\n"},
        {"no video driver", true, offline, {"SDL_VIDEODRIVER=nosuchdriver"}, "no video: *"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        RunDir dir;
        if (k.haveurls)
            writefile("urls.txt", k.urls);
        RunOptions options;
        options.env = k.env;
        Child c = runorvista(dir.path, -1, 30000, options);
        ASSERT_FALSE(c.timedout);
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.out, "quit!\n");
        if (k.err.back() == '*') {
            EXPECT_EQ(c.err.compare(0, k.err.size() - 1, k.err, 0, k.err.size() - 1), 0) << c.err;
            EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
        } else {
            EXPECT_EQ(c.err, k.err);
        }
        EXPECT_EQ(readfile("data/config.dat"), DEFAULT_CONFIG);
        EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
        EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12 * 1600);
    }
}

TEST(Startup, NoSoundDeviceIsSaidOnceAndTheRunGoesOn)
{
    TileServer srv;
    RunDir dir;
    writefile("urls.txt", testurls(srv.base()));
    RunOptions options;
    options.env = {"SDL_AUDIODRIVER=nosuchdriver"};
    options.quit_when = [&](const Child &) { return srv.requests().size() >= 4; };
    Child c = runorvista(dir.path, 200, 30000, options);
    ASSERT_FALSE(c.timedout);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
    EXPECT_EQ(c.err.rfind("no sound: ", 0), 0u) << c.err;
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
    EXPECT_EQ(srv.requests().size(), 4u);  // the first frame was drawn
    EXPECT_EQ(readfile("data/config.dat"), DEFAULT_CONFIG);
}

TEST(Startup, ReadOnlyProgramDirectoryKeepsTheStateInTheUserFolder)
{
    TileServer srv;
    RunDir dir;
    RunDir home(false);
    std::string user = home.path + "/.orvista";
    std::string config = ints({800, 0, 1, 0, 1, 0, 0});
    std::string theirs = ints({1600, 1, 1, 1, 1, 1, 1});
    writefile(dir.path + "/urls.txt", testurls(srv.base()));
    writefile(dir.path + "/data/config.dat", theirs);  // the program's own, never used

    struct Case {
        const char *what;
        bool owndata;   // the user's folder holds settings of its own before the start
        bool ownurls;   // the user's folder holds its own urls.txt, at a closed port
        bool fresh;     // the user's disk cache is emptied before the start
        size_t requests;  // at the tile server: none when the user's cache has the tiles
    } cases[] = {
        {"first start", false, false, true, 4},
        {"the user's settings and cache", true, false, false, 0},
        {"the user's urls.txt", true, true, true, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.owndata)
            writefile(user + "/data/config.dat", config);
        if (k.ownurls)
            writefile(user + "/urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
        if (k.fresh) {
            ASSERT_EQ(system(("rm -rf '" + user + "/cache' '" + user + "/data/disk.dat'").c_str()), 0);
        }
        srv.clearlog();
        RunOptions options;
        options.readonly = true;
        options.env = {"HOME=" + home.path};
        // The next case finds the tiles in the user's cache: they are stored before the quit.
        options.quit_when = [&](const Child &) {
            return filesbelow(user + "/cache").size() >= k.requests;
        };
        Child c = runorvista(dir.path, 200, 30000, options);
        if (c.status == NO_NAMESPACE)
            GTEST_SKIP() << "no mount namespace for a read-only directory here";
        ASSERT_FALSE(c.timedout);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, "quit!\n");
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(readfile(user + "/data/config.dat"), k.owndata ? config : DEFAULT_CONFIG);
        EXPECT_EQ(readfile(user + "/data/favorite.dat").size(), 6336u);
        EXPECT_EQ(readfile(user + "/data/disk.dat").size(), 4u + 12 * (k.owndata ? 800 : 1600));
        EXPECT_TRUE(exists(user + "/cache"));
        EXPECT_TRUE(exists(user + "/kml"));
        EXPECT_EQ(srv.requests().size(), k.requests);
        // Nothing was made or changed in the program's directory.
        EXPECT_EQ(readfile(dir.path + "/data/config.dat"), theirs);
        EXPECT_FALSE(exists(dir.path + "/cache"));
        EXPECT_FALSE(exists(dir.path + "/kml"));
        EXPECT_FALSE(exists(dir.path + "/data/disk.dat"));
    }

    // Without a HOME to keep it in, the state is not saved: said once, and the map runs.
    RunOptions options;
    options.readonly = true;
    options.env = {"HOME"};
    // The map's tiles asked for and the failed store told of before the quit.
    options.quit_when = [&](const Child &now) {
        return srv.requests().size() >= 4 && now.err.find("data/disk.dat") != std::string::npos;
    };
    srv.clearlog();
    Child c = runorvista(dir.path, 200, 30000, options);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
    // The disk cache, whose index cannot be written, says so once as its first store fails.
    EXPECT_EQ(c.err, dir.path + ": read-only and HOME is not set: settings, favorites and tiles are not saved\n"
                     "data/disk.dat: cannot be written, tiles are not stored on disk\n");
    EXPECT_EQ(srv.requests().size(), 4u);
    EXPECT_EQ(readfile(dir.path + "/data/config.dat"), theirs);

    // The user's folder is there but read-only too: the run stays in the program's
    // directory, which holds urls.txt, and the map runs, saving nothing.
    options.env = {"HOME=" + home.path};
    options.readonly_more = {user};
    srv.clearlog();
    c = runorvista(dir.path, 200, 30000, options);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
    EXPECT_EQ(c.err, dir.path + ": read-only and " + user + ": " + strerror(EROFS) +
                         ": settings, favorites and tiles are not saved\n"
                         "data/disk.dat: cannot be written, tiles are not stored on disk\n");
    EXPECT_EQ(srv.requests().size(), 4u);
    EXPECT_EQ(readfile(dir.path + "/data/config.dat"), theirs);
}

TEST(Startup, RunsWithoutItsPictures)
{
    OfflineDir dir;
    ASSERT_EQ(system("rm -f data/na.png data/logo.png data/zoom.png data/font.ttf"), 0);
    Child c = runorvista(dir.path, 300);
    EXPECT_FALSE(c.timedout);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "quit!\n");
}

TEST(Startup, StateIsKeptAcrossRuns)
{
    OfflineDir dir;
    std::string config = ints({1600, 0, 1, 0, 1, 0, 0});
    std::string favorites(6336, '\0');
    favorites[10] = 1;
    memcpy(&favorites[11], "home", 5);
    writefile("data/config.dat", config);
    writefile("data/favorite.dat", favorites);
    for (int run = 0; run < 2; run++) {
        Child c = runorvista(dir.path, 200);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(readfile("data/config.dat"), config);
        EXPECT_TRUE(readfile("data/favorite.dat") == favorites)
            << shape(readfile("data/favorite.dat"));
        EXPECT_EQ(int_at(readfile("data/disk.dat"), 0), 0);
    }
}

// The view at quit is where the next start opens; the first start opens on the world.
TEST(Startup, LastViewComesBackAtTheNextStart)
{
    OfflineDir dir;
    Child first = runorvista(dir.path, 200);
    EXPECT_EQ(first.status, 0);
    LastView world = lastview_record(1.0f, 1.0f, 16, 4);
    EXPECT_EQ(readfile("data/lastview.dat"), std::string((const char *)&world, sizeof world));
    LastView there = lastview_record(5.5f, 6.5f, 12, 11);
    writefile("data/lastview.dat", std::string((const char *)&there, sizeof there));
    Child second = runorvista(dir.path, 200);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(readfile("data/lastview.dat"), std::string((const char *)&there, sizeof there));
}

TEST(Startup, ShortFavoritesFileFillsOnlyTheLeadingEntries)
{
    OfflineDir dir;
    std::string first(64, '\0');  // one entry: x 2.5, y 3.5, zoom 15, view 11, used, "cafe"
    float fx = 2.5f, fy = 3.5f;
    memcpy(&first[0], &fx, 4);
    memcpy(&first[4], &fy, 4);
    first[8] = 15;
    first[9] = 11;
    first[10] = 1;
    memcpy(&first[11], "cafe", 5);
    writefile("data/favorite.dat", first + "\x07\x07");  // and two bytes of a cut entry
    Child c = runorvista(dir.path, 200);
    EXPECT_EQ(c.status, 0);
    std::string saved = readfile("data/favorite.dat");
    ASSERT_EQ(saved.size(), 6336u);
    EXPECT_EQ(saved.substr(0, 64), first);
    EXPECT_EQ(saved.substr(64, 2), "\x07\x07");  // the bytes present are kept as read
    EXPECT_EQ(shape(saved.substr(66)), "6270 bytes, 0 non-zero");
}

// data/ read-only with cache/ writable (and no HOME to move to): the index cannot be
// written in place, so no slot file is written either. The old index and its slot files
// stay as they were, and the next start shows none of this run's tiles under their keys.
TEST(Startup, ReadOnlyIndexStoresNoSlotFiles)
{
    TileServer srv;
    RunDir dir;
    writefile("urls.txt", testurls(srv.base()));
    // An index whose slots 0 to 3 name the four start tiles, with files that are not them.
    std::string index = startindex(0, [](int n) { return "old " + std::to_string(n); });
    // The old files do not decode: the start view's tiles are fetched again.
    RunOptions options;
    options.readonly = true;
    options.readonly_sub = "data";
    options.env = {"HOME"};
    options.quit_when = [&](const Child &now) {
        return srv.requests().size() >= 4 && now.err.find("data/disk.dat") != std::string::npos;
    };
    Child c = runorvista(dir.path, 300, 30000, options);
    if (c.status == NO_NAMESPACE)
        GTEST_SKIP() << "no mount namespace for a read-only directory here";
    ASSERT_FALSE(c.timedout);
    EXPECT_EQ(c.status, 0);
    EXPECT_NE(c.err.find("data/disk.dat: cannot be written, tiles are not stored on disk\n"),
              std::string::npos) << c.err;
    EXPECT_EQ(readfile(dir.path + "/data/disk.dat"), index);
    for (int n = 0; n < 4; n++)
        EXPECT_EQ(readfile(dir.path + "/cache/000/00" + std::to_string(n) + ".dat"), "old " + std::to_string(n));
    EXPECT_FALSE(exists(dir.path + "/cache/000/004.dat"));
    EXPECT_GE(srv.requests().size(), 4u);  // the tiles were fetched and shown
}

