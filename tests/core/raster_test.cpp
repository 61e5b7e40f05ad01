// The rasteriser by its pictures: coverage of known shapes on half pixels, both fill
// rules on holes and overlaps, coordinates at the ends of int32, strokes measured across,
// thin lines, dashes and their phase, blending, and a path beyond its memory.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "core/raster.h"

namespace {

const int ONE = RASTER_ONE;

struct RasterFree {
    void operator()(Raster *r) const { raster_free(r); }
};
using RasterPtr = std::unique_ptr<Raster, RasterFree>;

RasterPtr newraster()
{
    RasterPtr r(raster_new());
    EXPECT_NE(r, nullptr);
    return r;
}

// A w x h picture, white unless told; ink() is the black drawn at a pixel, 0..1.
struct Canvas {
    int w, h;
    std::vector<uint16_t> px;
    Canvas(int w_, int h_, uint16_t bg = 0xFFFF) : w(w_), h(h_), px((size_t)w_ * h_, bg) {}
    RasterTarget target() { return RasterTarget{px.data(), w, w, h}; }
    uint16_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    double ink(int x, int y) const { return (63 - ((at(x, y) >> 5) & 63)) / 63.0; }
    // Pixels with any ink: the blend's 32 levels put each within 1/64 of its coverage.
    int touched() const
    {
        int n = 0;
        for (uint16_t p : px)
            n += p != 0xFFFF;
        return n;
    }
    double total() const
    {
        double s = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                s += ink(x, y);
        return s;
    }
};

// A closed polygon of points in pixels (x, y pairs) into the path.
void polygon(Raster *r, std::initializer_list<double> xy)
{
    std::vector<double> v(xy);
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        int32_t x = (int32_t)lround(v[i] * ONE), y = (int32_t)lround(v[i + 1] * ONE);
        if (i == 0)
            raster_move(r, x, y);
        else
            raster_line(r, x, y);
    }
    raster_close(r);
}

const double TOL = 0.04;  // the blend's 32 levels and rounding, of a pixel's coverage

}  // namespace

// A square with its corners on pixel centres: full inside, half along its sides, a
// quarter in its corners, nothing outside, whichever way round and by either rule.
TEST(Raster, SquareOnHalfPixelsHasHalfCoveredEdges)
{
    for (RasterRule rule : {RASTER_NONZERO, RASTER_EVENODD})
        for (int clockwise : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "rule " << rule << " clockwise " << clockwise);
            RasterPtr r = newraster();
            Canvas c(10, 10);
            if (clockwise)
                polygon(r.get(), {2.5, 2.5, 6.5, 2.5, 6.5, 6.5, 2.5, 6.5});
            else
                polygon(r.get(), {2.5, 2.5, 2.5, 6.5, 6.5, 6.5, 6.5, 2.5});
            raster_fill(r.get(), c.target(), 0x0000, 255, rule);
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 10; x++) {
                    double ex = x < 2 || x > 6 ? 0 : (x == 2 || x == 6) ? 0.5 : 1;
                    double ey = y < 2 || y > 6 ? 0 : (y == 2 || y == 6) ? 0.5 : 1;
                    EXPECT_NEAR(c.ink(x, y), ex * ey, TOL) << x << "," << y;
                }
            EXPECT_NEAR(c.total(), 16.0, 0.2);
        }
}

// Polygons whose area is known, at fractional places and slopes: the ink drawn is the area.
TEST(Raster, FilledAreaIsExact)
{
    struct Case {
        const char *name;
        std::vector<double> xy;
        double area;
    } cases[] = {
        {"triangle", {1.3, 1.7, 17.9, 4.2, 6.1, 15.4}, 0.5 * fabs((17.9 - 1.3) * (15.4 - 1.7) - (6.1 - 1.3) * (4.2 - 1.7))},
        {"thin sliver", {0.5, 3.0, 19.5, 3.3, 19.5, 3.6}, 0.5 * 19.0 * 0.3},
        {"steep", {9.1, 0.2, 9.9, 0.2, 10.6, 19.8, 9.8, 19.8}, 0.8 * 19.6},
        {"in one pixel", {4.25, 4.25, 4.75, 4.25, 4.75, 4.75}, 0.125},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RasterPtr r = newraster();
        Canvas c(20, 20);
        for (size_t i = 0; i < k.xy.size(); i += 2) {
            int32_t x = (int32_t)lround(k.xy[i] * ONE), y = (int32_t)lround(k.xy[i + 1] * ONE);
            (i ? raster_line : raster_move)(r.get(), x, y);
        }
        raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_NONZERO);
        EXPECT_NEAR(c.total(), k.area, 0.01 * k.area + c.touched() / 64.0);
    }
}

// An outer square and an inner one: turning the same way, non-zero fills the hole and
// even-odd leaves it; turning the other way, both leave it. A second, separate square
// is filled by both.
TEST(Raster, HolesByRule)
{
    struct Case {
        int reversed;  // the inner square turns the other way
        RasterRule rule;
        double hole;   // ink expected in the hole
    } cases[] = {
        {0, RASTER_NONZERO, 1},
        {0, RASTER_EVENODD, 0},
        {1, RASTER_NONZERO, 0},
        {1, RASTER_EVENODD, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "reversed " << k.reversed << " rule " << k.rule);
        RasterPtr r = newraster();
        Canvas c(30, 20);
        polygon(r.get(), {1, 1, 17, 1, 17, 17, 1, 17});
        if (k.reversed)
            polygon(r.get(), {5, 5, 5, 13, 13, 13, 13, 5});
        else
            polygon(r.get(), {5, 5, 13, 5, 13, 13, 5, 13});
        polygon(r.get(), {20, 2, 28, 2, 28, 10, 20, 10});
        raster_fill(r.get(), c.target(), 0x0000, 255, k.rule);
        EXPECT_NEAR(c.ink(9, 9), k.hole, TOL);
        EXPECT_NEAR(c.ink(5, 9), k.hole * 0.5 + 0.5 * 0, 0.5 + TOL);  // its edge lies within
        EXPECT_NEAR(c.ink(2, 9), 1, TOL);
        EXPECT_NEAR(c.ink(24, 6), 1, TOL);
        EXPECT_NEAR(c.ink(18, 9), 0, TOL);
        EXPECT_NEAR(c.total(), 16 * 16 - 64 * (1 - k.hole) + 64, 0.5);
    }
}

// A five-pointed star drawn in one stroke overlaps itself: its centre is wound twice,
// filled by non-zero and empty by even-odd; its points are filled by both.
TEST(Raster, SelfOverlapDiffersByRule)
{
    for (RasterRule rule : {RASTER_NONZERO, RASTER_EVENODD}) {
        SCOPED_TRACE(rule);
        RasterPtr r = newraster();
        Canvas c(40, 40);
        const double pi = 3.14159265358979;
        for (int i = 0; i < 5; i++) {
            double a = -pi / 2 + i * 4 * pi / 5;
            int32_t x = (int32_t)lround((20 + 18 * cos(a)) * ONE);
            int32_t y = (int32_t)lround((20 + 18 * sin(a)) * ONE);
            (i ? raster_line : raster_move)(r.get(), x, y);
        }
        raster_fill(r.get(), c.target(), 0x0000, 255, rule);
        EXPECT_NEAR(c.ink(20, 20), rule == RASTER_NONZERO ? 1 : 0, TOL);
        EXPECT_NEAR(c.ink(20, 5), 1, TOL);  // the top point
        EXPECT_NEAR(c.ink(2, 2), 0, TOL);
    }
}

// Coordinates at the ends of int32 and as far out as real tiles put them: clipped
// without overflow, the picture is what the part inside would give.
TEST(Raster, CoordinatesAcrossInt32AreClipped)
{
    const int32_t L = INT32_MIN, H = INT32_MAX;
    {  // a square round the whole range covers every pixel
        RasterPtr r = newraster();
        Canvas c(16, 16);
        raster_move(r.get(), L, L);
        raster_line(r.get(), H, L);
        raster_line(r.get(), H, H);
        raster_line(r.get(), L, H);
        raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_NONZERO);
        EXPECT_NEAR(c.total(), 256, 0.01);
    }
    {  // the half below the diagonal through the whole range: x < y filled
        RasterPtr r = newraster();
        Canvas c(16, 16);
        raster_move(r.get(), L, L);
        raster_line(r.get(), H, H);
        raster_line(r.get(), L, H);
        raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_EVENODD);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                EXPECT_NEAR(c.ink(x, y), x < y ? 1 : x == y ? 0.5 : 0, 0.06) << x << "," << y;
    }
    {  // a 2 px line across the whole range, along that diagonal
        RasterPtr r = newraster();
        Canvas c(16, 16);
        raster_move(r.get(), L, L);
        raster_line(r.get(), H, H);
        raster_stroke(r.get(), c.target(), 2 * ONE, RASTER_BUTT, 0x0000, 255);
        EXPECT_NEAR(c.ink(8, 8), 1, TOL);
        EXPECT_NEAR(c.ink(12, 3), 0, TOL);
        EXPECT_NEAR(c.ink(0, 15), 0, TOL);
        // 16 px of diagonal inside, 2 px wide, less the corners' triangles it leaves out
        EXPECT_NEAR(c.total(), 16 * sqrt(2.0) * 2 - 2, c.touched() / 64.0);
    }
    {  // a tile's polygon reaching -10,113..23,816 of a 4096 extent, scaled to 256 px
        RasterPtr r = newraster();
        Canvas c(256, 256);
        auto px = [](int v) { return (int32_t)((int64_t)v * 256 * ONE / 4096); };
        raster_move(r.get(), px(-10113), px(-10113));
        raster_line(r.get(), px(23816), px(-10113));
        raster_line(r.get(), px(23816), px(2048));
        raster_line(r.get(), px(-10113), px(2048));
        raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_NONZERO);
        EXPECT_NEAR(c.total(), 256 * 128, 1);
    }
}

// A stroke's ink is its width times its length, plus what its caps add, at any angle;
// and across a straight one it is the width.
TEST(Raster, StrokeWidthsMeasured)
{
    struct Case {
        double wide;  // px
        double angle; // degrees
        RasterCap cap;
    } cases[] = {
        {1, 0, RASTER_BUTT},    {2, 0, RASTER_BUTT},     {3.5, 0, RASTER_BUTT},  {8, 0, RASTER_BUTT},
        {1, 30, RASTER_BUTT},   {2.5, 45, RASTER_BUTT},  {5, 71, RASTER_BUTT},   {3, 90, RASTER_BUTT},
        {4, 20, RASTER_ROUND},  {10, 60, RASTER_ROUND},  {4, 20, RASTER_SQUARE}, {6, 135, RASTER_SQUARE},
    };
    const double pi = 3.14159265358979;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.wide << " px at " << k.angle << " cap " << k.cap);
        RasterPtr r = newraster();
        Canvas c(80, 80);
        const double len = 40, a = k.angle * pi / 180;
        double x0 = 40 - len / 2 * cos(a), y0 = 40 - len / 2 * sin(a);
        double x1 = 40 + len / 2 * cos(a), y1 = 40 + len / 2 * sin(a);
        raster_move(r.get(), (int32_t)lround(x0 * ONE), (int32_t)lround(y0 * ONE));
        raster_line(r.get(), (int32_t)lround(x1 * ONE), (int32_t)lround(y1 * ONE));
        raster_stroke(r.get(), c.target(), (int32_t)lround(k.wide * ONE), k.cap, 0x0000, 255);
        double area = len * k.wide;
        if (k.cap == RASTER_ROUND)
            area += pi * k.wide * k.wide / 4;
        if (k.cap == RASTER_SQUARE)
            area += k.wide * k.wide;
        EXPECT_NEAR(c.total(), area, 0.015 * area + 0.3);
        if (k.angle == 0) {  // across, at the middle column
            double across = 0;
            for (int y = 0; y < 80; y++)
                across += c.ink(40, y);
            EXPECT_NEAR(across, k.wide, 0.05);
        }
    }
}

// A polyline with sharp and gentle turns and a closed ring: round joins leave no gap nor
// bulge (the ink matches the area of the sausage), and the ring leaves its inside empty.
TEST(Raster, JoinsAndRings)
{
    const double pi = 3.14159265358979;
    {  // a right angle, 4 px wide, round caps: two arms and a whole disc's worth of ends
        RasterPtr r = newraster();
        Canvas c(60, 60);
        raster_move(r.get(), 10 * ONE, 10 * ONE);
        raster_line(r.get(), 40 * ONE, 10 * ONE);
        raster_line(r.get(), 40 * ONE, 45 * ONE);
        raster_stroke(r.get(), c.target(), 4 * ONE, RASTER_ROUND, 0x0000, 255);
        double area = (30 + 35) * 4 + pi * 4;          // arms, both caps
        area += pi * 4 / 4;                           // the outer quarter disc of the join
        area -= 4;                                    // the corner square counted twice
        EXPECT_NEAR(c.total(), area, 0.015 * area);
        EXPECT_NEAR(c.ink(40, 9), 1, TOL);            // in the join
        EXPECT_NEAR(c.ink(30, 30), 0, TOL);
    }
    {  // a turn back on itself and a zigzag of short segments: drawn, never a hole
        RasterPtr r = newraster();
        Canvas c(60, 30);
        raster_move(r.get(), 5 * ONE, 15 * ONE);
        for (int i = 1; i <= 25; i++)
            raster_line(r.get(), (5 + 2 * i) * ONE, (i & 1 ? 13 : 17) * ONE);
        raster_line(r.get(), 20 * ONE, 15 * ONE);
        raster_stroke(r.get(), c.target(), 3 * ONE, RASTER_BUTT, 0x0000, 255);
        for (int x = 8; x < 54; x++)
            EXPECT_NEAR(c.ink(x, 15), 1, TOL) << x;
    }
    {  // a square ring, 2 px wide, closed: its band and nothing inside
        for (int reversed : {0, 1}) {
            RasterPtr r = newraster();
            Canvas c(40, 40);
            if (reversed)
                polygon(r.get(), {10, 10, 10, 30, 30, 30, 30, 10});
            else
                polygon(r.get(), {10, 10, 30, 10, 30, 30, 10, 30});
            raster_stroke(r.get(), c.target(), 2 * ONE, RASTER_BUTT, 0x0000, 255);
            EXPECT_NEAR(c.ink(20, 20), 0, TOL);
            EXPECT_NEAR(c.ink(10, 20), 1, TOL);
            EXPECT_NEAR(c.ink(9, 9), pi / 4, 0.1);  // a quarter disc, its arc within 1/8 px
            double area = 22 * 22 - 18 * 18 - (4 - pi);  // band with round outer corners
            EXPECT_NEAR(c.total(), area, 0.015 * area);
        }
    }
}

// Lines thinner than a pixel are a pixel wide and as much fainter: the ink across is
// their width.
TEST(Raster, ThinLines)
{
    for (double wide : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(wide);
        RasterPtr r = newraster();
        Canvas c(40, 20);
        raster_move(r.get(), 2 * ONE, 10 * ONE + ONE / 2);
        raster_line(r.get(), 38 * ONE, 10 * ONE + ONE / 2);
        raster_stroke(r.get(), c.target(), (int32_t)(wide * ONE), RASTER_BUTT, 0x0000, 255);
        EXPECT_NEAR(c.ink(20, 10), wide, TOL);
        EXPECT_NEAR(c.ink(20, 9) + c.ink(20, 11), 0, TOL);
    }
    {  // a pixel-wide line between two rows spreads half onto each
        RasterPtr r = newraster();
        Canvas c(40, 20);
        raster_move(r.get(), 2 * ONE, 10 * ONE);
        raster_line(r.get(), 38 * ONE, 10 * ONE);
        raster_stroke(r.get(), c.target(), ONE, RASTER_BUTT, 0x0000, 255);
        EXPECT_NEAR(c.ink(20, 9), 0.5, TOL);
        EXPECT_NEAR(c.ink(20, 10), 0.5, TOL);
    }
}

// Dashes: on and off by the pattern along the line, an odd pattern taken twice, the
// phase carried through turns and through the part of the line outside the picture.
TEST(Raster, Dashes)
{
    struct Case {
        const char *name;
        std::vector<int32_t> dash;  // px
        double start;               // px, where the line starts (left of 0: outside)
        const char *row;            // '#' on, '.' off, from column 0
    } cases[] = {
        {"4 on 4 off", {4, 4}, 0, "####....####....####....####...."},
        {"odd pattern twice", {2, 1, 3}, 0, "##.###..#...##.###..#...##.###.."},
        {"phase from outside", {4, 4}, -37, "...####....####....####....####."},
        {"far outside", {4, 4}, -1000003, "#....####....####....####....###"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RasterPtr r = newraster();
        Canvas c(32, 8);
        std::vector<int32_t> dash;
        for (int32_t d : k.dash)
            dash.push_back(d * ONE);
        raster_move(r.get(), (int32_t)lround(k.start * ONE), 4 * ONE);
        raster_line(r.get(), 40 * ONE, 4 * ONE);
        raster_stroke(r.get(), c.target(), 2 * ONE, RASTER_BUTT, 0x0000, 255, dash.data(), (int)dash.size());
        for (int x = 0; x < 32; x++)
            EXPECT_NEAR(c.ink(x, 4), k.row[x] == '#' ? 1 : 0, TOL) << x;
    }
    {  // through a right-angle turn the pattern runs on: 6 px on, 4 off along the path
        RasterPtr r = newraster();
        Canvas c(32, 32);
        const int32_t dash[] = {6 * ONE, 4 * ONE};
        raster_move(r.get(), 0, 4 * ONE + ONE / 2);
        raster_line(r.get(), 18 * ONE + ONE / 2, 4 * ONE + ONE / 2);  // 18.5 px: in the 2nd off
        raster_line(r.get(), 18 * ONE + ONE / 2, 32 * ONE);
        raster_stroke(r.get(), c.target(), ONE, RASTER_BUTT, 0x0000, 255, dash, 2);
        // along the turn: 0..6 on, 6..10 off, 10..16 on, 16..20 off (18.5 + 1.5 down),
        // 20..26 on: rows 6..11 of the down leg
        EXPECT_NEAR(c.ink(3, 4), 1, TOL);
        EXPECT_NEAR(c.ink(8, 4), 0, TOL);
        EXPECT_NEAR(c.ink(17, 4), 0, TOL);
        EXPECT_NEAR(c.ink(18, 5), 0, TOL);
        EXPECT_NEAR(c.ink(18, 8), 1, TOL);
        EXPECT_NEAR(c.ink(18, 13), 0, TOL);
    }
    {  // a pattern too fine or with a negative length draws the line whole
        for (std::vector<int32_t> dash : std::vector<std::vector<int32_t>>{{0, 0}, {8, 8, -1}, {}}) {
            RasterPtr r = newraster();
            Canvas c(32, 8);
            raster_move(r.get(), 0, 4 * ONE);
            raster_line(r.get(), 32 * ONE, 4 * ONE);
            raster_stroke(r.get(), c.target(), 2 * ONE, RASTER_BUTT, 0x0000, 255, dash.data(),
                          (int)dash.size());
            EXPECT_NEAR(c.total(), 64, 0.5);
        }
    }
}

// Colour at an opacity over a background, per channel, inside a shape and on its edge.
TEST(Raster, AlphaBlending)
{
    struct Case {
        uint16_t bg, fg;
        int alpha;
        int r, g, b;  // expected inside, 5-6-5 levels
    } cases[] = {
        {0x001F, 0xF800, 255, 31, 0, 0},   // opaque red over blue
        {0x001F, 0xF800, 128, 16, 0, 16},  // half red, half blue
        {0xFFFF, 0x0000, 64, 23, 47, 23},  // a quarter black over white
        {0x07E0, 0x07E0, 100, 0, 63, 0},   // a colour over itself stays
        {0x1234, 0xFFFF, 0, 2, 17, 20},    // transparent: nothing
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.bg << " " << k.fg << std::dec << " " << k.alpha);
        RasterPtr r = newraster();
        Canvas c(8, 8, k.bg);
        polygon(r.get(), {2, 2, 6.5, 2, 6.5, 6, 2, 6});
        raster_fill(r.get(), c.target(), k.fg, k.alpha, RASTER_NONZERO);
        uint16_t in = c.at(3, 3), edge = c.at(6, 3);
        EXPECT_NEAR(in >> 11, k.r, 1);
        EXPECT_NEAR((in >> 5) & 63, k.g, 1);
        EXPECT_NEAR(in & 31, k.b, 1);
        // the edge pixel is half covered: half way from the background to the inside
        int bgr = k.bg >> 11, bgg = (k.bg >> 5) & 63, bgb = k.bg & 31;
        EXPECT_NEAR(edge >> 11, (bgr + k.r) / 2.0, 1);
        EXPECT_NEAR((edge >> 5) & 63, (bgg + k.g) / 2.0, 1.5);
        EXPECT_NEAR(edge & 31, (bgb + k.b) / 2.0, 1);
        EXPECT_EQ(c.at(0, 0), k.bg);
    }
}

// One raster reused: a shape cut by the picture's edges leaves nothing behind for the
// next, on a target of another size too; each draw empties the path; a row's pixels past
// the target's width (its pitch is longer) are never written.
TEST(Raster, ReuseLeavesNothingBehind)
{
    RasterPtr r = newraster();
    std::vector<uint16_t> wide((size_t)80 * 64, 0x1234);
    RasterTarget t = {wide.data(), 80, 64, 64};
    polygon(r.get(), {-10, 30.3, 80, 20.7, 90, 70, 40.5, 90});
    raster_fill(r.get(), t, 0x0000, 255, RASTER_NONZERO);
    raster_move(r.get(), -5000 * ONE, 10 * ONE);
    raster_line(r.get(), 5000 * ONE, 50 * ONE);
    raster_stroke(r.get(), t, 3 * ONE, RASTER_ROUND, 0x0000, 200);
    for (int y = 0; y < 64; y++)
        for (int x = 64; x < 80; x++)
            ASSERT_EQ(wide[(size_t)y * 80 + x], 0x1234) << x << "," << y;
    EXPECT_EQ(wide[(size_t)40 * 80 + 63], 0x0000);  // the fill reached the right edge

    for (int side : {64, 16, 100}) {
        SCOPED_TRACE(side);
        Canvas used(side, side), fresh(side, side);
        polygon(r.get(), {3.3, 2.1, 12.8, 7.7, 5.2, 14.9});
        raster_fill(r.get(), used.target(), 0x0000, 255, RASTER_EVENODD);
        RasterPtr other = newraster();
        polygon(other.get(), {3.3, 2.1, 12.8, 7.7, 5.2, 14.9});
        raster_fill(other.get(), fresh.target(), 0x0000, 255, RASTER_EVENODD);
        EXPECT_EQ(used.px, fresh.px);
        raster_fill(r.get(), used.target(), 0x0000, 255, RASTER_NONZERO);  // an empty path
        raster_stroke(r.get(), used.target(), 4 * ONE, RASTER_ROUND, 0x0000, 255);
        EXPECT_EQ(used.px, fresh.px);
    }
}

// A path of more points than the raster holds is cut, not a crash; what was kept is
// drawn. Empty and degenerate targets and paths draw nothing.
TEST(Raster, LimitsAndDegenerateInput)
{
    RasterPtr r = newraster();
    Canvas c(64, 64);
    raster_move(r.get(), 0, 0);
    for (int i = 0; i < 400000; i++)  // a zigzag down the left half, then far beyond
        raster_line(r.get(), (i & 1 ? 32 : 0) * ONE, (i / 4000) * ONE);
    raster_line(r.get(), 0, 64 * ONE);
    raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_NONZERO);
    EXPECT_GT(c.total(), 100);
    EXPECT_NEAR(c.ink(60, 10), 0, TOL);

    Canvas d(8, 8);
    RasterTarget none = {nullptr, 8, 8, 8}, flat = {d.px.data(), 8, 0, 8};
    polygon(r.get(), {1, 1, 7, 1, 7, 7});
    raster_fill(r.get(), none, 0, 255, RASTER_NONZERO);
    polygon(r.get(), {1, 1, 7, 1, 7, 7});
    raster_stroke(r.get(), flat, ONE, RASTER_BUTT, 0, 255);
    raster_move(r.get(), 3 * ONE, 3 * ONE);  // a move alone, a line of one point
    raster_fill(r.get(), d.target(), 0, 255, RASTER_NONZERO);
    raster_line(r.get(), 3 * ONE, 3 * ONE);
    raster_stroke(r.get(), d.target(), 2 * ONE, RASTER_BUTT, 0, 255);
    raster_stroke(r.get(), d.target(), 0, RASTER_ROUND, 0, 255);
    EXPECT_EQ(d.total(), 0);
    // ...but a point with round caps is a dot
    raster_move(r.get(), 4 * ONE, 4 * ONE);
    raster_line(r.get(), 4 * ONE, 4 * ONE);
    raster_stroke(r.get(), d.target(), 4 * ONE, RASTER_ROUND, 0, 255);
    EXPECT_NEAR(d.total(), 3.14159 * 4, 0.3);
    raster_free(nullptr);

    // A quarter-pixel pattern along 100,000 segments across the picture (millions of
    // dashes): the dashes past the raster's count are cut, and the stroke ends.
    Canvas e(64, 64);
    raster_move(r.get(), 0, 0);
    for (int i = 0; i < 100000; i++)
        raster_line(r.get(), (i & 1) * 64 * ONE, (i % 64) * ONE);
    const int32_t fine[] = {ONE / 8, ONE / 8};
    raster_stroke(r.get(), e.target(), ONE, RASTER_ROUND, 0x0000, 255, fine, 2);
    EXPECT_GT(e.total(), 100);
}

// Paths of made-up points anywhere in int32, near the target and far from it, filled and
// stroked at any width, cap and dash: no pixel outside the target is ever written, and
// the raster stays usable (a known square after them is drawn exactly).
TEST(Raster, AnyInputStaysInsideTheTarget)
{
    uint32_t seed = 7;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto coord = [&]() -> int32_t {
        switch (next() % 4) {
        case 0: return (int32_t)next();                              // anywhere
        case 1: return (int32_t)(next() % (40 * ONE)) - 4 * ONE;      // about the target
        case 2: return (int32_t)(next() % 2 ? INT32_MAX - next() % 512 : INT32_MIN + next() % 512);
        default: return (int32_t)(next() % (1 << 20)) - (1 << 19);   // a tile's buffer
        }
    };
    RasterPtr r = newraster();
    const int W = 32, H = 24, PITCH = 40;  // a frame of 4 sentinel pixels all round
    std::vector<uint16_t> px((size_t)PITCH * (H + 8), 0x5555);
    RasterTarget t = {px.data() + 4 * PITCH + 4, PITCH, W, H};
    for (int i = 0; i < 400; i++) {
        int n = 1 + (int)(next() % 12);
        for (int j = 0; j < n; j++) {
            int what = (int)(next() % 8);
            if (what == 0)
                raster_move(r.get(), coord(), coord());
            else if (what == 1)
                raster_close(r.get());
            else
                raster_line(r.get(), coord(), coord());
        }
        int32_t dash[3] = {(int32_t)(next() % (8 * ONE)), (int32_t)(next() % (8 * ONE)), (int32_t)(next() % ONE)};
        uint16_t colour = (uint16_t)next();
        switch (next() % 3) {
        case 0: raster_fill(r.get(), t, colour, (int)(next() % 300) - 20, next() % 2 ? RASTER_EVENODD : RASTER_NONZERO); break;
        case 1: raster_stroke(r.get(), t, (int32_t)(next() % (1 << 18)) - 100, (RasterCap)(next() % 3), colour, 255); break;
        default: raster_stroke(r.get(), t, (int32_t)(next() % (6 * ONE)), (RasterCap)(next() % 3), colour, 200, dash, 1 + (int)(next() % 3)); break;
        }
    }
    int drawn = 0;
    for (int y = 0; y < H + 8; y++)
        for (int x = 0; x < PITCH; x++) {
            if (y < 4 || y >= H + 4 || x < 4 || x >= W + 4)
                ASSERT_EQ(px[(size_t)y * PITCH + x], 0x5555) << x << "," << y;
            else
                drawn += px[(size_t)y * PITCH + x] != 0x5555;
        }
    EXPECT_GT(drawn, W * H / 2);  // the shapes did reach the target
    Canvas c(W, H), fresh(W, H);
    polygon(r.get(), {2.5, 2.5, 6.5, 2.5, 6.5, 6.5, 2.5, 6.5});
    raster_fill(r.get(), c.target(), 0x0000, 255, RASTER_NONZERO);
    RasterPtr other = newraster();
    polygon(other.get(), {2.5, 2.5, 6.5, 2.5, 6.5, 6.5, 2.5, 6.5});
    raster_fill(other.get(), fresh.target(), 0x0000, 255, RASTER_NONZERO);
    EXPECT_EQ(c.px, fresh.px);
}
