// Tests of the tile caches: the memory ring, the disk ring and its index file, the
// conversion of decoded tiles to the screen's format, and gettile's order of lookups.
#include <gtest/gtest.h>

#include <SDL/SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/decode.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/views.h"

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

static std::string testdata(const char *name)
{
    return sourcedir() + "/tests/data/tiles/" + name;
}

// Every file and directory below dir, as "dir/a", "dir/a/b", sorted.
static std::vector<std::string> tree(const std::string &dir)
{
    return filesbelow(dir, true);
}

static bool keyis(const DiskEntry &e, int x, int y, int z, int s)
{
    return e.x == x && e.y == y && e.z == z && e.s == s && e.pad[0] == 0 && e.pad[1] == 0;
}

// data/disk.dat bytes: disk_next, then entries of x, y, z, s and two pad bytes.
static std::string le32(int32_t v) { return ints({v}); }

// The bytes of data/disk.dat that the index in memory stands for.
static std::string indexbytes()
{
    std::string out = le32(disk_next);
    for (int n = 0; n < disk_size; n++)
        out += diskentry(disk_index[n].x, disk_index[n].y, disk_index[n].z, disk_index[n].s);
    return out;
}

// Loads an index of size entries, clear but for the ones given, from data/disk.dat.
static void setindex(int size, int next, const std::vector<std::pair<int, DiskEntry>> &entries)
{
    std::vector<DiskEntry> all((size_t)size);
    for (const auto &e : entries)
        all[(size_t)e.first] = e.second;
    std::string bytes = le32(next);
    for (const DiskEntry &e : all)
        bytes += diskentry(e.x, e.y, e.z, e.s);
    writefile("data/disk.dat", bytes);
    config.cache_size = size;
    diskindex_load();
    ASSERT_EQ(disk_size, size);
}

// Blits image onto a fresh 16-bit grey surface of the screen's format.
static Surface drawn(SDL_Surface *image)
{
    Surface out(SDL_ConvertSurface(video_screen, video_screen->format, SDL_SWSURFACE), SDL_FreeSurface);
    SDL_FillRect(out.get(), nullptr, SDL_MapRGB(out->format, 0x80, 0x90, 0xA0));
    SDL_BlitSurface(image, nullptr, out.get(), nullptr);
    return out;
}

// Number of pixels that differ between two surfaces of the same size and format.
static int differences(SDL_Surface *a, SDL_Surface *b)
{
    int n = 0;
    for (int py = 0; py < a->h; py++)
        for (int px = 0; px < a->w; px++)
            n += pixel(a, px, py) != pixel(b, px, py);
    return n;
}

struct CacheWeb : WebTest {
    void SetUp() override
    {
        WebTest::SetUp();
        freshcaches(1600);
    }
    void TearDown() override
    {
        memory_clear();
        WebTest::TearDown();
    }
};

TEST_F(CacheWeb, TileComesFromMemoryThenDiskThenWeb)
{
    const std::string path = "/v11/1/1/0.png";
    SDL_Surface *first = gettile({1, 0, 16, 11});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->format->BitsPerPixel, video_screen->format->BitsPerPixel);
    EXPECT_EQ(as565(pixel(first, 100, 100)), tilecolour(path));
    EXPECT_EQ(as565(pixel(first, 2, 2)), cornercolour(path));
    EXPECT_EQ(paths(srv), std::vector<std::string>{path});

    // The slot's file holds the bytes exactly as the server sent them.
    std::string file = readfile("cache/000/000.dat");
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(memcmp(file.data(), fetch_response, file.size()), 0);
    EXPECT_TRUE(keyis(disk_index[0], 1, 0, 16, 11));
    EXPECT_EQ(disk_next, 1);
    EXPECT_EQ(memory_ring[0].surface, first);
    EXPECT_EQ(memory_next, 1);

    // In memory: the same surface, nothing else changes.
    EXPECT_EQ(gettile({1, 0, 16, 11}), first);
    EXPECT_EQ(memory_next, 1);
    EXPECT_EQ(srv.requests().size(), 1u);

    // Out of memory but on disk: loaded from the file and put into memory.
    memory_clear();
    SDL_Surface *fromdisk = gettile({1, 0, 16, 11});
    ASSERT_NE(fromdisk, nullptr);
    EXPECT_EQ(fromdisk->format->BitsPerPixel, video_screen->format->BitsPerPixel);
    EXPECT_EQ(as565(pixel(fromdisk, 100, 100)), tilecolour(path));
    EXPECT_EQ(memory_ring[0].surface, fromdisk);
    EXPECT_EQ(memory_next, 1);
    EXPECT_EQ(disk_next, 1);
    EXPECT_EQ(srv.requests().size(), 1u);

    // The next lookup touches no file: it works with the file gone.
    ASSERT_EQ(unlink("cache/000/000.dat"), 0);
    EXPECT_EQ(gettile({1, 0, 16, 11}), fromdisk);
    EXPECT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(memory_next, 1);
}

TEST_F(CacheWeb, FailedTilesAreFreshCopiesOfNa)
{
    useurls({
        {11, srv.base() + "/404/v11/%d/%d/%d.png"},
        {12, srv.base() + "/text/v12/%d/%d/%d.png"},
        {19, srv.base() + "/close/v19/%d/%d/%d.png"},
        {20, "http://127.0.0.1:" + std::to_string(closedport()) + "/v20/%d/%d/%d.png"},
    });
    Surface nadrawn = drawn(media_na);
    const int views[] = {11, 12, 19, 20, NOVIEW};
    std::vector<SDL_Surface *> got;
    for (int v : views) {
        SCOPED_TRACE(v);
        SDL_Surface *t = gettile({1, 0, 16, v});
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t, media_na);
        for (SDL_Surface *earlier : got)
            EXPECT_NE(t, earlier);
        got.push_back(t);
        EXPECT_EQ(t->format->BitsPerPixel, video_screen->format->BitsPerPixel);
        EXPECT_EQ(differences(drawn(t).get(), nadrawn.get()), 0);
    }
    EXPECT_EQ(srv.requests().size(), 3u);  // one each for 404, text and close
    EXPECT_EQ(disk_next, 0);
    EXPECT_EQ(tree("cache"), std::vector<std::string>{});
    EXPECT_EQ(memory_next, 5);
    // A failed tile stays in memory as its copy and is not asked for again.
    EXPECT_EQ(gettile({1, 0, 16, 11}), got[0]);
    EXPECT_EQ(srv.requests().size(), 3u);

    // A translucent na is copied with its alpha.
    SDL_Surface *opaque = media_na;
    media_na = IMG_Load(testdata("stamen-labels_4_8_4.png").c_str());
    ASSERT_NE(media_na, nullptr);
    SDL_Surface *t = gettile({0, 0, 16, 11});
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, media_na);
    EXPECT_NE(t->format->Amask, 0u);
    EXPECT_EQ(differences(drawn(t).get(), drawn(media_na).get()), 0);
    SDL_FreeSurface(media_na);
    media_na = opaque;
}

// A failed web tile stands as na only for the back-off; the next gettile after it asks
// the server again, and a local view's na is never asked for again.
TEST_F(CacheWeb, FailedTilesAreAskedAgainAfterTheBackOff)
{
    useurls({{11, srv.base() + "/404/v11/%d/%d/%d.png"}});
    Uint32 kept = memory_retry_ms;
    memory_retry_ms = 200;
    SDL_Surface *first = gettile({1, 0, 16, 11});
    EXPECT_EQ(tile_failed, 1);
    EXPECT_EQ(tile_pausems, 0);
    EXPECT_EQ(gettile({1, 0, 16, 11}), first);  // within the back-off: the same copy
    EXPECT_EQ(tile_failed, 1);                 // and still not available
    EXPECT_EQ(tile_pausems, 0);
    EXPECT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(memory_has({1, 0, 16, 11}), 1);
    SDL_Delay(250);
    EXPECT_EQ(memory_has({1, 0, 16, 11}), 0);
    gettile({1, 0, 16, 11});
    EXPECT_EQ(srv.requests().size(), 2u);
    EXPECT_EQ(memory_next, 2);
    // The server has recovered: the tile comes, is stored, and stays.
    useurls({});
    SDL_Delay(250);
    SDL_Surface *good = gettile({1, 0, 16, 11});
    EXPECT_EQ(tile_failed, 0);
    EXPECT_EQ(as565(pixel(good, 100, 100)), tilecolour("/v11/1/1/0.png"));
    EXPECT_TRUE(keyis(disk_index[0], 1, 0, 16, 11));
    SDL_Delay(250);
    EXPECT_EQ(gettile({1, 0, 16, 11}), good);
    EXPECT_EQ(srv.requests().size(), 3u);
    memory_retry_ms = kept;
}

TEST_F(CacheWeb, SizeZeroKeepsNothingOnDisk)
{
    freshcaches(0);
    EXPECT_EQ(disk_size, 0);
    for (int round = 0; round < 2; round++) {
        SDL_Surface *t = gettile({1, 0, 16, 11});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(as565(pixel(t, 100, 100)), tilecolour("/v11/1/1/0.png"));
        memory_clear();
    }
    EXPECT_EQ(srv.requests().size(), 2u);  // downloaded again once out of memory
    EXPECT_EQ(tree("cache"), std::vector<std::string>{});
    EXPECT_EQ(disk_next, 0);
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), std::string(4, '\0'));
}

TEST_F(CacheWeb, NeverWrittenEntryFallsThroughToTheDownload)
{
    freshcaches(4);
    // Entry 0 reads as the key (0, 0, 0, 0) but has no file behind it.
    SDL_Surface *t = gettile({0, 0, 0, 0});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(as565(pixel(t, 100, 100)), tilecolour("/v0/1/0/0/0.png"));
    EXPECT_EQ(paths(srv), std::vector<std::string>{"/v0/1/0/0/0.png"});
    EXPECT_TRUE(exists("cache/000/000.dat"));
    EXPECT_EQ(disk_next, 1);
    memory_clear();
    EXPECT_NE(gettile({0, 0, 0, 0}), nullptr);
    EXPECT_EQ(srv.requests().size(), 1u);  // now found on disk
}

TEST_F(CacheWeb, UnwritableSlotClearsItsEntry)
{
    struct Row {
        const char *name;
        void (*setup)();
    } rows[] = {
        {"slot path is a directory", [] {
             mkdir("cache/000", 0755);
             mkdir("cache/000/000.dat", 0755);
         }},
        {"slot directory is a file", [] { writefile("cache/000", "x"); }},
        {"file cannot be written whole", [] {
             mkdir("cache/000", 0755);
             writefile("cache/000/000.dat", "old tile");
             ASSERT_EQ(symlink("/dev/full", "cache/000/new.tmp"), 0);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(system("rm -rf cache"), 0);
        freshcaches(4);
        setindex(4, 0, {{0, DiskEntry{7, 7, 7, 7, {0, 0}}}});
        srv.clearlog();
        r.setup();
        SDL_Surface *t = gettile({1, 0, 16, 11});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(as565(pixel(t, 100, 100)), tilecolour("/v11/1/1/0.png"));  // still shown
        EXPECT_TRUE(keyis(disk_index[0], 0, 0, 0, 0));
        EXPECT_EQ(disk_next, 1);  // the ring moves on all the same
        EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
        struct stat st;
        EXPECT_FALSE(lstat("cache/000/000.dat", &st) == 0 && S_ISREG(st.st_mode));
        EXPECT_FALSE(lstat("cache/000/new.tmp", &st) == 0);
        memory_clear();
        EXPECT_NE(gettile({1, 0, 16, 11}), nullptr);
        EXPECT_EQ(srv.requests().size(), 2u);  // the entry does not claim the tile
    }
}

TEST_F(CacheWeb, OldFileThatCannotGoKeepsItsEntry)
{
    freshcaches(4);
    setindex(4, 0, {{0, DiskEntry{1, 0, 16, 11, {0, 0}}}});
    char slot[DISKNAME_SIZE];
    diskname(slot, sizeof slot, 0);
    writefile(slot, readfile(testdata("osm_0_0_0.png")));
    if (system("chattr +i cache/000/000.dat 2>/dev/null") != 0)
        GTEST_SKIP() << "no immutable files here";
    SDL_Surface *t = gettile({2, 0, 16, 11});
    int removed = system("chattr -i cache/000/000.dat");
    ASSERT_EQ(removed, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(as565(pixel(t, 100, 100)), tilecolour("/v11/1/2/0.png"));
    // The entry still names the tile that its file holds; the ring moves on.
    EXPECT_TRUE(keyis(disk_index[0], 1, 0, 16, 11));
    EXPECT_EQ(disk_next, 1);
    EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
    EXPECT_EQ(readfile("cache/000/000.dat"), readfile(testdata("osm_0_0_0.png")));
    EXPECT_EQ(disklookup({2, 0, 16, 11}), -1);
}

TEST(Cache, MemoryRingFreesTheOldestOn33rdStore)
{
    freshcaches(0);
    std::vector<SDL_Surface *> made;
    for (int i = 0; i < MEMORY_SLOTS + 1; i++) {
        SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 16, 0, 0, 0, 0);
        t->refcount++;  // so that a free by the ring shows as a drop to 1
        made.push_back(t);
        savememory({i, -i, 3, 5}, t);
    }
    EXPECT_EQ(memory_next, 1);
    EXPECT_EQ(made[0]->refcount, 1);  // freed once by the ring
    for (int i = 1; i <= MEMORY_SLOTS; i++)
        EXPECT_EQ(made[(size_t)i]->refcount, 2) << i;
    EXPECT_EQ(memory_ring[0].surface, made[MEMORY_SLOTS]);
    EXPECT_EQ(loadmemory({0, 0, 3, 5}), nullptr);
    EXPECT_EQ(loadmemory({MEMORY_SLOTS, -MEMORY_SLOTS, 3, 5}), made[MEMORY_SLOTS]);
    EXPECT_EQ(loadmemory({1, -1, 3, 5}), made[1]);
    // All four members of the key count.
    EXPECT_EQ(loadmemory({1, -1, 3, 6}), nullptr);
    EXPECT_EQ(loadmemory({1, -1, 4, 5}), nullptr);
    EXPECT_EQ(loadmemory({1, 1, 3, 5}), nullptr);
    EXPECT_EQ(loadmemory({-1, -1, 3, 5}), nullptr);
    SDL_FreeSurface(made[0]);
    memory_clear();
    for (int i = 1; i <= MEMORY_SLOTS; i++)
        SDL_FreeSurface(made[(size_t)i]);
}

// A 32-bit surface with per-pixel alpha, as a PNG with an alpha channel decodes, whose
// pixel (c, r) is paint(c, r) (0xAABBGGRR).
template <typename F> static SDL_Surface *rgba(int w, int h, F paint)
{
    SDL_Surface *t = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, w, h, 32, 0xFF, 0xFF00,
                                          0xFF0000, 0xFF000000);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            ((Uint32 *)((Uint8 *)t->pixels + r * t->pitch))[c] = paint(c, r);
    return t;
}

// One tile of the tests of how the memory ring keeps images, and its reference.
struct KeptRow {
    const char *name;
    std::function<SDL_Surface *()> make;
    bool small;  // kept as its runs
};

// Tiles stored as (i, 0, 16, 2) for rows[i] are taken from the ring one after another,
// in both orders, and each draws as refs[i].
template <size_t N> static void showbothways(const KeptRow (&rows)[N], const std::vector<Surface> &refs)
{
    const int n = (int)N;
    for (int round = 0; round < 2; round++)
        for (int k = 0; k < n; k++) {
            int i = round ? n - 1 - k : k;
            SCOPED_TRACE(rows[i].name);
            SDL_Surface *t = loadmemory({i, 0, 16, 2});
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(drawsame(t, refs[(size_t)i].get()));
        }
}

// Translucent tiles keep their opaque pixels at 16 bits where that draws the same screen
// pixels, so a tile half opaque is kept small too; whatever the pixels, a tile kept so
// draws over any background exactly as the decoded one.
TEST(Cache, OpaquePixelsOfTranslucentTilesKeptAt16BitsDrawAsDecoded)
{
    freshcaches(0);
    // Bands of flat colours over the top half, as a hybrid view's roads and areas; among
    // them channels whose dropped bits are all ones (0x67, 0x3B), which stay at 32 bits.
    static const uint32_t bands[] = {0xFF3366CCu, 0xFFFFFFFFu, 0xFF000000u, 0xFF67A3F8u,
                                     0xFF102030u, 0xFF3B3B3Bu, 0xFF80FF00u, 0xFFF0E0D0u};
    KeptRow rows[] = {
        {"half opaque in flat colours", [] {
             return rgba(256, 256, [](int, int r) { return r < 128 ? bands[r / 16] : 0u; });
         }, true},
        {"every opaque value of every channel, with translucent and clear pixels", [] {
             return rgba(256, 256, [](int c, int r) {
                 if (r >= 40)
                     return 0u;
                 uint32_t red = (uint32_t)c, green = (uint32_t)(c ^ (r * 8)) & 255, blue = 255u - (uint32_t)c;
                 uint32_t alpha = r >= 32 ? (uint32_t)(r - 32) * 36 : 255u;  // 0 .. 252 below
                 return alpha << 24 | blue << 16 | green << 8 | red;
             });
         }, true},
        {"labels tile", [] { return IMG_Load(testdata("stamen-labels_4_8_4.png").c_str()); }, true},
        {"dense translucent noise", [] {
             return rgba(256, 256, [](int c, int r) { return ((uint32_t)(c * 256 + r) + 1u) * 2654435761u; });
         }, false},
        {"opaque all over", [] { return rgba(256, 256, [](int c, int r) { return 0xFF000000u | (uint32_t)(c * r); }); },
         false},
    };
    const int n = (int)(sizeof rows / sizeof rows[0]);
    std::vector<Surface> refs;
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].name);
        refs.emplace_back(rows[i].make(), SDL_FreeSurface);
        ASSERT_NE(refs.back(), nullptr);
        SDL_Surface *kept = savememory({i, 0, 16, 2}, rows[i].make());
        EXPECT_EQ(memory_ring[i].spans != nullptr, rows[i].small);
        EXPECT_TRUE(drawsame(kept, refs.back().get()));
    }
    // Shown again after one another, in both orders.
    showbothways(rows, refs);
    memory_clear();
}

TEST(Cache, TranslucentTilesKeptAsTheirRunsDrawAsDecoded)
{
    freshcaches(0);
    auto noise = [](int c, int r) { return ((uint32_t)(c * 256 + r) + 1u) * 2654435761u; };
    KeptRow rows[] = {
        {"labels tile", [] { return IMG_Load(testdata("stamen-labels_4_8_4.png").c_str()); }, true},
        {"opaque square on clear", [] {
             return rgba(256, 256, [](int c, int r) {
                 return c >= 96 && c < 160 && r >= 96 && r < 160 ? 0xFF3366CCu : 0u;
             });
         }, true},
        {"translucent lines and clear pixels that keep a colour", [] {
             return rgba(256, 256, [](int c, int r) {
                 return r % 16 == 0 ? (uint32_t)(c << 24 | r << 8 | 0x40)
                                    : r % 16 == 1 && c > 200 ? 0x00FFFFFFu : 0u;
             });
         }, true},
        {"smaller than a tile, odd width", [] {
             return rgba(101, 60, [](int c, int r) { return (c + r) % 9 == 0 ? 0x80FF0000u : 0u; });
         }, true},
        {"all clear", [] { return rgba(256, 256, [](int, int) { return 0u; }); }, true},
        {"dense noise", [noise] { return rgba(256, 256, noise); }, false},
        {"larger than a tile", [] {
             return rgba(257, 256, [](int c, int r) { return c == r ? 0xFF0000FFu : 0u; });
         }, false},
        {"opaque, in the screen's format", [] {
             SDL_Surface *t = SDL_ConvertSurface(video_screen, video_screen->format, SDL_SWSURFACE);
             SDL_FillRect(t, nullptr, SDL_MapRGB(t->format, 9, 99, 199));
             return t;
         }, false},
    };
    const int n = (int)(sizeof rows / sizeof rows[0]);
    std::vector<Surface> refs;
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].name);
        refs.emplace_back(rows[i].make(), SDL_FreeSurface);
        ASSERT_NE(refs.back(), nullptr);
        SDL_Surface *image = rows[i].make();
        SDL_Surface *kept = savememory({i, 0, 16, 2}, image);
        EXPECT_EQ(memory_ring[i].spans != nullptr, rows[i].small);
        EXPECT_EQ(memory_ring[i].surface, kept);
        if (!rows[i].small) {
            EXPECT_EQ(kept, image);
        }
        EXPECT_TRUE(drawsame(kept, refs.back().get()));
    }
    // Whichever tile was shown before, each one comes back and draws the same.
    showbothways(rows, refs);
    // The tile on show leaves the ring: what is shown next has none of its pixels.
    ASSERT_NE(loadmemory({0, 0, 16, 2}), nullptr);
    for (int i = 0; i < MEMORY_SLOTS; i++)
        savememory({100 + i, 0, 16, 11}, SDL_ConvertSurface(video_screen, video_screen->format, SDL_SWSURFACE));
    EXPECT_EQ(loadmemory({0, 0, 16, 2}), nullptr);
    SDL_Surface *square = savememory({7, 7, 16, 2}, rows[1].make());
    ASSERT_NE(memory_ring[memory_next == 0 ? MEMORY_SLOTS - 1 : memory_next - 1].spans, nullptr);
    EXPECT_TRUE(drawsame(square, refs[1].get()));
    memory_clear();
}

// Keys match only in all four fields, and a key matches the record made of it, whatever
// its column and row (the disk index, the memory ring and the plan all compare this way).
TEST(Cache, KeysMatchInEveryFieldAndThroughTheirRecord)
{
    const TileKey k = {-7, 131071, 3, 22};
    struct Row {
        const char *what;
        TileKey other;
        bool same;
    } rows[] = {
        {"the same key", {-7, 131071, 3, 22}, true},
        {"another column", {7, 131071, 3, 22}, false},
        {"another row", {-7, 131070, 3, 22}, false},
        {"another zoom", {-7, 131071, 4, 22}, false},
        {"another view", {-7, 131071, 3, 21}, false},
        {"column and row swapped", {131071, -7, 3, 22}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(samekey(k, r.other), r.same);
        EXPECT_EQ(samekey(r.other, k), r.same);
        EXPECT_EQ(samekey(keyof(makeentry(r.other)), k), r.same);
    }
}

TEST(Cache, DiskNames)
{
    RunDir dir(false);
    mkdir("cache", 0755);
    struct Row {
        int n;
        const char *path, *dir;
    } rows[] = {
        {0, "cache/000/000.dat", "cache/000"},
        {999, "cache/000/999.dat", "cache/000"},
        {1000, "cache/001/000.dat", "cache/001"},
        {1600, "cache/001/600.dat", "cache/001"},
        {1234567, "cache/1234/567.dat", "cache/1234"},
        {3276799, "cache/3276/799.dat", "cache/3276"},
    };
    for (const Row &r : rows) {
        char buf[DISKNAME_SIZE];
        diskname(buf, sizeof buf, r.n);
        EXPECT_STREQ(buf, r.path);
        struct stat st;
        EXPECT_TRUE(stat(r.dir, &st) == 0 && S_ISDIR(st.st_mode)) << r.dir;
    }
    char small[10];
    diskname(small, sizeof small, 1600);
    EXPECT_STREQ(small, "cache/001");
}

TEST(Cache, DiskRingWrapsAfterCacheSizeStores)
{
    RunDir dir;
    freshcaches(1600);
    auto store = [](int i) {
        char bytes[16];
        int n = snprintf(bytes, sizeof bytes, "tile%d", i);
        SDL_RWops *stream = SDL_RWFromMem(bytes, sizeof bytes);
        SDL_RWseek(stream, n, RW_SEEK_SET);  // savedisk starts from the beginning
        savedisk({i, i + 1, 2, 3}, stream, n);
        SDL_RWclose(stream);
    };
    for (int i = 0; i < 1599; i++)
        store(i);
    EXPECT_EQ(disk_next, 1599);
    store(1599);  // the 1600th tile takes the last slot
    EXPECT_EQ(readfile("cache/001/599.dat"), "tile1599");
    EXPECT_TRUE(keyis(disk_index[1599], 1599, 1600, 2, 3));
    EXPECT_EQ(disk_next, 0);
    EXPECT_EQ(readfile("cache/000/000.dat"), "tile0");
    store(1600);  // the 1601st overwrites slot 0
    EXPECT_EQ(readfile("cache/000/000.dat"), "tile1600");
    EXPECT_TRUE(keyis(disk_index[0], 1600, 1601, 2, 3));
    EXPECT_TRUE(keyis(disk_index[1], 1, 2, 2, 3));
    EXPECT_EQ(disk_next, 1);
    EXPECT_EQ(tree("cache").size(), 2u + 1600u);  // two directories, 1600 files
}

TEST(Cache, SaveDiskWithoutStreamWarns)
{
    RunDir dir;
    freshcaches(4);
    testing::internal::CaptureStdout();
    savedisk({1, 2, 3, 4}, nullptr, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: savedisk(NULL)!\n");
    EXPECT_EQ(disk_next, 0);
    EXPECT_TRUE(keyis(disk_index[0], 0, 0, 0, 0));
    // With the disk cache off not even the warning comes.
    freshcaches(0);
    testing::internal::CaptureStdout();
    savedisk({1, 2, 3, 4}, nullptr, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Cache, IndexFileIsReadWithTheSettingsSize)
{
    RunDir dir;
    struct Row {
        const char *name;
        int cache_size;
        bool file;
        std::string bytes;
        int size, next;  // disk_size and disk_next after loading
        std::vector<DiskEntry> entries;  // the first entries expected
    } rows[] = {
        {"no file", 1600, false, "", 1600, 0, {{0, 0, 0, 0, {0, 0}}}},
        {"4 bytes", 1600, true, le32(3), 1600, 3, {{0, 0, 0, 0, {0, 0}}, {0, 0, 0, 0, {0, 0}}}},
        {"whole, pads ignored", 2, true, le32(1) + diskentry(-5, 70000, -4, 22, 'p') + diskentry(9, 8, 16, 14, 'p'),
         2, 1, {{-5, 70000, -4, 22, {0, 0}}, {9, 8, 16, 14, {0, 0}}}},
        {"longer than the size", 1, true, le32(0) + diskentry(1, 2, 3, 4) + diskentry(5, 6, 7, 8), 1, 0,
         {{1, 2, 3, 4, {0, 0}}}},
        {"cut inside an entry", 3, true, le32(2) + diskentry(1, 2, 3, 4) + diskentry(5, 6, 7, 8).substr(0, 7), 3, 2,
         {{1, 2, 3, 4, {0, 0}}, {0, 0, 0, 0, {0, 0}}, {0, 0, 0, 0, {0, 0}}}},
        {"next slot past the end", 4, true, le32(4), 4, 0, {}},
        {"next slot negative", 4, true, le32(-1), 4, 0, {}},
        {"next slot with size 0", 0, true, le32(1) + diskentry(1, 2, 3, 4), 0, 0, {}},
        {"negative size", -5, true, le32(1) + diskentry(1, 2, 3, 4), 0, 0, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        unlink("data/disk.dat");
        if (r.file)
            writefile("data/disk.dat", r.bytes);
        config_defaults();
        config.cache_size = r.cache_size;
        diskindex_load();
        EXPECT_EQ(disk_size, r.size);
        EXPECT_EQ(disk_next, r.next);
        // Entries not listed must be empty.
        for (int n = 0; n < disk_size; n++) {
            DiskEntry w = (size_t)n < r.entries.size() ? r.entries[(size_t)n] : DiskEntry{};
            ASSERT_TRUE(keyis(disk_index[n], w.x, w.y, w.z, w.s)) << n;
        }
    }
}

TEST(Cache, IndexFileIsWrittenOnlyWhenItMatchesTheSettings)
{
    RunDir dir;
    const std::string stored = le32(1) + diskentry(-5, 70000, -4, 22, 'p') + diskentry(9, 8, 16, 14, 'p');
    auto load = [&](int size) {
        writefile("data/disk.dat", stored);
        config_defaults();
        config.cache_size = size;
        diskindex_load();
    };

    load(2);
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), le32(1) + diskentry(-5, 70000, -4, 22) + diskentry(9, 8, 16, 14));

    load(3);  // a larger size: the added entry is written as zeros
    disk_next = 2;
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), le32(2) + diskentry(-5, 70000, -4, 22) + diskentry(9, 8, 16, 14) + diskentry(0, 0, 0, 0));

    load(0);
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), le32(0));

    // A damaged size runs without the disk cache and leaves the file as it was.
    load(-1);
    EXPECT_EQ(loaddisk({-5, 70000, -4, 22}), nullptr);
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), stored);
    EXPECT_EQ(config.cache_size, -1);  // the settings still hold what was read
    unlink("data/disk.dat");
    diskindex_save();
    EXPECT_FALSE(exists("data/disk.dat"));

    // An index that no longer has the settings' size is not written either.
    load(2);
    config.cache_size = 5;
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), stored);
    EXPECT_FALSE(exists("data/disk.dat.tmp"));
}

TEST(Cache, ConvertedTilesDrawLikeTheDecodedOnes)
{
    RunDir dir;
    freshcaches(4);
    struct Row {
        const char *name;
        std::string file;
        bool alpha;
        bool colourkey;
    } rows[] = {
        {"palette PNG", testdata("osm_5_5_12.png"), false, false},
        {"palette PNG with colour key", testdata("osm_0_0_0.png"), false, true},
        {"RGBA PNG", testdata("stamen-labels_4_8_4.png"), true, false},
        {"progressive JPEG", testdata("nyc_15_9648_20447.jpg"), false, false},
        {"baseline JPEG", testdata("satellite_2_1_1.jpg"), false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Surface decoded(IMG_Load(r.file.c_str()), SDL_FreeSurface);
        ASSERT_NE(decoded, nullptr) << IMG_GetError();
        SDL_Surface *copy = IMG_Load(r.file.c_str());
        if (r.colourkey) {
            // The colour index of the top-left pixel becomes transparent.
            Uint32 key = ((Uint8 *)decoded->pixels)[0];
            SDL_SetColorKey(decoded.get(), SDL_SRCCOLORKEY, key);
            SDL_SetColorKey(copy, SDL_SRCCOLORKEY, key);
        }
        Surface converted(tile_convert(copy), SDL_FreeSurface);
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(converted->w, 256);
        if (r.alpha) {
            EXPECT_EQ(converted->format->BitsPerPixel, 32);
            EXPECT_NE(converted->format->Amask, 0u);
        } else {
            EXPECT_EQ(converted->format->BitsPerPixel, video_screen->format->BitsPerPixel);
        }
        EXPECT_EQ((converted->flags & SDL_SRCCOLORKEY) != 0, r.colourkey);
        EXPECT_EQ(differences(drawn(decoded.get()).get(), drawn(converted.get()).get()), 0);
    }

    // A real tile in a disk slot comes back decoded and converted.
    char slot[DISKNAME_SIZE];
    diskname(slot, sizeof slot, 0);
    writefile("cache/000/000.dat", readfile(testdata("stamen-labels_4_8_4.png")));
    setindex(4, 0, {{0, DiskEntry{8, 4, 12, 11, {0, 0}}}});
    // Without a record that proves where it came from it is not shown, and goes.
    EXPECT_EQ(loaddisk({8, 4, 12, 11}), nullptr);
    EXPECT_FALSE(exists("cache/000/000.dat"));
    EXPECT_EQ(disklookup({8, 4, 12, 11}), -1);
    writefile("cache/000/000.dat", readfile(testdata("stamen-labels_4_8_4.png")));
    setindex(4, 0, {{0, DiskEntry{8, 4, 12, 11, {0, 0}}}});
    FreshRecord proof{};
    proof.x = 8, proof.y = 4, proof.z = 12, proof.s = 11;
    proof.staleat = INT64_MAX;
    proof.lastmodified = HTTP_ABSENT;
    proof.print = fresh_viewprint(11);
    ASSERT_EQ(fresh_set(0, proof), 0);
    SDL_Surface *fromdisk = loaddisk({8, 4, 12, 11});
    ASSERT_NE(fromdisk, nullptr);
    EXPECT_NE(fromdisk->format->Amask, 0u);
    Surface decoded(IMG_Load(testdata("stamen-labels_4_8_4.png").c_str()), SDL_FreeSurface);
    EXPECT_EQ(differences(drawn(decoded.get()).get(), drawn(fromdisk).get()), 0);
    SDL_FreeSurface(fromdisk);
    // A file that is no image, or none at all, gives nothing.
    writefile("cache/000/000.dat", "<html>");
    EXPECT_EQ(loaddisk({8, 4, 12, 11}), nullptr);
    writefile("cache/000/001.dat", readfile(testdata("osm_0_0_0.png")));
    setindex(4, 0, {{0, DiskEntry{8, 4, 12, 11, {0, 0}}}, {1, DiskEntry{8, 4, 12, 11, {0, 0}}}});
    EXPECT_EQ(loaddisk({8, 4, 12, 11}), nullptr);  // only the first matching entry is tried
}

TEST_F(CacheWeb, DownloadedTilesDrawLikeTheirBytes)
{
    // Opaque PNG, transparent PNG and JPEG from the server, through gettile.
    useurls({{12, srv.base() + "/v12/%d/%d/%d.jpg"}});
    struct Row {
        int view;
        bool alpha;
    } rows[] = {{11, false}, {2, true}, {12, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.view);
        SDL_Surface *t = gettile({1, 0, 16, r.view});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format->Amask != 0, r.alpha);
        char name[DISKNAME_SIZE];
        diskname(name, sizeof name, disk_next - 1);
        Surface decoded(IMG_Load(name), SDL_FreeSurface);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(differences(drawn(decoded.get()).get(), drawn(t).get()), 0);
    }
    EXPECT_EQ(disk_next, 3);
}

// Stores bytes under a key into slot disk_next through a memory stream; count past the
// end of the bytes makes the write of the file fail.
static void storebytes(const DiskEntry &k, const std::string &bytes, int count)
{
    SDL_RWops *stream = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
    savedisk(keyof(k), stream, count);
    SDL_RWclose(stream);
}

static std::string slotfile(int n)
{
    char path[DISKNAME_SIZE];
    snprintf(path, sizeof path, "cache/%.3d/%.3d.dat", n / 1000, n % 1000);
    return readfile(path);
}

static bool slotexists(int n)
{
    char path[DISKNAME_SIZE];
    snprintf(path, sizeof path, "cache/%.3d/%.3d.dat", n / 1000, n % 1000);
    return exists(path);
}

// A slot's tile is replaced, renewed or dropped only while its entry holds that tile's
// key; a replacement keeps the ring where it was.
TEST(Cache, SlotsAreReplacedRenewedAndDroppedOnlyForTheirOwnKey)
{
    RunDir dir;
    freshcaches(4);
    storebytes(makeentry({1, 2, 3, 4}), "old", 3);
    storebytes(makeentry({5, 6, 7, 8}), "other", 5);
    HttpMeta m;
    httpmeta_start(m, 1000);
    const std::string head = "HTTP/1.1 200 OK\r\nETag: \"b\"\r\nCache-Control: max-age=60\r\n";
    httpmeta_parse(m, head.data(), head.size());
    FreshRecord mine = fresh_fromanswer({1, 2, 3, 4}, m, httpmeta_fresh(m));
    FreshRecord stranger = fresh_fromanswer({9, 9, 3, 4}, m, httpmeta_fresh(m));
    EXPECT_EQ(disk_replace(0, "new", 3, stranger), -1);
    EXPECT_EQ(disk_renew(0, stranger), -1);
    EXPECT_EQ(disk_replace(1, "new", 3, mine), -1);
    EXPECT_EQ(slotfile(0), "old");
    EXPECT_EQ(fresh_judge(0, {1, 2, 3, 4}, 1001), FRESH_UNKNOWN);
    EXPECT_EQ(disk_replace(0, "new", 3, mine), 0);
    EXPECT_EQ(slotfile(0), "new");
    EXPECT_TRUE(keyis(disk_index[0], 1, 2, 3, 4));
    EXPECT_EQ(disk_next, 2);
    EXPECT_EQ(fresh_judge(0, {1, 2, 3, 4}, 1001), FRESH_FRESH);
    EXPECT_EQ(fresh_judge(0, {1, 2, 3, 4}, 1061), FRESH_STALE);
    mine.staleat = 5000;
    EXPECT_EQ(disk_renew(0, mine), 0);
    EXPECT_EQ(fresh_judge(0, {1, 2, 3, 4}, 1061), FRESH_FRESH);
    disk_drop(1);
    EXPECT_FALSE(slotexists(1));
    EXPECT_EQ(disklookup({5, 6, 7, 8}), -1);
    // The index file says so too.
    diskindex_load();
    EXPECT_EQ(disklookup({1, 2, 3, 4}), 0);
    EXPECT_EQ(disklookup({5, 6, 7, 8}), -1);
    EXPECT_EQ(fresh_judge(0, {1, 2, 3, 4}, 1061), FRESH_FRESH);
}

TEST(Cache, IndexFileFollowsEveryStore)
{
    RunDir dir;
    freshcaches(3);  // no data/disk.dat yet: it is written whole at once
    EXPECT_EQ(readfile("data/disk.dat"), le32(0) + std::string(36, '\0'));
    struct Step {
        DiskEntry key;
        bool fails;
    } steps[] = {
        {{1, 2, 3, 4, {0, 0}}, false}, {{-5, 70000, -4, 22, {0, 0}}, false},
        {{9, 9, 9, 9, {0, 0}}, false}, {{1, 2, 3, 5, {0, 0}}, false},  // wraps onto slot 0
        {{6, 6, 6, 6, {0, 0}}, true},   // slot 1: its old file goes, the entry is cleared
        {{0, 0, 0, 0, {0, 0}}, false},  // the key of clear entries is a tile like any other
        {{8, 8, 8, 8, {0, 0}}, false},
    };
    int i = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE(i);
        int slot = disk_next;
        std::string bytes = "tile " + std::to_string(i++);
        storebytes(st.key, bytes, st.fails ? 100 : (int)bytes.size());
        EXPECT_EQ(disk_next, (slot + 1) % 3);
        EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
        if (st.fails) {
            EXPECT_TRUE(keyis(disk_index[slot], 0, 0, 0, 0));
            EXPECT_FALSE(slotexists(slot));
        } else {
            EXPECT_TRUE(keyis(disk_index[slot], st.key.x, st.key.y, st.key.z, st.key.s));
            EXPECT_EQ(slotfile(slot), bytes);
        }
        EXPECT_FALSE(exists("cache/000/new.tmp"));
    }
    // What a restart reads is what the run had.
    std::string before = indexbytes();
    diskindex_load();
    EXPECT_EQ(indexbytes(), before);
    EXPECT_EQ(disklookup({8, 8, 8, 8}), 0);
    EXPECT_EQ(disklookup({0, 0, 0, 0}), 1);  // the cleared entry comes first
}

TEST(Cache, LoadingMakesTheIndexFileWhole)
{
    const std::string a = diskentry(1, 2, 3, 4), b = diskentry(5, 6, 7, 8);
    struct Row {
        const char *name;
        bool file;
        std::string bytes;
        int size;
        std::string after;        // data/disk.dat after loading
        std::vector<int> kept;    // slots of 0..6 and 1234 whose files stay
    } rows[] = {
        {"missing", false, "", 5, le32(0) + std::string(60, '\0'), {5, 6, 1234}},
        {"short", true, le32(1) + a + b, 5, le32(1) + a + b + std::string(36, '\0'), {0, 1, 5, 6, 1234}},
        {"cut inside an entry", true, le32(1) + a + b.substr(0, 5), 5, le32(1) + a + std::string(48, '\0'),
         {0, 5, 6, 1234}},
        {"whole, pads kept as they are", true, le32(4) + diskentry(1, 2, 3, 4, 'p') + a + a + a + a, 5,
         le32(4) + diskentry(1, 2, 3, 4, 'p') + a + a + a + a, {0, 1, 2, 3, 4, 5, 6, 1234}},
        {"longer", true, le32(2) + a + a + a + a + a + b + b, 5, le32(2) + a + a + a + a + a,
         {0, 1, 2, 3, 4, 5, 6, 1234}},
        {"size 0", true, le32(1) + a, 0, le32(1) + a, {0, 1, 2, 3, 4, 5, 6, 1234}},
        {"negative size", true, le32(1) + a, -3, le32(1) + a, {0, 1, 2, 3, 4, 5, 6, 1234}},
    };
    const int slots[] = {0, 1, 2, 3, 4, 5, 6, 1234};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        RunDir dir;
        mkdir("cache", 0755);
        for (int n : slots) {
            char path[DISKNAME_SIZE];
            diskname(path, sizeof path, n);
            writefile(path, "old");
        }
        if (r.file)
            writefile("data/disk.dat", r.bytes);
        config_defaults();
        config.cache_size = r.size;
        diskindex_load();
        EXPECT_EQ(readfile("data/disk.dat"), r.after);
        for (int n : slots)
            EXPECT_EQ(slotexists(n), std::count(r.kept.begin(), r.kept.end(), n) == 1) << n;
        EXPECT_FALSE(exists("data/disk.dat.tmp"));
    }
}

TEST(Cache, ResizingKeepsTheIndexFileInStep)
{
    RunDir dir;
    freshcaches(4);
    const DiskEntry k0{1, 1, 1, 1, {0, 0}}, k1{2, 2, 2, 2, {0, 0}}, k2{3, 3, 3, 3, {0, 0}};
    setindex(4, 3, {{0, k0}, {1, k1}, {2, k2}, {3, k2}});
    // Slots 0..6 and 2500 have files: 4..6 and 2500 are left from an earlier larger ring.
    const int slots[] = {0, 1, 2, 3, 4, 5, 6, 2500};
    for (int n : slots) {
        char path[DISKNAME_SIZE];
        diskname(path, sizeof path, n);
        writefile(path, "tile " + std::to_string(n));
    }
    auto kept = [&](std::vector<int> want) {
        for (int n : slots)
            EXPECT_EQ(slotexists(n), std::count(want.begin(), want.end(), n) == 1) << n;
    };

    // Growing: the added entries are clear and lead to no file.
    ASSERT_EQ(diskindex_resize(8), 0);
    EXPECT_EQ(disk_size, 8);
    EXPECT_EQ(disk_next, 3);
    EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
    EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12 * 8);
    EXPECT_TRUE(keyis(disk_index[3], 3, 3, 3, 3));
    EXPECT_EQ(disklookup({0, 0, 0, 0}), 4);
    kept({0, 1, 2, 3, 2500});

    // Shrinking below disk_next brings the ring back to slot 0; files stay.
    disk_next = 5;
    ASSERT_EQ(diskindex_resize(2), 0);
    EXPECT_EQ(disk_next, 0);
    EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
    EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12 * 2);
    EXPECT_EQ(disklookup({3, 3, 3, 3}), -1);
    kept({0, 1, 2, 3, 2500});
    // Stores after a resize go on into the new file.
    storebytes(k2, "new 0", 5);
    EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
    EXPECT_EQ(disklookup({3, 3, 3, 3}), 0);
    EXPECT_EQ(slotfile(0), "new 0");

    // A file that cannot be replaced keeps the old size, index and file.
    std::string before = readfile("data/disk.dat");
    ASSERT_EQ(mkdir("data/disk.dat.tmp", 0755), 0);
    EXPECT_EQ(diskindex_resize(6), -1);
    ASSERT_EQ(rmdir("data/disk.dat.tmp"), 0);
    EXPECT_EQ(disk_size, 2);
    EXPECT_EQ(disk_next, 1);
    EXPECT_EQ(readfile("data/disk.dat"), before);
    EXPECT_EQ(indexbytes(), before);
    EXPECT_EQ(diskindex_resize(-1), -1);
    EXPECT_EQ(disk_size, 2);

    // The menu's largest size looks only into the directories that exist.
    ASSERT_EQ(diskindex_resize(3276800), 0);
    EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12 * 3276800);
    EXPECT_EQ(disklookup({0, 0, 0, 0}), 2);
    EXPECT_EQ(disklookup({3, 3, 3, 3}), 0);
    kept({0, 1});  // 2, 3 and 2500 are clear entries again
    std::vector<std::string> dirs;
    for (const std::string &p : tree("cache"))
        if (p.find(".dat") == std::string::npos)
            dirs.push_back(p);
    EXPECT_EQ(dirs, (std::vector<std::string>{"cache/000", "cache/002"}));
    ASSERT_EQ(diskindex_resize(0), 0);
    EXPECT_EQ(readfile("data/disk.dat"), le32(0));
    EXPECT_EQ(disklookup({0, 0, 0, 0}), -1);
}

// The first slot holding the key, by a plain scan of the index.
static int scanindex(const DiskEntry &k)
{
    for (int n = 0; n < disk_size; n++)
        if (keyis(disk_index[n], k.x, k.y, k.z, k.s))
            return n;
    return -1;
}

TEST(Cache, LookupFindsTheFirstMatchingSlot)
{
    RunDir dir;
    freshcaches(8);
    // Few keys in small rings, so that keys repeat and their lowest entries change.
    const DiskEntry keys[] = {
        {0, 0, 0, 0, {0, 0}}, {1, 0, 0, 0, {0, 0}}, {0, 0, 0, 1, {0, 0}}, {-1, 5, -4, 22, {0, 0}},
        {5, -1, -4, 22, {0, 0}}, {70000, 3, 16, 14, {0, 0}}, {2, 2, 2, 2, {0, 0}},
    };
    const DiskEntry absent{9, 9, 9, 9, {0, 0}};
    srand(7);
    for (int op = 0; op < 1500; op++) {
        int what = rand() % 20;
        const DiskEntry &k = keys[(size_t)rand() % (sizeof keys / sizeof keys[0])];
        const char *name;
        if (what < 12) {
            name = "store";
            storebytes(k, "tile", 4);
        } else if (what < 14) {
            name = "failed store";
            storebytes(k, "tile", 40);
        } else if (what < 16) {
            name = "resize";
            int n = rand() % 10 == 0 ? 0 : 1 + rand() % 24;
            ASSERT_EQ(diskindex_resize(n), 0);
            config.cache_size = n;
        } else if (what < 18) {
            name = "save and load";
            diskindex_save();
            diskindex_load();
        } else {
            name = "load of a cut file";
            std::string bytes = readfile("data/disk.dat");
            writefile("data/disk.dat", bytes.substr(0, (size_t)rand() % (bytes.size() + 1)));
            diskindex_load();
        }
        if (disk_size > 0) {  // with the disk cache off only quit writes the file
            ASSERT_EQ(readfile("data/disk.dat"), indexbytes()) << op << " " << name;
        }
        for (const DiskEntry &key : keys)
            ASSERT_EQ(disklookup(keyof(key)), scanindex(key)) << op << " " << name;
        ASSERT_EQ(disklookup(keyof(absent)), -1);
    }
}

// The inode of a file, or 0 when it is missing: a file replaced whole gets a new one.
static ino_t inodeof(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

TEST(Cache, QuitWritesOnlyWhatTheFileLacks)
{
    // Each row leaves a run as it may end; quit's file must then be what writing the
    // index whole gives, and the file is replaced only when it was out of step.
    const DiskEntry a{1, 2, 3, 4, {0, 0}}, b{-5, 70000, -4, 22, {0, 0}};
    struct Row {
        const char *name;
        void (*run)();
        bool replaced;  // quit has to write the file whole
    } rows[] = {
        {"stores, wrapping the ring", [] {
             for (int i = 0; i < 6; i++)
                 storebytes(DiskEntry{i, i, 1, 1, {0, 0}}, "tile", 4);
         }, false},
        {"a failed store", [] {
             storebytes(DiskEntry{1, 1, 1, 1, {0, 0}}, "tile", 4);
             storebytes(DiskEntry{2, 2, 2, 2, {0, 0}}, "tile", 40);
         }, false},
        {"no store at all", [] {}, false},
        {"a stored next slot past the end", [] {
             writefile("data/disk.dat", le32(9) + std::string(48, '\0'));
             diskindex_load();
         }, false},
        {"a short index made whole at start", [] {
             writefile("data/disk.dat", le32(1) + diskentry(1, 2, 3, 4) + diskentry(5, 6, 7, 8).substr(0, 5));
             diskindex_load();
             storebytes(DiskEntry{9, 9, 9, 9, {0, 0}}, "tile", 4);
         }, false},
        {"pad bytes that are not zero", [] {
             writefile("data/disk.dat", le32(2) + diskentry(1, 2, 3, 4, 'p') + diskentry(5, 6, 7, 8) +
                                            diskentry(0, 0, 0, 0, 'q') + diskentry(9, 9, 9, 9));
             diskindex_load();
         }, true},
        {"a resize", [] {
             ASSERT_EQ(diskindex_resize(7), 0);
             config.cache_size = 7;
             storebytes(DiskEntry{3, 3, 3, 3, {0, 0}}, "tile", 4);
         }, false},
        {"a resize that failed", [] {
             ASSERT_EQ(mkdir("data/disk.dat.tmp", 0755), 0);
             EXPECT_EQ(diskindex_resize(9), -1);
             ASSERT_EQ(rmdir("data/disk.dat.tmp"), 0);
             storebytes(DiskEntry{3, 3, 3, 3, {0, 0}}, "tile", 4);
         }, false},
        {"the file replaced by another", [] {
             storebytes(DiskEntry{3, 3, 3, 3, {0, 0}}, "tile", 4);
             writefile("data/disk.dat", "something else");
         }, true},
        {"the file removed", [] { unlink("data/disk.dat"); }, true},
        {"the disk cache off", [] {
             config.cache_size = 0;
             diskindex_load();
         }, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string written[2];  // quit's file after the run, and with nothing left on disk
        for (int whole = 0; whole < 2; whole++) {
            RunDir dir;
            freshcaches(4);
            setindex(4, 1, {{0, a}, {1, b}, {2, a}});
            r.run();
            if (whole)
                unlink("data/disk.dat");  // nothing on disk: quit writes all of it
            ino_t before = inodeof("data/disk.dat");
            diskindex_save();
            written[whole] = readfile("data/disk.dat");
            EXPECT_EQ(written[whole], indexbytes());
            EXPECT_EQ(inodeof("data/disk.dat") != before, whole || r.replaced);
            EXPECT_FALSE(exists("data/disk.dat.tmp"));
            // What the next start reads is what this run had.
            std::string had = indexbytes();
            diskindex_load();
            EXPECT_EQ(indexbytes(), had);
        }
        EXPECT_EQ(written[0], written[1]);
    }

    // A damaged size runs without the disk cache: the file stays as it was either way.
    RunDir dir;
    writefile("data/disk.dat", le32(1) + diskentry(1, 2, 3, 4));
    config_defaults();
    config.cache_size = -1;
    diskindex_load();
    diskindex_save();
    EXPECT_EQ(readfile("data/disk.dat"), le32(1) + diskentry(1, 2, 3, 4));
}

TEST(Cache, LargeIndexLoadsWithItsLookup)
{
    // An index large enough to be read in several pieces (with an entry cut across a
    // piece's end) and for its lookup to be built in parts: runs of equal keys, keys
    // repeated far apart, clear entries among them and a clear tail.
    RunDir dir;
    const int size = 200000;
    std::vector<DiskEntry> want((size_t)size);
    for (int n = 0; n < 150000; n++) {
        if (n % 97 == 0)
            continue;  // clear
        int k = n % 1000 < 10 ? n / 1000 : n < 120000 ? n : n - 100000;  // runs; repeats
        want[(size_t)n] = DiskEntry{k % 613, k / 613, (int8_t)(k % 21 - 4), (int8_t)(k % 23), {0, 0}};
    }
    std::string bytes = le32(77);
    for (const DiskEntry &e : want)
        bytes += diskentry(e.x, e.y, e.z, e.s);
    writefile("data/disk.dat", bytes);
    config_defaults();
    config.cache_size = size;
    diskindex_load();
    ASSERT_EQ(disk_size, size);
    EXPECT_EQ(disk_next, 77);
    EXPECT_EQ(indexbytes(), bytes);
    std::vector<DiskEntry> probes;
    for (int n = 0; n < size; n += 37)
        probes.push_back(want[(size_t)n]);
    probes.push_back(DiskEntry{612, 999, 0, 0, {0, 0}});  // absent
    auto check = [&](const char *when) {
        for (const DiskEntry &k : probes)
            ASSERT_EQ(disklookup(keyof(k)), scanindex(k)) << when << " " << k.x << "," << k.y;
    };
    check("after loading");
    // Stores take keys out of the lookup and put others in: the counts of repeated keys
    // and of the clear entries must have been right.
    // Their slots: first entries of runs, clear entries, entries anywhere.
    for (int i = 0; i < 300; i++) {
        int slot = i % 3 == 0 ? 1000 * (i % 150) : i % 3 == 1 ? 97 * (i % 1546) : (i * 7919) % 150000;
        probes.push_back(disk_index[slot]);  // the key the store takes away
        disk_next = slot;
        storebytes(probes[(size_t)i * 11 % probes.size()], "tile", i % 5 ? 4 : 40);
    }
    check("after stores");
    EXPECT_EQ(readfile("data/disk.dat"), indexbytes());
}
