// Tests of the scaling and clipping of vector geometry: sources levels above the drawn
// tile, extents that are no power of two, and coordinates far past any tile, clipped to
// the margin box without overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/raster.h"
#include "tiles/vclip.h"

namespace {

const int64_t PX = RASTER_ONE;

TileKey key(int zoom, int x, int y)
{
    return TileKey{x, y, 17 - zoom, 0};
}

}  // namespace

TEST(VectorClip, SourceUnitsBecomeTheDrawnTilesPixels)
{
    // A point at the middle of its source tile, for extents power of two or not, at the
    // source's own level and drawn 1, 5 and 22 levels below it.
    struct Case {
        uint32_t extent;
        int depth;
    } cases[] = {{4096, 0}, {4096, 1}, {4096, 5}, {4096, 22}, {4000, 0}, {4000, 3}, {1 << 20, 2}, {16, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.extent) + " " + std::to_string(c.depth));
        TileKey src = key(10, 300, 400);
        int half = c.depth ? 1 << (c.depth - 1) : 0;
        // The drawn tile whose north-west corner is the source's middle.
        TileKey k = key(10 + c.depth, (300 << c.depth) + half, (400 << c.depth) + half);
        VClip t = vclip_make(c.extent, c.depth, src, k);
        MvtPoint mid{(int32_t)(c.extent / 2), (int32_t)(c.extent / 2)};
        MvtPoint quarter{(int32_t)(c.extent / 2 + c.extent / 4), (int32_t)(c.extent / 2)};
        std::vector<int64_t> ring;
        bool boxed = false;
        MvtPoint line[] = {mid, quarter};
        ASSERT_TRUE(vclip_read(line, 2, t, ring, boxed));
        ASSERT_EQ(ring.size(), 4u);
        int64_t want0 = c.depth ? 0 : 128 * PX;
        EXPECT_NEAR(ring[0], want0, 1);
        EXPECT_NEAR(ring[1], want0, 1);
        // A quarter of the source is 64 pixels at its level, twice as many a level down.
        int64_t quarterpx = c.depth > 20 ? 0 : (64 * PX) << c.depth;
        if (quarterpx) {
            EXPECT_NEAR(ring[2] - ring[0], quarterpx, 1 << c.depth);
        }
    }
}

TEST(VectorClip, FarGeometryIsCutToTheMarginBoxWithoutOverflow)
{
    const int64_t far = (int64_t)1 << 46;
    // A horizontal segment across the whole world at the tile's middle row.
    int64_t ax = -far, ay = 128 * PX, bx = far, by = 128 * PX;
    ASSERT_TRUE(vclip_segment(ax, ay, bx, by));
    EXPECT_EQ(ax, VCLIP_LO);
    EXPECT_EQ(bx, VCLIP_HI);
    EXPECT_EQ(ay, 128 * PX);
    EXPECT_EQ(by, 128 * PX);
    // A diagonal through the tile's middle keeps its slope within a pixel.
    ax = -far, ay = -far, bx = far + 256 * PX, by = far + 256 * PX;
    ASSERT_TRUE(vclip_segment(ax, ay, bx, by));
    EXPECT_NEAR(ax, ay, PX);
    EXPECT_NEAR(bx, by, PX);
    // Wholly outside, on one side: nothing.
    ax = -far, ay = -far, bx = -far / 2, by = 100 * PX;
    EXPECT_FALSE(vclip_segment(ax, ay, bx, by));
    // A square far larger than the world becomes the margin box; one beside it, nothing.
    std::vector<int64_t> ring = {-far, -far, far, -far, far, far, -far, far}, scratch;
    vclip_ring(ring, scratch);
    ASSERT_EQ(ring.size(), 8u);
    for (size_t i = 0; i < ring.size(); i++)
        EXPECT_TRUE(ring[i] == VCLIP_LO || ring[i] == VCLIP_HI) << i;
    ring = {far, far, 2 * far, far, 2 * far, 2 * far};
    vclip_ring(ring, scratch);
    EXPECT_TRUE(ring.empty());
}

TEST(VectorClip, PointsWithinHalfAPixelAreDroppedButTheLastStays)
{
    // Extent 4096 at its own level: 16 units a pixel.
    VClip t = vclip_make(4096, 0, key(3, 1, 1), key(3, 1, 1));
    std::vector<MvtPoint> pts = {{0, 0}, {4, 0}, {7, 3}, {40, 0}, {41, 1}, {42, 0}};
    std::vector<int64_t> ring;
    bool boxed = false;
    ASSERT_TRUE(vclip_read(pts.data(), (uint32_t)pts.size(), t, ring, boxed));
    EXPECT_TRUE(boxed);
    // (0,0) kept, (4,0) and (7,3) within half a pixel of it, (40,0) kept, (41,1) within
    // half a pixel of (40,0), and the last point (42,0) always kept.
    std::vector<int64_t> want = {0, 0, 40 * 16, 0, 42 * 16, 0};
    EXPECT_EQ(ring, want);
    // A part wholly off the tile and its margin is refused before any scaling.
    std::vector<MvtPoint> off = {{-4000, -4000}, {-3000, -3500}};
    EXPECT_FALSE(vclip_read(off.data(), 2, t, ring, boxed));
    EXPECT_TRUE(ring.empty());
}
