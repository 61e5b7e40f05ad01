// The tile path against Debian's nginx in the set-ups real tile servers answer with:
// compressed bodies, redirects, rate limits, error pages with a picture, freshness with
// validators, no-store, and a view whose template changed. Each behaviour is checked by
// what a user or the server sees: the colours on screen, the files under cache/, and
// nginx's access log.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/view.h"
#include "support/nginxserver.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/arrive.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/fresh.h"
#include "tiles/memory.h"
#include "tiles/revalidate.h"
#include "tiles/views.h"

namespace {

const int VIEW = 11;    // the view put at nginx: its template takes zoom, column, row
const int ZOOM2 = 15;   // the program's zoom level of standard zoom 2 (4 x 4 tiles)
const int POLL_MS = 5000;   // longest wait for the revalidations behind the frames, ms
const int QUIET_MS = 300;   // revalidations run to see that they ask nothing, ms

// The four tiles of the frame centred on (2, 2) at zoom 2: columns and rows 1 and 2.
const int CELLS[4][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};

std::string tilepath2(int col, int row)
{
    return "/2/" + std::to_string(col) + "/" + std::to_string(row) + ".png";
}

std::vector<std::string> cachefiles()
{
    return filesbelow("cache");
}

std::vector<int> statuses(const std::vector<NginxRequest> &log)
{
    std::vector<int> out;
    for (const NginxRequest &r : log)
        out.push_back(r.status);
    return out;
}

// nginx's ETag of a file it serves: its modification time and size, in hex.
std::string etagof(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "";
    char buf[64];
    snprintf(buf, sizeof buf, "\"%lx-%lx\"", (unsigned long)st.st_mtime, (unsigned long)st.st_size);
    return buf;
}

struct Http : ::testing::Test {
    RunDir dir;
    Uint32 retry = 0;  // the back-off of failed tiles outside these tests, ms

    void SetUp() override
    {
        arrive_on = 0;  // each frame waits for its downloads: the HTTP path through gettile
        curl_global_init(CURL_GLOBAL_ALL);
        video_start();
        retry = memory_retry_ms;
        prefetch_on = 1;
        fresh(64);
    }
    void TearDown() override
    {
        arrive_on = 1;
        memory_clear();
        memory_retry_ms = retry;
        fetch_cleanup();
        fetch_close();
        config.cache_size = 0;
        diskindex_load();
    }
    // The settings of these tests in the current directory, a disk cache of size slots
    // and empty rings.
    void fresh(int size)
    {
        config_defaults();
        config.effect = 0;
        config.info = 0;
        config.kml = 0;
        config.cache_size = size;
        mkdir("cache", 0755);
        memory_clear();
        diskindex_load();
    }
    // The disk cache gone, its index and freshness file with it.
    static void wipe()
    {
        removetree("cache");
        removetree("data/fresh.dat");
        unlink("data/disk.dat");
    }
    // urls.txt with VIEW at tmpl (the other views at a closed port), read, and the
    // session's handle made (after any CA bundle the test wrote).
    void useview(const std::string &tmpl)
    {
        writefile("urls.txt", urlswith("http://127.0.0.1:" + std::to_string(closedport()), {{VIEW, tmpl}}));
        ASSERT_EQ(readurls("urls.txt"), 0);
        fetch_close();
        ASSERT_EQ(fetch_open(), 0);
    }
    // The program started again in the same directory: the memory ring and the
    // connections gone, urls.txt and the disk index read again.
    void restart()
    {
        memory_clear();
        fetch_cleanup();
        fetch_close();
        ASSERT_EQ(readurls("urls.txt"), 0);
        diskindex_load();
        ASSERT_EQ(fetch_open(), 0);
    }
    // Shows the frame of CELLS.
    void showframe()
    {
        mapview.x = 2.0f, mapview.y = 2.0f, mapview.z = ZOOM2, mapview.s = VIEW;
        display(KIND_NONE);
    }
    // A point of the screen inside cell (col, row) of that frame, away from the edges
    // and the bottom line, and the same point within the tile.
    static void sample(int col, int row, int &px, int &py, int &u, int &v)
    {
        int left = (col - 2) * 256 + 160, top = (row - 2) * 256 + 120;
        px = std::min(std::max(left + 128, 4), 300);
        py = std::min(std::max(top + 128, 4), 200);
        u = px - left, v = py - top;
    }
    // The colour the screen shows in cell (col, row).
    static uint32_t shown(int col, int row)
    {
        int px, py, u, v;
        sample(col, row, px, py, u, v);
        return as565(pixel(video_screen, px, py));
    }
    // 1 when the screen shows the "not available" picture in cell (col, row).
    static bool showsna(int col, int row)
    {
        int px, py, u, v;
        sample(col, row, px, py, u, v);
        return media_na && as565(pixel(video_screen, px, py)) == as565(pixel(media_na, u, v));
    }
    // Runs the revalidations behind the frames until done(changed so far) or ms; 1 when
    // a tile on screen was replaced meanwhile.
    template <class Done>
    int revalidate_until(Done done, int ms = POLL_MS)
    {
        int changed = 0;
        for (int waited = 0; waited < ms && !done(changed); waited += 10) {
            changed |= revalidate_poll();
            SDL_Delay(10);
        }
        return changed;
    }
    // 1 when every tile of CELLS is on disk and fresh now.
    static bool allfresh()
    {
        for (const auto &c : CELLS) {
            int n = disklookup({c[0], c[1], ZOOM2, VIEW});
            if (n < 0 || fresh_judge(n, {c[0], c[1], ZOOM2, VIEW}, (int64_t)time(nullptr)) != FRESH_FRESH)
                return false;
        }
        return true;
    }
};

// A tile gzipped by the server is decoded, shown and stored as the image it is, and
// asked for once: also under /always/, where nginx gzips every answer, asked or not.
TEST_F(Http, CompressedTilesAreDecodedStoredAndAskedForOnce)
{
    NginxServer srv("gzip");
    for (const char *prefix : {"", "/always"}) {
        SCOPED_TRACE(prefix);
        RunDir run;
        fresh(64);
        useview(srv.base() + prefix + "/%d/%d/%d.png");
        srv.clearlog();
        showframe();
        std::set<std::string> asked;
        for (const auto &c : CELLS) {
            EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1])) << c[0] << "," << c[1];
            asked.insert(prefix + tilepath2(c[0], c[1]));
        }
        std::vector<NginxRequest> log = srv.requests(4);
        EXPECT_EQ(statuses(log), std::vector<int>(4, 200));
        std::set<std::string> paths;
        for (const NginxRequest &r : log)
            paths.insert(r.path);
        EXPECT_EQ(paths, asked);  // one request per tile
        std::vector<std::string> files = cachefiles();
        EXPECT_EQ(files.size(), 4u);
        for (const std::string &f : files)
            EXPECT_EQ(readfile(f).substr(0, 4), "\x89PNG") << f << " is not the decoded tile";
        // The next session shows them from disk and asks nothing.
        restart();
        showframe();
        for (const auto &c : CELLS)
            EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
        EXPECT_EQ(srv.requests().size(), 4u);
    }
}

// Redirects are followed, five at most and to http and https only; a tile reached so is
// stored under its own key, and one that is not is "not available" and stored nowhere.
TEST_F(Http, RedirectsAreFollowedFiveHopsAtMostToHttpAndHttpsOnly)
{
    NginxServer srv("redirect");
    // Plain HTTP moves every tile to HTTPS: /hopN/ takes N hops to the tile's own path
    // and one more to HTTPS.
    struct Row {
        const char *what;
        const char *prefix;
        int redirects;  // 301 answers before the tile, or before giving up
        bool followed;
    } rows[] = {
        {"HTTP to HTTPS", "", 1, true},
        {"another path, then HTTPS", "/moved", 2, true},
        {"five hops", "/hop4", 5, true},
        {"six hops", "/hop5", 6, false},
        {"to a file: URL", "/tofile", 1, false},
        {"to an ftp: URL", "/toftp", 1, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        RunDir run;
        writefile("data/ca-certificates.crt", readfile(srv.cafile()));
        fresh(64);
        useview(srv.base() + r.prefix + "/%d/%d/%d.png");
        srv.clearlog();
        SDL_Surface *t = gettile({1, 2, ZOOM2, VIEW});
        ASSERT_NE(t, nullptr);
        std::vector<NginxRequest> log = srv.requests((size_t)r.redirects + r.followed);
        std::vector<int> want(r.redirects, 301);
        if (r.followed)
            want.push_back(200);
        EXPECT_EQ(statuses(log), want);
        if (!r.followed) {
            EXPECT_EQ(tile_failed, 1);
            EXPECT_TRUE(cachefiles().empty());
            continue;
        }
        EXPECT_EQ(tile_failed, 0);
        EXPECT_EQ(as565(pixel(t, 128, 128)), nginxcolour(2, 1, 2));
        EXPECT_EQ(log.back().path, "/2/1/2.png");
        EXPECT_EQ(cachefiles().size(), 1u);
        // Stored under the tile's key: the next session has it from disk, asking nothing.
        restart();
        t = gettile({1, 2, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 0);
        EXPECT_EQ(as565(pixel(t, 128, 128)), nginxcolour(2, 1, 2));
        EXPECT_EQ(srv.requests().size(), want.size());
    }
}

// A host answering 429 or 503 gets no request until its Retry-After has passed: the tile
// and any other of that host are "not available" meanwhile, none is stored, and after
// the pause the tile is asked for again and shown.
TEST_F(Http, ARateLimitedHostIsLeftAloneUntilItsRetryAfter)
{
    for (const char *prefix : {"", "/busy"}) {
        SCOPED_TRACE(*prefix ? "503" : "429");
        // One request in two seconds with a burst of one: the third at once is refused.
        NginxServer srv("ratelimit", {"--rate", "30r/m", "--burst", "1", "--retry", "3"});
        RunDir run;
        fresh(64);
        useview(srv.base() + prefix + "/%d/%d/%d.png");
        for (int col : {1, 2}) {
            SDL_Surface *t = gettile({col, 1, ZOOM2, VIEW});
            EXPECT_EQ(as565(pixel(t, 128, 128)), nginxcolour(2, col, 1));
        }
        gettile({1, 2, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 1);
        long paused = tile_pausems;
        EXPECT_GT(paused, 2000);
        EXPECT_LE(paused, 3000);
        EXPECT_EQ(statuses(srv.requests(3)), (std::vector<int>{200, 200, *prefix ? 503 : 429}));
        // Paused: a frame asks nothing and shows what it has, its other tiles not available.
        showframe();
        EXPECT_EQ(shown(1, 1), nginxcolour(2, 1, 1));
        EXPECT_EQ(shown(2, 1), nginxcolour(2, 2, 1));
        EXPECT_TRUE(showsna(1, 2));
        EXPECT_TRUE(showsna(2, 2));
        gettile({1, 2, ZOOM2, VIEW});  // from the memory ring: still failed, still paused
        EXPECT_EQ(tile_failed, 1);
        EXPECT_GT(tile_pausems, 0);
        gettile({3, 3, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 1);
        EXPECT_GT(tile_pausems, 0);
        EXPECT_EQ(srv.requests().size(), 3u);
        EXPECT_EQ(cachefiles().size(), 2u);  // the refusal's picture is not kept
        // After the pause the tile is asked for again, shown and stored.
        SDL_Delay((Uint32)paused + 200);
        SDL_Surface *t = gettile({1, 2, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 0);
        EXPECT_EQ(as565(pixel(t, 128, 128)), nginxcolour(2, 1, 2));
        std::vector<NginxRequest> log = srv.requests(4);
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[3].status, 200);
        EXPECT_EQ(log[3].path, std::string(prefix) + "/2/1/2.png");
        EXPECT_GT(log[3].time - log[2].time, 2.99);  // nginx logs to the millisecond
        EXPECT_EQ(cachefiles().size(), 3u);
    }
}

// A 404 or 403 whose body is a picture is "not available", never stored, and asked for
// again once the short back-off has passed, while the tile is still in the memory ring;
// when the server has the tile by then, it is shown and stored.
TEST_F(Http, ErrorAnswersAreNotAvailableNotStoredAndAskedAgainAfterTheBackOff)
{
    NginxServer srv("errors");
    memory_retry_ms = 800;
    struct Row {
        const char *what;
        const char *prefix;
        int status;
    } rows[] = {{"404", "", 404}, {"403", "/forbidden", 403}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        RunDir run;
        fresh(64);
        useview(srv.base() + r.prefix + "/%d/%d/%d.png");
        std::string served = srv.prefix + "/tiles/2/1/1.png";
        if (r.status == 404)
            unlink(served.c_str());
        srv.clearlog();
        SDL_Surface *t = gettile({1, 1, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 1);
        EXPECT_EQ(tile_pausems, 0);
        EXPECT_EQ(as565(pixel(t, 10, 10)), as565(pixel(media_na, 10, 10)));  // not the red error picture
        EXPECT_EQ(statuses(srv.requests(1)), std::vector<int>{r.status});
        gettile({1, 1, ZOOM2, VIEW});  // within the back-off: not asked
        EXPECT_EQ(srv.requests().size(), 1u);
        SDL_Delay(900);
        EXPECT_EQ(memory_next, 1);  // the failed tile has not left the ring
        gettile({1, 1, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 1);
        EXPECT_EQ(statuses(srv.requests(2)), std::vector<int>(2, r.status));
        EXPECT_TRUE(cachefiles().empty());
        if (r.status != 404)
            continue;
        // The tile is there now: after the next back-off it is shown and stored.
        srv.retile("2/1/1.png", 0x10C820);
        SDL_Delay(900);
        t = gettile({1, 1, ZOOM2, VIEW});
        EXPECT_EQ(tile_failed, 0);
        EXPECT_EQ(as565(pixel(t, 128, 128)), 0x10C820u);
        EXPECT_EQ(statuses(srv.requests(3)), (std::vector<int>{404, 404, 200}));
        EXPECT_EQ(cachefiles().size(), 1u);
    }
}

// Under "expires 7d" a session asks once for each tile, and the next one (memory
// cleared, the index read again) shows them all from disk asking nothing.
TEST_F(Http, FreshTilesAreAskedForOncePerTileAndNotInTheNextSession)
{
    NginxServer srv("expires");
    useview(srv.base() + "/%d/%d/%d.png");
    showframe();
    std::vector<NginxRequest> log = srv.requests(4);
    EXPECT_EQ(statuses(log), std::vector<int>(4, 200));
    for (const NginxRequest &r : log)
        EXPECT_EQ(r.if_none_match + r.if_modified_since, "") << r.path;
    restart();
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
    revalidate_until([](int) { return false; }, QUIET_MS);  // nothing to revalidate: nothing asked
    EXPECT_EQ(srv.requests().size(), 4u);
}

// Past its lifetime a tile is shown at once from disk and revalidated behind the frame
// with its ETag: a 304 keeps it and makes it fresh again; a tile changed on the server
// comes back with 200 and the screen shows the new one, which is stored in its place.
TEST_F(Http, StaleTilesAreShownAtOnceAndRevalidated)
{
    NginxServer srv("expires", {"--expires", "3s"});
    useview(srv.base() + "/%d/%d/%d.png");
    showframe();
    EXPECT_EQ(srv.requests(4).size(), 4u);
    SDL_Delay(4100);  // stale now

    restart();
    srv.clearlog();
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
    EXPECT_TRUE(srv.requests().empty()) << "the frame waited for the server";
    revalidate_until([](int) { return allfresh(); });
    std::vector<NginxRequest> log = srv.requests(4);
    EXPECT_EQ(statuses(log), std::vector<int>(4, 304));
    for (const NginxRequest &r : log)
        EXPECT_EQ(r.if_none_match, etagof(srv.prefix + "/tiles" + r.path)) << r.path;
    EXPECT_TRUE(allfresh());
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
    // Fresh again: the next session asks nothing.
    restart();
    showframe();
    revalidate_until([](int) { return false; }, QUIET_MS);
    EXPECT_EQ(srv.requests().size(), 4u);

    // Changed on the server while stale: shown old at once, then new once revalidated.
    srv.retile("2/2/2.png", 0x10C820);
    SDL_Delay(4100);
    restart();
    srv.clearlog();
    showframe();
    EXPECT_EQ(shown(2, 2), nginxcolour(2, 2, 2));
    int changed = revalidate_until([](int changed) { return changed && allfresh(); });
    EXPECT_EQ(changed, 1);
    log = srv.requests(4);
    ASSERT_EQ(log.size(), 4u);
    for (const NginxRequest &r : log) {
        EXPECT_NE(r.if_none_match, "") << r.path;
        EXPECT_EQ(r.status, r.path == "/2/2/2.png" ? 200 : 304) << r.path;
    }
    showframe();
    EXPECT_EQ(shown(2, 2), 0x10C820u);
    EXPECT_EQ(shown(1, 1), nginxcolour(2, 1, 1));
    // On disk in its place, fresh: the next session shows it and asks nothing.
    restart();
    showframe();
    EXPECT_EQ(shown(2, 2), 0x10C820u);
    EXPECT_EQ(cachefiles().size(), 4u);
    revalidate_until([](int) { return false; }, QUIET_MS);
    EXPECT_EQ(srv.requests().size(), 4u);
}

// Offline, a stale tile stays: shown from disk, kept there when its revalidation finds
// no server, and shown again by the next session.
TEST_F(Http, StaleTilesStayWhenTheServerIsGone)
{
    auto srv = std::make_unique<NginxServer>("expires", std::vector<std::string>{"--expires", "1s"});
    useview(srv->base() + "/%d/%d/%d.png");
    showframe();
    EXPECT_EQ(srv->requests(4).size(), 4u);
    srv.reset();
    SDL_Delay(2100);  // stale now
    for (int session = 0; session < 2; session++) {
        SCOPED_TRACE(session);
        restart();
        showframe();
        revalidate_until([](int) { return false; }, 1000);  // each attempt finds no server
        showframe();
        for (const auto &c : CELLS)
            EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
        EXPECT_EQ(cachefiles().size(), 4u);
    }
}

// "Cache-Control: no-store": shown, never written under cache/, so asked for again by the
// next session.
TEST_F(Http, NoStoreTilesAreShownAndNotStored)
{
    NginxServer srv("nostore");
    useview(srv.base() + "/%d/%d/%d.png");
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
    EXPECT_EQ(srv.requests(4).size(), 4u);
    EXPECT_TRUE(cachefiles().empty());
    restart();
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), nginxcolour(2, c[0], c[1]));
    EXPECT_EQ(srv.requests(8).size(), 8u);
    EXPECT_TRUE(cachefiles().empty());
}

// After urls.txt moves a view to another server, the tiles stored from the old one
// (fresh for a week yet) are not shown: the new server's are downloaded and kept.
TEST_F(Http, AViewWhoseTemplateChangedDoesNotShowTheOldTemplatesTiles)
{
    NginxServer srv("expires");
    TileServer other;
    useview(srv.base() + "/%d/%d/%d.png");
    showframe();
    EXPECT_EQ(shown(1, 1), nginxcolour(2, 1, 1));
    EXPECT_EQ(srv.requests(4).size(), 4u);

    useview(other.base() + "/v11/%d/%d/%d.png");
    restart();
    showframe();
    for (const auto &c : CELLS)
        EXPECT_EQ(shown(c[0], c[1]), tilecolour("/v11" + tilepath2(c[0], c[1]))) << c[0] << "," << c[1];
    EXPECT_EQ(other.requests().size(), 4u);
    EXPECT_EQ(srv.requests().size(), 4u);
    // The new tiles are kept for the new template.
    restart();
    showframe();
    EXPECT_EQ(shown(2, 2), tilecolour("/v11/2/2/2.png"));
    EXPECT_EQ(other.requests().size(), 4u);
}

// Tiles stored from one template whose records cannot prove it (data/fresh.dat gone,
// cut, zeroed or not readable) are not shown once the view has another template: the new
// server's tiles are, or offline the "not available" tile, never the old picture.
TEST_F(Http, TilesWhoseOriginIsNotProvenAreNeverShown)
{
    TileServer srv;
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedport());
    struct Row {
        const char *what;
        void (*damage)();
        bool online;  // the new template's server answers
        bool kept;    // the new tiles are kept for the next session
    } rows[] = {
        {"deleted", [] { unlink("data/fresh.dat"); }, true, true},
        {"deleted, offline", [] { unlink("data/fresh.dat"); }, false, true},
        {"cut inside the first record", [] { ASSERT_EQ(truncate("data/fresh.dat", 16 + 60), 0); }, true, true},
        {"its records zeroed", [] { writefile("data/fresh.dat", readfile("data/fresh.dat").substr(0, 16) + std::string(4 * 128, '\0')); }, true, true},
        {"a directory in its place", [] { unlink("data/fresh.dat"); mkdir("data/fresh.dat", 0755); }, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        wipe();
        useview(srv.base() + "/old/%d/%d/%d.png");
        fresh(64);
        showframe();
        EXPECT_EQ(shown(1, 1), tilecolour("/old" + tilepath2(1, 1)));
        EXPECT_EQ(cachefiles().size(), 4u);
        r.damage();
        useview((r.online ? srv.base() : closed) + "/v11/%d/%d/%d.png");
        srv.clearlog();
        testing::internal::CaptureStderr();
        restart();
        showframe();
        std::string err = testing::internal::GetCapturedStderr();
        for (const auto &c : CELLS) {
            if (r.online)
                EXPECT_EQ(shown(c[0], c[1]), tilecolour("/v11" + tilepath2(c[0], c[1]))) << c[0] << "," << c[1];
            else
                EXPECT_TRUE(showsna(c[0], c[1])) << c[0] << "," << c[1];
        }
        EXPECT_EQ(srv.requests().size(), r.online ? 4u : 0u);
        if (!r.kept) {
            // Said, once; the old files stay (they may be proven again), no new one is stored.
            EXPECT_EQ(err, "data/fresh.dat: cannot be read (not a regular file): tiles on disk are not shown\n"
                           "data/fresh.dat: cannot be written, tiles are not stored on disk\n");
            EXPECT_EQ(cachefiles().size(), 4u);
            continue;
        }
        EXPECT_EQ(err, "");
        if (!r.online)
            continue;
        // The new template's tiles are kept and proven: the next session asks nothing.
        restart();
        srv.clearlog();
        showframe();
        EXPECT_EQ(shown(2, 2), tilecolour("/v11/2/2/2.png"));
        EXPECT_TRUE(srv.requests().empty());
    }
}

// A stale tile's revalidation against a server that answers 304: the ETag goes back
// exactly as it came (quoted or not), and the 304 renews the tile only when it names the
// response asked about, or none; one that names another has the tile asked for again
// without validators, and a 304 to a request without validators renews nothing.
TEST_F(Http, ANotModifiedRenewsOnlyTheResponseAskedAbout)
{
    TileServer srv;
    struct Row {
        const char *what;
        const char *tag;     // the 200's ETag, "-" for none
        const char *answer;  // the 304s' ETag, "-" for none
        std::vector<std::string> sent;  // If-None-Match of each request after the first
        bool renewed;
    } rows[] = {
        {"unquoted, sent back as it came", "3a5f9c0e", "3a5f9c0e", {"3a5f9c0e"}, true},
        {"quoted", "\"q1\"", "\"q1\"", {"\"q1\""}, true},
        {"weak in the 304", "\"q2\"", "W/\"q2\"", {"\"q2\""}, true},
        {"no ETag in the 304", "\"q3\"", "-", {"\"q3\""}, true},
        {"another ETag in the 304", "\"a\"", "\"b\"", {"\"a\"", ""}, false},
        {"no validator to send", "-", "-", {""}, false},
    };
    // A template that takes the tags into its path, each '%' of their encoding doubled.
    auto inpath = [](const std::string &tag) {
        std::string out;
        for (char c : tag)
            out += c == '"' ? "%%22" : c == '/' ? "%%2F" : std::string(1, c);
        return out;
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        wipe();
        useview(srv.base() + "/v304/" + inpath(r.tag) + "/" + inpath(r.answer) + "/%d/%d/%d.png");
        fresh(64);
        srv.clearlog();
        ASSERT_NE(gettile({1, 1, ZOOM2, VIEW}), nullptr);
        int n = disklookup({1, 1, ZOOM2, VIEW});
        ASSERT_GE(n, 0);
        FreshRecord rec;
        ASSERT_EQ(fresh_get(n, rec), 1);
        EXPECT_STREQ(rec.etag, strcmp(r.tag, "-") == 0 ? "" : r.tag);
        const int64_t stale = (int64_t)time(nullptr) - 1;
        rec.staleat = stale;
        ASSERT_EQ(disk_renew(n, rec), 0);

        memory_clear();
        ASSERT_NE(gettile({1, 1, ZOOM2, VIEW}), nullptr);  // shown stale, asked again behind
        size_t want = 1 + r.sent.size();
        revalidate_until([&](int) { return srv.requests().size() >= want; });
        revalidate_until([](int) { return false; }, QUIET_MS);
        std::vector<Request> log = srv.requests();
        ASSERT_EQ(log.size(), want);
        for (size_t i = 0; i < r.sent.size(); i++)
            EXPECT_EQ(log[i + 1].ifnonematch, r.sent[i]) << i;
        // Renewed: fresh again, with the validators of the bytes it holds.
        FreshRecord after;
        ASSERT_EQ(fresh_get(n, after), 1);
        EXPECT_EQ(fresh_judge(n, {1, 1, ZOOM2, VIEW}, (int64_t)time(nullptr)), r.renewed ? FRESH_FRESH : FRESH_STALE);
        EXPECT_STREQ(after.etag, rec.etag);
        EXPECT_EQ(disklookup({1, 1, ZOOM2, VIEW}), n);
    }
}

} // namespace
