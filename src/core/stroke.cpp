// Strokes: each sub-path cut to the target and a margin, offset half the width to both
// sides with round joins and the caps asked for, or cut into dashes first, as outlines
// that the non-zero rule fills. Integer arithmetic only.
#include "core/raster.h"

#include "core/rasterparts.h"

// cos of j 256ths of a turn, 0..64, in 1/65536.
static const int32_t COS256[65] = {
    65536, 65516, 65457, 65358, 65220, 65043, 64827, 64571, 64277, 63944, 63572,
    63162, 62714, 62228, 61705, 61145, 60547, 59914, 59244, 58538, 57798, 57022,
    56212, 55368, 54491, 53581, 52639, 51665, 50660, 49624, 48559, 47464, 46341,
    45190, 44011, 42806, 41576, 40320, 39040, 37736, 36410, 35062, 33692, 32303,
    30893, 29466, 28020, 26558, 25080, 23586, 22078, 20557, 19024, 17479, 15924,
    14359, 12785, 11204, 9616, 8022, 6424, 4821, 3216, 1608, 0,
};
static inline int64_t cos256(int j) { return j <= 64 ? COS256[j] : -COS256[128 - j]; }  // j 0..128
static inline int64_t sin256(int j) { return COS256[j < 64 ? 64 - j : j - 64]; }        // j 0..128

// 256ths of a turn per step of an arc of radius hw: a chord strays 1/8 px at most.
static int arcstep(int32_t hw)
{
    if (hw <= 384)
        return 32;
    if (hw <= 6 * 256)
        return 16;
    if (hw <= 24 * 256)
        return 8;
    if (hw <= 96 * 256)
        return 4;
    return 2;
}

// The same for a half turn (a round cap): a line up to 2 px wide takes three even steps
// of a sixth of a turn (a chord strays 1/7 px at most).
static int capstep(int32_t hw) { return hw <= 256 ? 43 : arcstep(hw); }

// The arc about (cx, cy) from offset (ux, uy) to offset (vx, vy), both hw long, turning
// the way x goes to y, no more than half a turn, in steps of step 256ths of a turn; the
// pen is at its start.
static void arc(Raster *r, int32_t cx, int32_t cy, int32_t ux, int32_t uy, int32_t vx, int32_t vy,
                int step)
{
    int64_t r2 = (int64_t)r->hw * r->hw;
    int64_t near = (r2 * sin256(step / 2)) >> 16;
    const int narrow = r->hw < 32768;  // the turns in 32 bits, at 1/32768
    for (int j = step; j <= 128; j += step) {
        int32_t wx, wy;
        if (narrow) {
            int32_t c = (int32_t)(cos256(j) + 1) >> 1, s = (int32_t)(sin256(j) + 1) >> 1;
            wx = (ux * c - uy * s + 16384) >> 15;
            wy = (uy * c + ux * s + 16384) >> 15;
        } else {
            int64_t c = cos256(j), s = sin256(j);
            wx = (int32_t)((ux * c - uy * s + 32768) >> 16);
            wy = (int32_t)((uy * c + ux * s + 32768) >> 16);
        }
        if ((int64_t)wx * vx + (int64_t)wy * vy >= 0 && (int64_t)wx * vy - (int64_t)wy * vx <= near)
            break;  // within half a step of the end
        pen_line(r, cx + wx, cy + wy);
    }
    pen_line(r, cx + vx, cy + vy);
}

static inline int64_t isqrt64(uint64_t v)
{
    uint64_t res = 0, bit = (uint64_t)1 << 62;
    while (bit > v)
        bit >>= 2;
    while (bit) {
        if (v >= res + bit) {
            v -= res + bit;
            res = (res >> 1) + bit;
        } else {
            res >>= 1;
        }
        bit >>= 2;
    }
    return (int64_t)res;
}

// The integer square root by Newton's steps down from a power of two above it.
static inline uint32_t isqrt32(uint32_t v)
{
    if (v < 2)
        return v;
    uint32_t x = 1u << ((33 - __builtin_clz(v)) >> 1), y = (x + v / x) >> 1;
    while (y < x) {
        x = y;
        y = (x + v / x) >> 1;
    }
    return x;
}

// The length of (dx, dy), any differences of int32s; long ones lose their low bits.
static int64_t length(int64_t dx, int64_t dy)
{
    if (dx < 0)
        dx = -dx;
    if (dy < 0)
        dy = -dy;
    if (dx < 32768 && dy < 32768)
        return isqrt32((uint32_t)(dx * dx + dy * dy));
    int shift = 0;
    while (dx >= (1 << 30) || dy >= (1 << 30)) {
        dx >>= 1;
        dy >>= 1;
        shift++;
    }
    return isqrt64((uint64_t)(dx * dx + dy * dy)) << shift;
}

// Offsets hw long to one side of each segment of p (n points, no two in a row the same)
// into r->nrm; returns 0 when there is no memory.
static int offsets(Raster *r, const RPoint *p, int n)
{
    r->nrm.n = 0;
    const int32_t hw = r->hw;
    for (int i = 0; i + 1 < n; i++) {
        // Inside the stroke's box: differences well within 32 bits. Long ones lose low
        // bits together (the direction is kept to 1/32768), so that the products below
        // stay in 32 bits: no 64-bit division on the console.
        int32_t dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        while (dx >= 32768 || dx <= -32768 || dy >= 32768 || dy <= -32768) {
            dx /= 2;
            dy /= 2;
        }
        int32_t len = (int32_t)isqrt32((uint32_t)(dx * dx + dy * dy));
        if (len <= 0)
            len = 1;
        int32_t ox, oy;
        if (hw < 32768) {
            ox = dy * hw;
            oy = -dx * hw;
            ox = (ox + (ox < 0 ? -len / 2 : len / 2)) / len;
            oy = (oy + (oy < 0 ? -len / 2 : len / 2)) / len;
        } else {
            ox = (int32_t)((int64_t)dy * hw / len);
            oy = (int32_t)((int64_t)-dx * hw / len);
        }
        if (!points_push(r->nrm, ox, oy))
            return 0;
    }
    return 1;
}

// The join at (vx, vy) from the side's offset a of the segment in to offset b of the
// one out (direction dout): round outside, straight across inside (the overlap this
// leaves turns the same way as the outline, so the non-zero fill covers it).
static void join(Raster *r, int32_t vx, int32_t vy, RPoint a, RPoint b, int64_t doutx, int64_t douty)
{
    if (a.x == b.x && a.y == b.y)
        return;
    if (doutx * a.x + douty * a.y > 0) {  // the turn is to this side
        pen_line(r, vx + b.x, vy + b.y);
        return;
    }
    arc(r, vx, vy, a.x, a.y, b.x, b.y, arcstep(r->hw));
}

// The side's outline past vertex (vx, vy): to the end of the segment in (offset a) and
// round the join to the segment out (offset b). A turn too gentle for an arc step takes
// one point half way between instead, a hair inside the true edge.
static void corner(Raster *r, int32_t vx, int32_t vy, RPoint a, RPoint b, int64_t doutx, int64_t douty)
{
    if ((int64_t)a.x * b.x + (int64_t)a.y * b.y >= r->gentle) {
        pen_line(r, vx + (int32_t)(((int64_t)a.x + b.x) >> 1), vy + (int32_t)(((int64_t)a.y + b.y) >> 1));
        return;
    }
    pen_line(r, vx + a.x, vy + a.y);
    join(r, vx, vy, a, b, doutx, douty);
}

// The cap at end point (x, y) of a piece whose offset there is o (the pen at (x, y) + o),
// leaving the pen at (x, y) - o.
static void endcap(Raster *r, RasterCap cap, int32_t x, int32_t y, RPoint o)
{
    if (cap == RASTER_ROUND) {
        arc(r, x, y, o.x, o.y, -o.x, -o.y, capstep(r->hw));
    } else if (cap == RASTER_SQUARE) {
        int32_t ex = -o.y, ey = o.x;  // forward, hw long
        pen_line(r, x + o.x + ex, y + o.y + ey);
        pen_line(r, x - o.x + ex, y - o.y + ey);
        pen_line(r, x - o.x, y - o.y);
    } else {
        pen_line(r, x - o.x, y - o.y);
    }
}

// The outline of a piece that is a point: a disc or a square about it.
static void dot(Raster *r, RasterCap cap, int32_t x, int32_t y)
{
    int32_t hw = r->hw;
    if (cap == RASTER_ROUND) {
        pen_move(r, x + hw, y);
        arc(r, x, y, hw, 0, -hw, 0, capstep(hw));
        arc(r, x, y, -hw, 0, hw, 0, capstep(hw));
        pen_close(r);
    } else if (cap == RASTER_SQUARE) {
        pen_move(r, x - hw, y - hw);
        pen_line(r, x + hw, y - hw);
        pen_line(r, x + hw, y + hw);
        pen_line(r, x - hw, y + hw);
        pen_close(r);
    }
}

// Drops points equal to the one before; returns the count left.
static int dedupe(RPoint *p, int n)
{
    int m = 0;
    for (int i = 0; i < n; i++)
        if (!m || p[i].x != p[m - 1].x || p[i].y != p[m - 1].y)
            p[m++] = p[i];
    return m;
}

// The outline of an open piece p of n points inside the stroke's box, with caps.
static void strokeopen(Raster *r, RPoint *p, int n, RasterCap cap)
{
    n = dedupe(p, n);
    if (n == 1) {
        dot(r, cap, p[0].x, p[0].y);
        return;
    }
    if (n < 1 || !offsets(r, p, n))
        return;
    const RPoint *o = r->nrm.p;
    int m = n - 1;  // segments
    pen_move(r, p[0].x + o[0].x, p[0].y + o[0].y);
    for (int i = 1; i < m; i++)
        corner(r, p[i].x, p[i].y, o[i - 1], o[i], (int64_t)p[i + 1].x - p[i].x,
               (int64_t)p[i + 1].y - p[i].y);
    pen_line(r, p[m].x + o[m - 1].x, p[m].y + o[m - 1].y);
    endcap(r, cap, p[m].x, p[m].y, o[m - 1]);
    for (int i = m - 1; i >= 1; i--) {
        RPoint a = {-o[i].x, -o[i].y}, b = {-o[i - 1].x, -o[i - 1].y};
        corner(r, p[i].x, p[i].y, a, b, (int64_t)p[i - 1].x - p[i].x, (int64_t)p[i - 1].y - p[i].y);
    }
    pen_line(r, p[0].x - o[0].x, p[0].y - o[0].y);
    RPoint back = {-o[0].x, -o[0].y};
    endcap(r, cap, p[0].x, p[0].y, back);
    pen_close(r);
}

// The outline of the closed ring in r->piece, inside the stroke's box: both its sides,
// each joined all round.
static void strokering(Raster *r, RasterCap cap)
{
    RPoint *p = r->piece.p;
    int n = dedupe(p, r->piece.n);
    while (n > 1 && p[n - 1].x == p[0].x && p[n - 1].y == p[0].y)
        n--;
    r->piece.n = n;
    if (n < 3) {  // a ring of two points is there and back
        if (n == 2 && points_push(r->piece, p[0].x, p[0].y))
            n = 3;
        strokeopen(r, r->piece.p, n, cap);
        return;
    }
    if (!points_push(r->piece, p[0].x, p[0].y))  // closed on itself: p[n] is p[0]
        return;
    p = r->piece.p;
    if (!offsets(r, p, n + 1))
        return;
    const RPoint *o = r->nrm.p;  // o[k] of segment k, p[k] to p[k + 1]
    for (int side = 1; side >= -1; side -= 2) {
        // Forward along the offsets, then backward along the opposite ones.
        auto pt = [&](int k) { return side > 0 ? p[k] : p[n - k]; };
        auto off = [&](int k) {
            if (side > 0)
                return o[k];
            RPoint q = {-o[n - 1 - k].x, -o[n - 1 - k].y};
            return q;
        };
        RPoint s = pt(0), o0 = off(0);
        pen_move(r, s.x + o0.x, s.y + o0.y);
        for (int k = 1; k <= n; k++) {
            RPoint v = pt(k), a = off(k - 1), b = off(k % n);
            RPoint next = pt(k % n + 1), here = pt(k % n);
            corner(r, v.x, v.y, a, b, (int64_t)next.x - here.x, (int64_t)next.y - here.y);
        }
        pen_close(r);
    }
}

// The stroke's box: the target and twice the half width and 4 px about it, so that
// nothing drawn about a cut at its edge reaches a pixel.
struct Box {
    int64_t x0, y0, x1, y1;
};

static int outcode(const Box &b, int64_t x, int64_t y)
{
    return (x < b.x0) | (x > b.x1) << 1 | (y < b.y0) << 2 | (y > b.y1) << 3;
}

// Cuts the segment to the box; returns 0 when none of it is inside.
static int clipseg(const Box &b, int64_t &x1, int64_t &y1, int64_t &x2, int64_t &y2)
{
    for (int tries = 0; tries < 8; tries++) {
        int c1 = outcode(b, x1, y1), c2 = outcode(b, x2, y2);
        if (!(c1 | c2))
            return 1;
        if (c1 & c2)
            return 0;
        int c = c1 ? c1 : c2;
        int64_t &x = c1 ? x1 : x2, &y = c1 ? y1 : y2;
        int64_t ox = c1 ? x2 : x1, oy = c1 ? y2 : y1;
        int64_t dx = ox - x, dy = oy - y;
        if (c & 4) {
            x = x + cells_muldiv(dx, b.y0 - y, dy);
            y = b.y0;
        } else if (c & 8) {
            x = x + cells_muldiv(dx, b.y1 - y, dy);
            y = b.y1;
        } else if (c & 1) {
            y = y + cells_muldiv(dy, b.x0 - x, dx);
            x = b.x0;
        } else {
            y = y + cells_muldiv(dy, b.x1 - x, dx);
            x = b.x1;
        }
    }
    return 0;
}

// The dashes of a piece p of n points that starts dist along its sub-path.
static void dashpiece(Raster *r, RPoint *p, int n, int64_t dist, RasterCap cap, const int32_t *dash,
                      int ndash, int64_t period)
{
    int idx = 0;
    int64_t phase = dist % period, left = dash[0];
    while (phase >= left) {
        phase -= left;
        idx = (idx + 1) % ndash;
        left = dash[idx];
    }
    left -= phase;
    r->on.n = 0;
    if (!(idx & 1))
        points_push(r->on, p[0].x, p[0].y);
    for (int i = 0; i + 1 < n; i++) {
        int64_t dx = (int64_t)p[i + 1].x - p[i].x, dy = (int64_t)p[i + 1].y - p[i].y;
        int64_t len = length(dx, dy), pos = 0;
        while (len - pos > left) {
            if (r->dashes >= MAX_DASHES)  // the rest of a pattern too long is cut
                return;
            pos += left;
            int32_t qx = p[i].x + (int32_t)(len ? dx * pos / len : 0);
            int32_t qy = p[i].y + (int32_t)(len ? dy * pos / len : 0);
            if (!(idx & 1)) {
                points_push(r->on, qx, qy);
                if (r->dashes++ < MAX_DASHES)
                    strokeopen(r, r->on.p, r->on.n, cap);
                r->on.n = 0;
            } else {
                points_push(r->on, qx, qy);
            }
            idx = (idx + 1) % ndash;
            left = dash[idx];
        }
        left -= len - pos;
        if (!(idx & 1))
            points_push(r->on, p[i + 1].x, p[i + 1].y);
    }
    if (!(idx & 1) && r->on.n && r->dashes++ < MAX_DASHES)
        strokeopen(r, r->on.p, r->on.n, cap);
}

// Strokes the polyline r->seq: cut to the box into pieces, each drawn whole or dashed.
static void strokeseq(Raster *r, const Box &box, RasterCap cap, const int32_t *dash, int ndash,
                      int64_t period)
{
    const RPoint *s = r->seq.p;
    int n = r->seq.n;
    int64_t dist = 0, dist0 = 0;  // along the sub-path: at s[i], at the piece's start
    r->piece.n = 0;
    auto flush = [&]() {
        if (r->piece.n) {
            if (dash)
                dashpiece(r, r->piece.p, r->piece.n, dist0, cap, dash, ndash, period);
            else
                strokeopen(r, r->piece.p, r->piece.n, cap);
        }
        r->piece.n = 0;
    };
    if (n == 1) {
        if (!outcode(box, s[0].x, s[0].y) && points_push(r->piece, s[0].x, s[0].y))
            flush();
        return;
    }
    int open = 0;  // 1 while the piece runs on from the last segment's end
    for (int i = 0; i + 1 < n; i++) {
        int64_t x1 = s[i].x, y1 = s[i].y, x2 = s[i + 1].x, y2 = s[i + 1].y;
        int64_t len = dash ? length(x2 - x1, y2 - y1) : 0;
        if (clipseg(box, x1, y1, x2, y2)) {
            if (!open) {
                flush();
                dist0 = dash ? dist + length(x1 - s[i].x, y1 - s[i].y) : 0;
                points_push(r->piece, (int32_t)x1, (int32_t)y1);
            }
            points_push(r->piece, (int32_t)x2, (int32_t)y2);
            open = x2 == s[i + 1].x && y2 == s[i + 1].y;
            if (!open)
                flush();
        } else {
            open = 0;
            flush();
        }
        dist += len;
    }
    flush();
}

void raster_stroke(Raster *r, const RasterTarget &t, int32_t wide, RasterCap cap, uint16_t colour,
                   int alpha, const int32_t *dash, int ndash)
{
    if (alpha > 255)
        alpha = 255;
    if (wide < RASTER_ONE) {  // a thin line: a pixel wide, as much fainter
        alpha = wide > 0 ? (alpha * wide + 128) >> 8 : 0;
        wide = RASTER_ONE;
    }
    if (wide > MAX_WIDE)
        wide = MAX_WIDE;
    if (alpha <= 0 || !cells_target(r, t)) {
        path_empty(r);
        return;
    }
    r->hw = wide / 2;
    r->gentle = ((int64_t)r->hw * r->hw * cos256(arcstep(r->hw) / 2)) >> 16;
    r->dashes = 0;
    r->pendown = 0;
    // The pattern: an odd count runs twice to give on and off in turn; one too short or
    // with a negative length draws the line whole.
    int64_t period = 0;
    for (int i = 0; dash && i < ndash; i++) {
        if (dash[i] < 0)
            period = -1;
        if (period >= 0)
            period += dash[i];
    }
    int32_t doubled[64];
    if (dash && ndash > 0 && ndash <= 32 && period >= MIN_PERIOD) {
        if (ndash & 1) {
            for (int i = 0; i < ndash; i++)
                doubled[i] = doubled[i + ndash] = dash[i];
            dash = doubled;
            ndash *= 2;
            period *= 2;
        }
    } else {
        dash = nullptr;
    }
    int64_t m = 2 * (int64_t)r->hw + 4 * RASTER_ONE;
    Box box = {-m, -m, r->W + m, r->H + m};
    const int32_t bx0 = (int32_t)box.x0, bx1 = (int32_t)box.x1, by0 = (int32_t)box.y0, by1 = (int32_t)box.y1;
    for (int i = 0; i < r->nsubs; i++) {
        int a = r->subs[i].start;
        int b = i + 1 < r->nsubs ? r->subs[i + 1].start : r->pts.n;
        const RPoint *p = r->pts.p + a;
        int n = b - a, closed = r->subs[i].closed;
        int inside = 1, out = -1;  // all inside the box; the first point outside it
        for (int j = 0; j < n; j++)
            if (p[j].x < bx0 || p[j].x > bx1 || p[j].y < by0 || p[j].y > by1) {
                inside = 0;
                out = j;
                break;
            }
        r->seq.n = 0;
        if (!closed && inside && !dash) {  // most lines: stroked where they are
            strokeopen(r, r->pts.p + a, n, cap);
            continue;
        }
        if (closed && inside && !dash) {
            r->piece.n = 0;
            for (int j = 0; j < n; j++)
                points_push(r->piece, p[j].x, p[j].y);
            strokering(r, cap);
            r->piece.n = 0;
            continue;
        }
        // A ring cut by the box starts at a point outside it, so that every piece ends
        // at a cut (dashed ones keep their start, where their pattern begins).
        int from = closed && !inside && !dash ? out : 0;
        for (int j = 0; j < n; j++)
            points_push(r->seq, p[(from + j) % n].x, p[(from + j) % n].y);
        if (closed && n > 1)
            points_push(r->seq, p[from].x, p[from].y);
        strokeseq(r, box, cap, dash, ndash, period);
    }
    pen_close(r);
    cells_sweep(r, t, colour, alpha, 0);
    path_empty(r);
}
