// The frame's concurrent downloads: scripted sessions run one tile at a time and with the
// downloads started together must request the same URLs (same server digits), draw the
// same pixels and leave the same memory ring, disk index and cache files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/transition.h"
#include "display/view.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/arrive.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/response.h"
#include "tiles/views.h"
#include "ui/menu.h"
#include "ui/preload.h"

namespace {

enum Action { SHOW, RESTART, DELETE_SLOT, TRUNCATE_SLOT, PRELOAD };

// One step of a session: show the view at (x, y, z, s), run the cache preload around it
// (z, s) over levels zoom levels, or act on the caches.
struct Step {
    Action action;
    float x, y;
    int z, s;   // for DELETE_SLOT and TRUNCATE_SLOT, z is the disk slot
    int levels = 0;  // for PRELOAD, cache_levels
};

// Everything a session leaves that a person or the next run could see.
struct Outcome {
    std::vector<std::vector<std::string>> paths;  // requests of each frame, sorted
    std::vector<std::string> frames;              // pixels of next after each frame
    std::vector<std::string> ring;                // "x y z s" of each memory slot, "" when empty
    int ringnext = -1;
    std::vector<std::string> index;  // "x y z s" of each disk index entry
    int disknext = -1;
    std::map<std::string, std::string> files;  // cache file path -> bytes
    int digits = -1;                           // server_count at the end
    int misses = 0;  // tiles the frames' downloads did not have when gettile asked
};

// Left Alt on every frame of a preload: it goes on past the question of a preload larger
// than the disk ring and takes the failures' panel away; the walk drops it.
void answerpanels()
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_LALT;
    SDL_PushEvent(&e);
}

std::string keytext(int kx, int ky, int kz, int ks)
{
    return std::to_string(kx) + " " + std::to_string(ky) + " " + std::to_string(kz) + " " +
           std::to_string(ks);
}

void readcache(const std::string &dir, std::map<std::string, std::string> &files)
{
    for (const std::string &path : filesbelow(dir))
        files[path] = readfile(path);
}

std::string slotpath(int n)
{
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    return path;
}

// The fixture's server, a fresh run directory per session, urls.txt with view 12
// answering 404 and view 7 at a closed port.
struct FetchTest : WebTest {
    Uint32 retry = 0;  // the back-off of failed tiles outside these tests, ms
    void SetUp() override
    {
        arrive_on = 0;  // each frame waits for its downloads: the HTTP path through gettile
        WebTest::SetUp();
        video_start();
        // The failures of a session are asked again only by a later session, however
        // long the slower of the two ways takes.
        retry = memory_retry_ms;
        memory_retry_ms = 3600000;
        config_defaults();
        config.effect = 0;
        config.info = 0;
        config.kml = 0;
    }
    void TearDown() override
    {
        arrive_on = 1;
        memory_clear();
        memory_retry_ms = retry;
        fetch_cleanup();
        prefetch_on = 1;
        config.cache_size = 0;
        diskindex_load();
        WebTest::TearDown();
    }

    Outcome run(const std::vector<Step> &steps, int cachesize, int concurrent)
    {
        RunDir rundir;
        writefile("urls.txt", urlswith(srv.base(), {{7, "http://127.0.0.1:" + std::to_string(closedport()) +
                                                              "/v7/%s.png"},
                                                    {12, srv.base() + "/404/v12/%d/%d/%d.png"}}));
        EXPECT_EQ(readurls("urls.txt"), 0);
        mkdir("cache", 0755);
        memory_clear();
        server_count = 0;
        config.cache_size = cachesize;
        diskindex_load();
        prefetch_on = concurrent;
        fetch_misses = 0;
        Outcome out;
        for (const Step &st : steps) {
            switch (st.action) {
            case RESTART:
                memory_clear();
                continue;
            case DELETE_SLOT:
                unlink(slotpath(st.z).c_str());
                continue;
            case TRUNCATE_SLOT:
                writefile(slotpath(st.z), readfile(slotpath(st.z)).substr(0, 40));
                continue;
            case SHOW:
            case PRELOAD:
                break;
            }
            mapview.x = st.x, mapview.y = st.y, mapview.z = st.z, mapview.s = st.s;
            srv.clearlog();
            if (st.action == PRELOAD) {
                cache_levels = st.levels;
                int before = flips;
                flip_hook = answerpanels;
                int tiles = preload();
                flip_hook = nullptr;
                EXPECT_GE(tiles, 16);
                // One frame per tile, besides the question when its keys are more than
                // the disk ring holds and the failures' panel of the views that fail.
                int keys = tiles * (st.s == 2 || st.s == 10 ? 2 : 1);
                int panels = (keys > cachesize) + (st.s == 7 || st.s == 12 || st.s == 13);
                EXPECT_EQ(flips - before, tiles + panels);
                EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);
            } else {
                display(KIND_NONE);
            }
            std::vector<std::string> p = paths(srv);
            std::sort(p.begin(), p.end());
            out.paths.push_back(p);
            out.frames.emplace_back((const char *)video_next->pixels, (size_t)video_next->pitch * video_next->h);
        }
        for (const MemoryEntry &m : memory_ring)
            out.ring.push_back(m.surface ? keytext(m.x, m.y, m.z, m.s) : "");
        out.ringnext = memory_next;
        for (int n = 0; n < disk_size; n++)
            out.index.push_back(keytext(disk_index[n].x, disk_index[n].y, disk_index[n].z, disk_index[n].s));
        out.disknext = disk_next;
        readcache("cache", out.files);
        out.digits = server_count;
        out.misses = fetch_misses;
        return out;
    }

    // Runs the session one tile at a time and with concurrent downloads, and compares.
    // All but misses of the downloads must have been started ahead of their turn.
    void same(const std::vector<Step> &steps, int cachesize, int misses = 0)
    {
        Outcome serial = run(steps, cachesize, 0);
        Outcome concurrent = run(steps, cachesize, 1);
        ASSERT_EQ(serial.paths.size(), concurrent.paths.size());
        for (size_t i = 0; i < serial.paths.size(); i++) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            EXPECT_EQ(serial.paths[i], concurrent.paths[i]);
            EXPECT_TRUE(serial.frames[i] == concurrent.frames[i]) << "pixels differ";
        }
        EXPECT_EQ(serial.ring, concurrent.ring);
        EXPECT_EQ(serial.ringnext, concurrent.ringnext);
        EXPECT_EQ(serial.index, concurrent.index);
        EXPECT_EQ(serial.disknext, concurrent.disknext);
        EXPECT_EQ(serial.digits, concurrent.digits);
        EXPECT_EQ(serial.files.size(), concurrent.files.size());
        EXPECT_TRUE(serial.files == concurrent.files) << "cache files differ";
        EXPECT_EQ(concurrent.misses, misses);
    }
};

// Pans and zooms that fill the ring, then a frame whose first new tiles evict tiles it
// needs further on, then views 0-3 (server digits), the hybrids over their base views,
// a view answering 404, one at a closed port and view 13 without a template.
const std::vector<Step> TOUR = {
    // action x      y      z   s
    {SHOW, 10.5f, 20.5f, 10, 4},   // 9 tiles, ring slots 0-8
    {SHOW, 40.5f, 40.5f, 10, 4},   // 9
    {SHOW, 60.0f, 60.0f, 10, 4},   // 4
    {SHOW, 80.0f, 80.0f, 10, 4},   // 4
    {SHOW, 100.0f, 100.5f, 10, 4}, // 6: the ring is full and turns
    {SHOW, 10.5f, 19.5f, 10, 4},   // row 18 evicts row 19, row 19 evicts row 20
    {SHOW, 11.0f, 19.5f, 10, 4},   // pan, all in memory
    {SHOW, 22.0f, 39.0f, 9, 4},    // zoom out
    {SHOW, 10.5f, 20.5f, 10, 0},   // digits 1, 2, 3, 0, ...
    {SHOW, 10.5f, 20.5f, 10, 1},
    {SHOW, 10.5f, 20.5f, 10, 2},   // view 1 under view 2, partly in memory
    {SHOW, 11.5f, 21.5f, 10, 2},
    {SHOW, 10.5f, 20.5f, 10, 3},
    {SHOW, 30.5f, 30.5f, 10, 10},  // view 9 under view 10
    {SHOW, 31.0f, 30.5f, 10, 10},
    {SHOW, 10.5f, 20.5f, 10, 12},  // 404: not-available tiles, nothing on disk
    {SHOW, 10.0f, 20.0f, 10, 7},   // closed port
    {SHOW, 10.0f, 20.0f, 10, 13},  // no template
    {SHOW, 12.5f, 22.5f, 10, 0},
};

} // namespace

TEST_F(FetchTest, SessionsMatchOneTileAtATime)
{
    struct Row {
        const char *what;
        int cachesize;
        std::vector<Step> steps;
    } rows[] = {
        {"memory ring only", 0, TOUR},
        {"disk ring large enough", 1600, TOUR},
        {"disk ring that turns within frames", 7, TOUR},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        same(r.steps, r.cachesize);
    }
}

TEST_F(FetchTest, PreloadsMatchOneTileAtATime)
{
    // The preload runs ahead of gettile by up to FETCH_MAX keys: across tiles already in
    // memory or on disk, hybrids over their base views, server digits, a disk ring that
    // turns many times within the preload, a 404 view and one at a closed port.
    std::vector<Step> preloads = {
        // action   x      y     z   s  levels
        {SHOW, 10.5f, 20.5f, 10, 4},
        {PRELOAD, 10.5f, 20.5f, 10, 4, 2},   // zoom 9 overlaps the frame's memory tiles
        {SHOW, 21.0f, 41.0f, 9, 4},          // back from memory and disk
        {PRELOAD, 10.25f, 20.75f, 10, 4, 2}, // mostly on disk now
        {PRELOAD, 3.0f, 5.0f, 10, 0, 1},     // digits
        {PRELOAD, 3.0f, 5.0f, 10, 2, 1},     // view 1 under view 2, with digits
        {PRELOAD, 3.5f, 5.5f, 10, 10, 1},    // view 9 under view 10
        {PRELOAD, 3.0f, 5.0f, 10, 12, 1},    // 404
        {PRELOAD, 3.0f, 5.0f, 10, 7, 1},     // closed port (view 13, without a template, is refused)
        {SHOW, 6.0f, 10.0f, 9, 0},
    };
    struct Row {
        const char *what;
        int cachesize;
    } rows[] = {
        {"memory ring only", 0},
        {"disk ring large enough", 1600},
        {"disk ring that turns within the preloads", 11},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        same(preloads, r.cachesize);
    }
}

TEST_F(FetchTest, DiskTilesThatDoNotLoadAndDiskSlotsOverwrittenInTheFrame)
{
    // After a restart (empty memory ring) the tiles of rows 1 and 2 are on disk; the
    // downloads of row 1 overwrite the disk slots of row 2, which must then be fetched.
    // Views 0 and 4: with server digits a wrong guess would also shift the later URLs.
    for (int view : {0, 4}) {
        SCOPED_TRACE(view);
        std::vector<Step> overwritten = {
            {SHOW, 2.0f, 2.0f, 10, view},    // slots 0-3
            {SHOW, 20.0f, 20.0f, 10, view},  // slots 4, 5, 0, 1: row 1 of that frame is gone
            {RESTART, 0, 0, 0, 0},
            {SHOW, 2.0f, 2.5f, 10, view},    // row 1 downloads into slots 2, 3: row 2's entries
        };
        same(overwritten, 6);
    }

    // A deleted and a cut cache file: both tiles are downloaded again at their turn.
    std::vector<Step> damaged = {
        {SHOW, 10.5f, 20.5f, 10, 4},
        {SHOW, 40.5f, 40.5f, 10, 4},
        {SHOW, 60.0f, 60.0f, 10, 4},
        {SHOW, 80.0f, 80.0f, 10, 4},
        {SHOW, 100.0f, 100.5f, 10, 4},
        {DELETE_SLOT, 0, 0, 3, 0},    // tile (9, 20)
        {TRUNCATE_SLOT, 0, 0, 5, 0},  // tile (11, 20)
        {SHOW, 10.5f, 19.5f, 10, 4},  // rows 19 and 20 come back from disk, but for those two
    };
    // The cut file is only found not to load at its turn, and downloaded then.
    same(damaged, 1600, 1);
}

TEST_F(FetchTest, DownloadsRunTogetherAndAreTakenInOrder)
{
    // Every tile takes 300 ms to answer: when the first has been taken, the second is
    // already at the server, as the two connections to one host allow.
    useurls({{11, srv.base() + "/delay/300/v11/%d/%d/%d.png"}});
    config_defaults();
    config.cache_size = 0;
    diskindex_load();
    memory_clear();
    TileKey keys[] = {{4, 5, 10, 11}, {5, 5, 10, 11}, {4, 6, 10, 11}, {5, 6, 10, 11}};
    prefetch(keys, 4);
    char url[URL_SIZE];
    ASSERT_EQ(buildurl(url, sizeof url, {4, 5, 10, 11}), 0);
    FetchReply reply;
    int count = fetch_take({4, 5, 10, 11}, url, reply);
    ASSERT_GT(count, 8);
    EXPECT_EQ(memcmp(fetch_response + 1, "PNG", 3), 0);
    std::vector<std::string> seen = paths(srv);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 11), "/delay/300/");

    // A URL other than the one fetched for the key (another digit, another template) is
    // refused, and the tile is left to the caller.
    EXPECT_EQ(fetch_take({5, 5, 10, 11}, "http://elsewhere/", reply), -1);
    EXPECT_EQ(fetch_take({5, 5, 10, 11}, url, reply), -1);
    EXPECT_EQ(fetch_take({9, 9, 10, 11}, url, reply), -1);

    // Switched off, nothing is fetched ahead. The keys were never asked for before: a
    // request of the first prefetch that the server logs only now is none of them.
    fetch_clear();
    prefetch_on = 0;
    srv.clearlog();
    TileKey others[] = {{8, 8, 10, 11}, {9, 8, 10, 11}, {8, 9, 10, 11}, {9, 9, 10, 11}};
    prefetch(others, 4);
    ASSERT_EQ(buildurl(url, sizeof url, {8, 8, 10, 11}), 0);
    EXPECT_EQ(fetch_take({8, 8, 10, 11}, url, reply), -1);
    for (const std::string &p : paths(srv))
        for (const TileKey &k : others)
            EXPECT_NE(p, "/delay/300" + tilepath(k.x, k.y, k.z, k.s)) << "fetched ahead";
}

// A frame's downloads share one deadline: against a server that answers nothing for
// longer than a transfer may take, a frame of nine tiles waits its ten seconds once, not
// one transfer time for every two tiles (two connections to the host), and shows
// not-available tiles. This bounds a wait; it measures no speed.
TEST_F(FetchTest, AFrameWaitsTenSecondsInAllForItsDownloads)
{
    useurls({{11, srv.base() + "/delay/60000/v11/%d/%d/%d.png"}});
    config_defaults();
    config.cache_size = 0;
    diskindex_load();
    memory_clear();
    std::vector<TileKey> keys;
    for (int y = 5; y < 8; y++)
        for (int x = 4; x < 7; x++)
            keys.push_back(TileKey{x, y, 10, 11});
    Uint32 start = SDL_GetTicks();
    prefetch(keys.data(), (int)keys.size());
    int shown = 0;
    for (const TileKey &k : keys)
        shown += gettile(k) != nullptr;
    plan_end();
    Uint32 took = SDL_GetTicks() - start;
    EXPECT_EQ(shown, 9);  // every cell drawn, with the not-available tile
    EXPECT_GE(took, 9000u);
    EXPECT_LT(took, 20000u) << "ms for the frame";
    // The next frame has a deadline of its own: a server that answers is heard again.
    useurls({{11, srv.base() + "/v11/%d/%d/%d.png"}});
    memory_clear();
    srv.clearlog();
    prefetch(keys.data(), 1);
    char url[URL_SIZE];
    ASSERT_EQ(buildurl(url, sizeof url, {keys[0].x, keys[0].y, keys[0].z, keys[0].s}), 0);
    FetchReply reply;
    EXPECT_GT(fetch_take({keys[0].x, keys[0].y, keys[0].z, keys[0].s}, url, reply), 8);
    plan_end();
    EXPECT_EQ(paths(srv).size(), 1u);
}

TEST_F(FetchTest, FailuresAndLongAnswersLookAsOneTileAtATime)
{
    // A 1100000-byte answer keeps its first 1 MiB; a closed port fails with the
    // first byte 0, as loadweb's own transfer does.
    int port = closedport();
    useurls({{11, srv.base() + "/big/v11/%d/%d/%d.png"},
             {12, "http://127.0.0.1:" + std::to_string(port) + "/v12/%d/%d/%d.png"}});
    config.cache_size = 0;
    diskindex_load();
    memory_clear();
    TileKey keys[] = {{1, 1, 10, 11}, {1, 1, 10, 12}};
    memset(fetch_response, 0x55, sizeof fetch_response);
    prefetch(keys, 2);
    SDL_RWops *big = loadweb({1, 1, 10, 11});
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(SDL_RWtell(big), RESPONSE_SIZE);
    EXPECT_EQ(fetch_response[1], 'P');
    SDL_RWclose(big);
    memset(fetch_response, 0x55, sizeof fetch_response);
    SDL_RWops *failed = loadweb({1, 1, 10, 12});
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(SDL_RWtell(failed), 0);
    EXPECT_EQ(fetch_response[0], 0);
    EXPECT_EQ(fetch_response[1], 0x55);  // bytes past the answer stay as they were
    SDL_RWclose(failed);
    EXPECT_EQ(paths(srv).size(), 1u);  // each tile asked for once
}

// A body that never ends, plain or as gzip that inflates without end (a bomb of a few
// kilobytes per megabyte), is stopped as soon as its decoded bytes pass the buffer, by
// every kind of transfer: the first RESPONSE_SIZE bytes are kept, with no failure. Run
// to its end, it would fail only at the time-out, ten seconds later.
TEST_F(FetchTest, EndlessBodiesStopAtTheBuffer)
{
    enum Way { SINGLE, AHEAD, BEHIND };
    struct Row {
        const char *what;
        const char *path;
        Way way;
    } rows[] = {
        {"plain, single transfer", "/endless/a.png", SINGLE},
        {"gzip, single transfer", "/gzip/a.png", SINGLE},
        {"plain, fetched ahead", "/endless/b.png", AHEAD},
        {"gzip, fetched ahead", "/gzip/b.png", AHEAD},
        {"plain, behind the frames", "/endless/c.png", BEHIND},
        {"gzip, behind the frames", "/gzip/c.png", BEHIND},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string url = srv.base() + r.path;
        TileKey k{1, 2, 10, 11};
        FetchReply reply{};
        if (r.way == SINGLE) {
            reply = fetch_get(url.c_str(), AGENT_TILES);
        } else if (r.way == AHEAD) {
            ASSERT_EQ(fetch_room(), 1);
            fetch_want(k, 0, url.c_str());
            ASSERT_EQ(fetch_take(k, url.c_str(), reply), RESPONSE_SIZE);
        } else {
            ASSERT_EQ(fetch_behind(k, url.c_str(), "", HTTP_ABSENT), 0);
            TileKey got;
            int done = 0;
            for (int waited = 0; waited < 20000 && !done; waited += 5) {
                fetch_poll();
                done = fetch_behind_done(got, reply);
                if (!done)
                    SDL_Delay(5);
            }
            ASSERT_EQ(done, 1);
        }
        EXPECT_EQ(reply.failed, 0);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.count, RESPONSE_SIZE);
        fetch_clear();
    }
    EXPECT_EQ(paths(srv).size(), 6u);
}

// Every filler of the response buffer is caught while a reader holds it (a debug build
// stops there), and the tile path's own readers never hold it across a fill.
TEST_F(FetchTest, TheResponseBufferIsNeverFilledWhileItIsRead)
{
    mkdir("cache", 0755);
    config.cache_size = 4;
    diskindex_load();
    memory_clear();
    const TileKey stored = {2, 2, 10, 11}, planned = {3, 3, 10, 11}, other = {4, 4, 10, 11};
    ASSERT_NE(gettile(stored), nullptr);  // downloaded, decoded and stored: no clash
    ASSERT_EQ(disklookup(stored), 0);
    memory_clear();
    char url[URL_SIZE];
    ASSERT_EQ(buildurl(url, sizeof url, planned), 0);
    FetchReply reply;
    struct Row {
        const char *what;
        std::function<void()> before, fill;
    } rows[] = {
        {"a single transfer", [] {}, [&] { fetch_get(url, AGENT_TILES); }},
        {"a planned download taken", [&] { prefetch(&planned, 1); },
         [&] { fetch_take(planned, url, reply); }},
        {"a web tile", [] {},
         [&] {
             if (SDL_RWops *rw = loadweb(other))
                 SDL_RWclose(rw);
         }},
        {"a disk tile", [] {}, [&] { SDL_FreeSurface(loaddisk(stored)); }},
    };
    long clean = response_clashes;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.before();
        long before = response_clashes;
        {
            ResponseHold hold;
            EXPECT_DEBUG_DEATH(r.fill(), "response buffer");
        }
#ifdef NDEBUG
        EXPECT_GT(response_clashes, before);
#else
        EXPECT_EQ(response_clashes, before);  // the fill ran in the child that stopped
#endif
        plan_end();
        clean = response_clashes;
    }
    // Without a reader, the same fills and the readers of the tile path are no fault.
    memory_clear();
    EXPECT_NE(gettile(other), nullptr);
    EXPECT_NE(gettile(stored), nullptr);
    for (const Row &r : rows) {
        r.before();
        r.fill();
        plan_end();
    }
    EXPECT_EQ(response_clashes, clean);
}
