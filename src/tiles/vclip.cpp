// Scaling and clipping of a vector tile's geometry to the raster units of the tile it is
// drawn into. Pure functions; the caller owns the point buffers.
#include "tiles/vclip.h"

#include <algorithm>

#include "core/geometry.h"

// ---- constants ---------------------------------------------------------------------
static const int64_t ONE = RASTER_ONE;                 // a pixel in raster units
static const int64_t LO = VCLIP_LO, HI = VCLIP_HI;     // the margin box, raster units
static const int32_t COORD_MAX = 1 << 24;  // source coordinates are cut to +-this, units
static const int64_t THIN = RASTER_ONE / 2;  // points closer than this to the one before go

VClip vclip_make(uint32_t extent, int depth, TileKey src, TileKey k)
{
    VClip t{};
    t.extent = extent;
    int64_t side = (int64_t)TILE_SIZE * ONE << depth;  // the source's side in raster units
    int log2 = 0;
    while (log2 < 31 && ((uint32_t)1 << log2) < extent)
        log2++;
    t.pow2 = ((uint32_t)1 << log2) == extent;
    int sidelog = 16 + depth;  // log2 of side
    t.shift = sidelog - log2;
    t.scale = side;
    t.narrow = t.pow2 && depth == 0 && t.shift <= 6;  // 2^24 << 6 fits an int32
    t.ox = (int64_t)(k.x - ((int64_t)src.x << depth)) * TILE_SIZE * ONE;
    t.oy = (int64_t)(k.y - ((int64_t)src.y << depth)) * TILE_SIZE * ONE;
    // Raster units back to source units: side and extent are powers of two or small
    // enough here (side <= 2^38, extent <= 2^24) for the products to fit.
    auto back = [&](int64_t v) { return v * (int64_t)extent / side; };
    t.x0 = back(t.ox + LO) - 1, t.x1 = back(t.ox + HI) + 1;
    t.y0 = back(t.oy + LO) - 1, t.y1 = back(t.oy + HI) + 1;
    return t;
}

int64_t vclip_scale(const VClip &t, int32_t p)
{
    int64_t v = std::max<int64_t>(-COORD_MAX, std::min<int64_t>(COORD_MAX, p));
    if (t.pow2)
        return t.shift >= 0 ? v * ((int64_t)1 << t.shift) : v >> -t.shift;
    return v * t.scale / t.extent;
}

// ---- clipping against the tile and its margin ---------------------------------------

static bool inside(int64_t x, int64_t y, int edge)
{
    switch (edge) {
    case 0: return x >= LO;
    case 1: return x <= HI;
    case 2: return y >= LO;
    default: return y <= HI;
    }
}

// Where segment a-b crosses the edge's line (a and b on its two sides). A long segment
// is first halved towards the crossing until its spans fit 30 bits, so that the last
// step's products fit 64 bits and the crossing is exact to a unit, however far away the
// ends lie.
static void crossing(int64_t ax, int64_t ay, int64_t bx, int64_t by, int edge, int64_t &x, int64_t &y)
{
    const int64_t FIT = (int64_t)1 << 30;
    bool ain = inside(ax, ay, edge);
    while (bx - ax > FIT || ax - bx > FIT || by - ay > FIT || ay - by > FIT) {
        int64_t mx = ax / 2 + bx / 2, my = ay / 2 + by / 2;
        if (inside(mx, my, edge) == ain)
            ax = mx, ay = my;
        else
            bx = mx, by = my;
    }
    if (edge < 2) {
        x = edge == 0 ? LO : HI;
        y = bx == ax ? ay : ay + (by - ay) * (x - ax) / (bx - ax);
    } else {
        y = edge == 2 ? LO : HI;
        x = by == ay ? ax : ax + (bx - ax) * (y - ay) / (by - ay);
    }
}

void vclip_ring(std::vector<int64_t> &ring, std::vector<int64_t> &clipped)
{
    for (int edge = 0; edge < 4; edge++) {
        clipped.clear();
        size_t n = ring.size() / 2;
        for (size_t i = 0; i < n; i++) {
            int64_t ax = ring[2 * i], ay = ring[2 * i + 1];
            size_t j = (i + 1) % n;
            int64_t bx = ring[2 * j], by = ring[2 * j + 1];
            bool ain = inside(ax, ay, edge), bin = inside(bx, by, edge);
            if (ain) {
                clipped.push_back(ax);
                clipped.push_back(ay);
            }
            if (ain != bin) {
                int64_t x, y;
                crossing(ax, ay, bx, by, edge, x, y);
                clipped.push_back(x);
                clipped.push_back(y);
            }
        }
        ring.swap(clipped);
        if (ring.empty())
            return;
    }
}

bool vclip_segment(int64_t &ax, int64_t &ay, int64_t &bx, int64_t &by)
{
    for (int edge = 0; edge < 4; edge++) {
        bool ain = inside(ax, ay, edge), bin = inside(bx, by, edge);
        if (!ain && !bin)
            return false;
        if (!ain)
            crossing(ax, ay, bx, by, edge, ax, ay);
        else if (!bin)
            crossing(ax, ay, bx, by, edge, bx, by);
    }
    return true;
}

// Drops from `ring` each point closer than THIN to the point kept before it (the last
// point stays), so that a line drawn small costs what its pixels need: every vertex
// is a join of its own to the rasteriser.
static void thin(std::vector<int64_t> &ring)
{
    size_t n = ring.size() / 2, kept = 1;
    for (size_t i = 1; i < n; i++) {
        int64_t dx = ring[2 * i] - ring[2 * kept - 2], dy = ring[2 * i + 1] - ring[2 * kept - 1];
        if (i + 1 < n && dx < THIN && dx > -THIN && dy < THIN && dy > -THIN)
            continue;
        ring[2 * kept] = ring[2 * i];
        ring[2 * kept + 1] = ring[2 * i + 1];
        kept++;
    }
    ring.resize(2 * kept);
}

bool vclip_read(const MvtPoint *q, uint32_t count, const VClip &t, std::vector<int64_t> &ring, bool &boxed)
{
    ring.clear();
    // Most parts of a tile drawn past its source's level lie outside it: told in source
    // units, before any point is scaled.
    int32_t sx0 = INT32_MAX, sy0 = INT32_MAX, sx1 = INT32_MIN, sy1 = INT32_MIN;
    for (uint32_t i = 0; i < count; i++) {
        sx0 = std::min(sx0, q[i].x), sx1 = std::max(sx1, q[i].x);
        sy0 = std::min(sy0, q[i].y), sy1 = std::max(sy1, q[i].y);
    }
    if (count == 0 || sx1 < t.x0 || sx0 > t.x1 || sy1 < t.y0 || sy0 > t.y1)
        return false;
    // Scaling keeps order, so the corners of the part's box scale to the scaled box.
    int64_t x0 = vclip_scale(t, sx0) - t.ox, x1 = vclip_scale(t, sx1) - t.ox;
    int64_t y0 = vclip_scale(t, sy0) - t.oy, y1 = vclip_scale(t, sy1) - t.oy;
    boxed = x0 >= LO && x1 <= HI && y0 >= LO && y1 <= HI;
    if (x1 < LO || x0 > HI || y1 < LO || y0 > HI)
        return false;
    ring.resize(2 * (size_t)count);
    int64_t *out = ring.data();
    if (t.narrow) {
        // A tile at its source's own level, extent a power of two up to 4096 and more:
        // 32-bit shifts, the console's cheap case.
        for (uint32_t i = 0; i < count; i++) {
            int32_t x = std::max<int32_t>(-COORD_MAX, std::min<int32_t>(COORD_MAX, q[i].x));
            int32_t y = std::max<int32_t>(-COORD_MAX, std::min<int32_t>(COORD_MAX, q[i].y));
            out[2 * i] = t.shift >= 0 ? x * (1 << t.shift) : x >> -t.shift;
            out[2 * i + 1] = t.shift >= 0 ? y * (1 << t.shift) : y >> -t.shift;
        }
    } else {
        for (uint32_t i = 0; i < count; i++) {
            out[2 * i] = vclip_scale(t, q[i].x) - t.ox;
            out[2 * i + 1] = vclip_scale(t, q[i].y) - t.oy;
        }
    }
    thin(ring);
    return true;
}

