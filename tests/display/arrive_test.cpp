// Frames that never wait for the network, against the local tile server: a frame drawn
// at once with stand-ins for the tiles still downloading, each download landing in place
// with one flip and no transition, downloads of tiles that left the screen stopped, and
// the answers of bad servers ending as "not available" or staying to load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/transition.h"
#include "display/view.h"
#include "frames.h"
#include "support/support.h"
#include "tiles/arrive.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/plan.h"
#include "tiles/standin.h"

namespace {

const int Z = 10, V = 4;  // the frames' zoom and view (a web view of testurls)

// A 256x256 tile in the screen's format whose quarters have the colours q[0..3] (top
// left, top right, bottom left, bottom right), as 5-6-5 shows them exactly.
SDL_Surface *quarters(const uint32_t q[4])
{
    const SDL_PixelFormat *f = video_screen->format;
    SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, f->BitsPerPixel, f->Rmask, f->Gmask,
                                          f->Bmask, 0);
    for (int i = 0; i < 4; i++) {
        SDL_Rect r = {(Sint16)(i % 2 * 128), (Sint16)(i / 2 * 128), 128, 128};
        SDL_FillRect(t, &r, SDL_MapRGB(t->format, q[i] >> 16, (q[i] >> 8) & 255, q[i] & 255));
    }
    return t;
}

struct ArriveTest : WebTest {
    void SetUp() override
    {
        WebTest::SetUp();
        freshcaches(64);
        config.effect = 0;
        fetch_cleanup();
        mapview = MapView{10.0f, 20.0f, Z, V};  // the four tiles (9..10, 19..20)
    }
    void TearDown() override
    {
        fetch_cleanup();
        useurls({});  // no local world overview, with its attribution, for the next tests
        memory_clear();
        config.cache_size = 0;
        diskindex_load();
        WebTest::TearDown();
    }
    // Runs the loop's part of the downloads until none is left or seconds passed; returns
    // the flips display_arrivals() made.
    int land(double seconds)
    {
        int n = 0;
        for (Uint32 end = SDL_GetTicks() + (Uint32)(seconds * 1000); arrive_pending() > 0 && SDL_GetTicks() < end;) {
            n += display_arrivals();
            arrive_wait(10);
        }
        return n + display_arrivals();
    }
    static std::vector<TileKey> frame()
    {
        return {{9, 19, Z, V}, {10, 19, Z, V}, {9, 20, Z, V}, {10, 20, Z, V}};
    }
    // A screen pixel of tile k's part of the screen, off its mark (at the part's middle)
    // and its corner square: the four tiles' parts are 160 by 120 pixels.
    static int px(const TileKey &k) { return (k.x - 9) * 160 + 100; }
    static int py(const TileKey &k) { return (k.y - 19) * 120 + 80; }
};

TEST_F(ArriveTest, TheParentStandsInAtOnceAndEachTileLandsInPlace)
{
    useurls({{V, srv.base() + "/delay/300/v4/%s.png"}});
    // The parents at zoom Z + 1 of the four tiles, one colour per quarter.
    const uint32_t q[2][2][4] = {{{0xF80000, 0x00FC00, 0x0000F8, 0xF8FC00}, {0xF800F8, 0x00FCF8, 0x800000, 0x008000}},
                                 {{0x000080, 0x808000, 0x800080, 0x008080}, {0x404040, 0xC0C0C0, 0xF88000, 0x0080F8}}};
    for (int pr = 0; pr < 2; pr++)
        for (int pc = 0; pc < 2; pc++)
            savememory({4 + pc, 9 + pr, Z + 1, V}, quarters(q[pr][pc]));
    Frames frames;
    display(KIND_NONE);
    // Drawn at once: one flip, all four downloads still running, each place its parent's
    // quarter.
    ASSERT_EQ(flips, 1);
    EXPECT_EQ(arrive_pending(), 4);
    for (const TileKey &k : frame()) {
        const uint32_t *parent = q[(k.y >> 1) - 9][(k.x >> 1) - 4];
        EXPECT_EQ(as565(pixel(video_screen, px(k), py(k))), as565(parent[(k.y & 1) * 2 + (k.x & 1)]))
            << k.x << "," << k.y;
    }
    int landed = land(10.0);
    EXPECT_EQ(arrive_pending(), 0);
    // Two downloads at a time to one host: at least two batches, never more flips than tiles.
    EXPECT_GE(landed, 2);
    EXPECT_LE(landed, 4);
    EXPECT_EQ(flips, 1 + landed);  // no transition frames
    for (const TileKey &k : frame()) {
        std::string path = tilepath(k.x, k.y, k.z, k.s);  // the server's colour, past /delay/
        EXPECT_EQ(as565(pixel(video_screen, px(k), py(k))), as565(tilecolour(path))) << path;
        EXPECT_TRUE(memory_has(k));
        EXPECT_GE(disklookup(k), 0) << "kept on disk too";
    }
    // A frame of the same place asks for nothing more.
    size_t asked = srv.requests().size();
    display(KIND_NONE);
    EXPECT_EQ(arrive_pending(), 0);
    EXPECT_EQ(srv.requests().size(), asked);
}

// Positions cut towards zero make a tile left of the centre overlap its right neighbour
// by a column: a tile landing after its neighbour leaves that column the neighbour's, as
// a whole frame draws it.
TEST_F(ArriveTest, ALandedTileKeepsTheFramesOrderWithItsNeighbours)
{
    useurls({{V, srv.base() + "/delay/100/v4/%s.png"}});
    mapview.x = 10.3f;  // column 9 at x -172 (to 83), column 10 at 83
    const uint32_t green[4] = {0x00FC00, 0x00FC00, 0x00FC00, 0x00FC00};
    for (int r : {19, 20})
        savememory({10, r, Z, V}, quarters(green));
    display(KIND_NONE);
    ASSERT_EQ(arrive_pending(), 4);  // columns 9 and 11 (off screen, in the range drawn)
    land(10.0);
    ASSERT_EQ(arrive_pending(), 0);
    EXPECT_EQ(as565(pixel(video_screen, 83, 60)), 0x00FC00u);
    EXPECT_EQ(as565(pixel(video_screen, 82, 60)), as565(tilecolour(tilepath(9, 19, Z, V))));
}

// A view that moved with no frame of its own (as a screen may leave it) gets a whole
// frame when a tile lands, not the landed tile drawn over the frame of before.
TEST_F(ArriveTest, ATileLandingAfterTheViewMovedDrawsTheWholeView)
{
    useurls({{V, srv.base() + "/delay/200/v4/%s.png"}});
    display(KIND_NONE);
    mapview = MapView{20.0f, 40.0f, Z - 1, V};  // zoomed in: the landing tiles are its parents
    land(10.0);
    ASSERT_EQ(arrive_pending(), 0);
    SDL_Surface *landed = copyof(video_screen);
    display(KIND_NONE);  // the same view from what is at hand
    EXPECT_EQ(diff(landed, video_screen), "");
    SDL_FreeSurface(landed);
}

TEST_F(ArriveTest, DownloadsOfTilesThatLeftTheScreenOrMeetAPreloadAreStopped)
{
    useurls({{V, srv.base() + "/stall/v4/%s.png"}});
    display(KIND_NONE);
    for (const TileKey &k : frame())
        EXPECT_TRUE(fetch_later_has(k));
    // Far away: the first frame's stalled downloads give the host's two connections up
    // to the new frame's tiles, which reach the server.
    mapview.x += 10.0f;
    display(KIND_NONE);
    for (const TileKey &k : frame())
        EXPECT_FALSE(fetch_later_has(k));
    std::vector<std::string> want;
    for (const TileKey &k : frame())
        want.push_back("/stall" + tilepath(k.x + 10, k.y, k.z, k.s));
    int reached = 0;
    for (Uint32 end = SDL_GetTicks() + 5000; reached < 2 && SDL_GetTicks() < end; arrive_wait(10)) {
        fetch_poll();
        reached = 0;
        for (const std::string &p : paths(srv))
            reached += std::find(want.begin(), want.end(), p) != want.end();
    }
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(arrive_pending(), 4);
    // A preload's plan takes the host's connections: the map asks again afterwards.
    plan_begin();
    EXPECT_EQ(arrive_pending(), 0);
    plan_end();
    display(KIND_NONE);
    EXPECT_EQ(arrive_pending(), 4);
}

TEST_F(ArriveTest, BadAnswersEndNotAvailableAndSlowOnesStayLoading)
{
    struct Case {
        const char *prefix;
        bool failed;  // lands as "not available" (else it is still loading after a second)
    } cases[] = {
        {"/reset", true},
        {"/404", true},
        {"/text", true},
        {"/trickle", false},
        {"/stall", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        fetch_cleanup();
        memory_clear();
        useurls({{V, srv.base() + c.prefix + "/v4/%s.png"}});
        Frames frames;
        display(KIND_NONE);
        EXPECT_EQ(flips, 1);
        land(c.failed ? 10.0 : 1.0);
        for (const TileKey &k : frame()) {
            EXPECT_EQ(memory_failed(k), c.failed) << k.x << "," << k.y;
            EXPECT_EQ(fetch_later_has(k), !c.failed);
        }
        // The first tile's part of the screen is the bottom right of its picture.
        if (c.failed) {
            EXPECT_EQ(as565(pixel(video_screen, px(frame()[0]), py(frame()[0]))),
                      as565(pixel(media_na, px(frame()[0]) + 96, py(frame()[0]) + 136)));
        }
    }
}

TEST_F(ArriveTest, TheWorldOverviewStandsInWithoutAnAncestor)
{
    useurls({{WORLD_VIEW, "mbtiles:" + sourcedir() + "/data/world.mbtiles"},
             {5, srv.base() + "/stall/v5/%s.png"}});
    mapview.s = 5;
    display(KIND_NONE);
    // Each place shows what the overview itself shows there (scaled past its deepest zoom).
    for (const TileKey &k : frame()) {
        SDL_Surface *world = gettile({k.x, k.y, k.z, WORLD_VIEW});
        ASSERT_NE(world, nullptr);
        int left = (k.x - 10) * 256 + 160, top = (k.y - 20) * 256 + 120;
        EXPECT_EQ(pixel(video_screen, px(k), py(k)), pixel(world, px(k) - left, py(k) - top)) << k.x << "," << k.y;
    }
    EXPECT_EQ(arrive_pending(), 4);
}

TEST_F(ArriveTest, AWaitingFrameStillDownloadsItsTilesItself)
{
    useurls({{V, srv.base() + "/delay/100/v4/%s.png"}});
    arrive_on = 0;
    display(KIND_NONE);
    arrive_on = 1;
    EXPECT_EQ(arrive_pending(), 0);
    for (const TileKey &k : frame())
        EXPECT_TRUE(memory_has(k) && !memory_failed(k));
}

}  // namespace
