// The cells of a target: the edges of a path or an outline accumulated as signed cover
// and area per pixel cell (1/256 px), clipped anywhere in int32, and swept row by row
// into RGB565 pixels; the pen that draws outlines into them. Integer arithmetic only.
#include "core/rasterparts.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/raster.h"

// ---- cells -------------------------------------------------------------------------
// Makes the cells ready for target t; returns 0 when t is empty or there is no memory.
int cells_target(Raster *r, const RasterTarget &t)
{
    if (!t.pixels || t.w <= 0 || t.h <= 0)
        return 0;
    int w = t.w < MAX_SIDE ? t.w : MAX_SIDE;
    int h = t.h < MAX_SIDE ? t.h : MAX_SIDE;
    if (w + 2 > r->g.accw || h > r->g.acch) {
        int aw = w + 2 > r->g.accw ? w + 2 : r->g.accw;
        int ah = h > r->g.acch ? h : r->g.acch;
        int nw = (aw + 31) / 32;
        free(r->g.acc);
        free(r->g.marks);
        free(r->g.rowsum);
        r->g.acc = (int32_t *)calloc((size_t)aw * ah, sizeof(int32_t));
        r->g.marks = (uint32_t *)calloc((size_t)nw * ah, sizeof(uint32_t));
        r->g.rowsum = (uint32_t *)calloc((size_t)ah, sizeof(uint32_t));
        if (!r->g.acc || !r->g.marks || !r->g.rowsum) {
            free(r->g.acc);
            free(r->g.marks);
            free(r->g.rowsum);
            r->g.acc = nullptr;
            r->g.marks = r->g.rowsum = nullptr;
            r->g.accw = r->g.acch = r->g.nw = 0;
            return 0;
        }
        r->g.accw = aw;
        r->g.acch = ah;
        r->g.nw = nw;
        r->g.gshift = 0;
        while ((nw - 1) >> r->g.gshift >= 32)
            r->g.gshift++;
    }
    r->W = w * RASTER_ONE;
    r->H = h * RASTER_ONE;
    r->g.h = h;
    r->ylo = INT_MAX;
    r->yhi = -1;
    return 1;
}

// Adds cover and area to cell ex of a row; the caller marks it.
static inline void cell(int32_t *row, int ex, int cover, int area)
{
    row[ex] += cover * 512 - area;
    row[ex + 1] += area;
}

// Marks cells a..b of row ey as holding sums.
static inline void mark(const Grid &g, int ey, int a, int b)
{
    uint32_t *m = g.marks + ey * g.nw;
    int wa = a >> 5, wb = b >> 5;
    uint32_t fa = ~0u << (a & 31), fb = ~0u >> (31 - (b & 31));
    if (wa == wb) {
        m[wa] |= fa & fb;
        g.rowsum[ey] |= 1u << (wa >> g.gshift);
        return;
    }
    m[wa] |= fa;
    for (int i = wa + 1; i < wb; i++)
        m[i] = ~0u;
    m[wb] |= fb;
    int ga = wa >> g.gshift, gb = wb >> g.gshift;
    g.rowsum[ey] |= (~0u << ga) & (~0u >> (31 - gb));
}

// Marks the one cell a of row ey.
static inline void markone(const Grid &g, int ey, int a)
{
    g.marks[ey * g.nw + (a >> 5)] |= 1u << (a & 31);
    g.rowsum[ey] |= 1u << ((a >> 5) >> g.gshift);
}

// A run of three or more cells of row ey, from (x1, y1) to (x2, y2): x in raster units,
// y the row's fractions 0..256. The cells share the cover by a stepped division (one
// divide per run, none per cell).
__attribute__((noinline)) static void hrun(Raster *r, int ey, int x1, int y1, int x2, int y2)
{
    const Grid g = r->g;
    int ex1 = x1 >> 8, ex2 = x2 >> 8;
    int fx1 = x1 & 255, fx2 = x2 & 255;
    int32_t *row = g.acc + ey * g.accw;
    if (ex1 < ex2)
        mark(g, ey, ex1, ex2);
    else
        mark(g, ey, ex2, ex1);
    int dy = y2 - y1, dx = x2 - x1;
    int p = (RASTER_ONE - fx1) * dy, first = RASTER_ONE, incr = 1;
    if (dx < 0) {
        p = fx1 * dy;
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int delta = p / dx, mod = p % dx;
    if (mod < 0) {
        delta--;
        mod += dx;
    }
    cell(row, ex1, delta, (fx1 + first) * delta);
    ex1 += incr;
    y1 += delta;
    if (ex1 != ex2) {
        p = RASTER_ONE * dy;
        int lift = p / dx, rem = p % dx;
        if (rem < 0) {
            lift--;
            rem += dx;
        }
        mod -= dx;
        while (ex1 != ex2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                delta++;
            }
            cell(row, ex1, delta, RASTER_ONE * delta);
            y1 += delta;
            ex1 += incr;
        }
    }
    delta = y2 - y1;
    cell(row, ex1, delta, (fx2 + RASTER_ONE - first) * delta);
}

// Row ey's part of an edge, as above; one or two cells here, a longer run in hrun.
__attribute__((always_inline)) static inline void hline(Raster *r, const Grid &g, int ey, int x1, int y1, int x2, int y2)
{
    if (y1 == y2 || (unsigned)ey >= (unsigned)g.h)
        return;
    int ex1 = x1 >> 8, ex2 = x2 >> 8;
    int fx1 = x1 & 255, fx2 = x2 & 255, dy = y2 - y1;
    int32_t *row = g.acc + ey * g.accw;
    if (ex1 == ex2) {
        cell(row, ex1, dy, (fx1 + fx2) * dy);
        markone(g, ey, ex1);
        return;
    }
    if (ex2 == ex1 + 1) {  // the cover up to the cell edge x goes to the first cell
        int delta = (RASTER_ONE - fx1) * dy / (x2 - x1);
        cell(row, ex1, delta, (fx1 + RASTER_ONE) * delta);
        cell(row, ex2, dy - delta, fx2 * (dy - delta));
        mark(g, ey, ex1, ex2);
        return;
    }
    if (ex2 == ex1 - 1) {
        int delta = fx1 * dy / (x1 - x2);
        cell(row, ex1, delta, fx1 * delta);
        cell(row, ex2, dy - delta, (fx2 + RASTER_ONE) * (dy - delta));
        mark(g, ey, ex2, ex1);
        return;
    }
    hrun(r, ey, x1, y1, x2, y2);
}

// One cell of a vertical edge.
static inline void vcell(const Grid &g, int ex, int ey, int cover, int area)
{
    if ((unsigned)ey >= (unsigned)g.h)
        return;
    cell(g.acc + ey * g.accw, ex, cover, area);
    markone(g, ey, ex);
}

// An edge inside the target, 0..W and 0..H, into cells, row by row. The products of the
// row steps stay in 32 bits for edges up to 2^22 across.
static_assert((int64_t)MAX_SIDE * RASTER_ONE < (1 << 22), "targets too wide for the cell steps");

__attribute__((noinline)) static void cellsrows(Raster *r, int x1, int y1, int x2, int y2)
{
    const Grid g = r->g;
    int dx = x2 - x1, dy = y2 - y1;
    int ey1 = y1 >> 8, ey2 = y2 >> 8, fy1 = y1 & 255, fy2 = y2 & 255;
    if (ey1 < r->ylo || ey2 < r->ylo)
        r->ylo = ey1 < ey2 ? ey1 : ey2;
    if (ey1 > r->yhi || ey2 > r->yhi)
        r->yhi = ey1 > ey2 ? ey1 : ey2;
    if (ey1 == ey2) {
        hline(r, g, ey1, x1, fy1, x2, fy2);
        return;
    }
    int incr = 1;
    if (dx == 0) {  // vertical: one cell per row, the same share of each
        int ex = x1 >> 8, two_fx = (x1 & 255) << 1;
        int first = RASTER_ONE;
        if (dy < 0) {
            first = 0;
            incr = -1;
        }
        int delta = first - fy1;
        if (delta)
            vcell(g, ex, ey1, delta, two_fx * delta);
        ey1 += incr;
        delta = first + first - RASTER_ONE;
        while (ey1 != ey2) {
            vcell(g, ex, ey1, delta, two_fx * delta);
            ey1 += incr;
        }
        delta = fy2 - RASTER_ONE + first;
        if (delta)
            vcell(g, ex, ey1, delta, two_fx * delta);
        return;
    }
    int p = (RASTER_ONE - fy1) * dx, first = RASTER_ONE;
    if (dy < 0) {
        p = fy1 * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    int delta = p / dy, mod = p % dy;
    if (mod < 0) {
        delta--;
        mod += dy;
    }
    int xfrom = x1 + delta;
    hline(r, g, ey1, x1, fy1, xfrom, first);
    ey1 += incr;
    if (ey1 != ey2) {
        p = RASTER_ONE * dx;
        int lift = p / dy, rem = p % dy;
        if (rem < 0) {
            lift--;
            rem += dy;
        }
        mod -= dy;
        while (ey1 != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                delta++;
            }
            int xto = xfrom + delta;
            hline(r, g, ey1, xfrom, RASTER_ONE - first, xto, first);
            xfrom = xto;
            ey1 += incr;
        }
    }
    hline(r, g, ey1, xfrom, RASTER_ONE - first, x2, fy2);
}

// An edge inside the target, 0..W and 0..H, into cells: most edges of an outline lie in
// one cell, taken here without the set-up of the rows' walk.
static inline void cells(Raster *r, int x1, int y1, int x2, int y2)
{
    int ey = y1 >> 8, ex = x1 >> 8;
    if (ey == y2 >> 8 && ex == x2 >> 8 && (unsigned)ey < (unsigned)r->g.h) {
        int dy = y2 - y1;
        int32_t *row = r->g.acc + ey * r->g.accw;
        uint32_t *m = r->g.marks + ey * r->g.nw + (ex >> 5), *sum = r->g.rowsum + ey;
        uint32_t group = 1u << ((ex >> 5) >> r->g.gshift);
        cell(row, ex, dy, ((x1 & 255) + (x2 & 255)) * dy);
        *m |= 1u << (ex & 31);
        *sum |= group;
        if (ey < r->ylo)
            r->ylo = ey;
        if (ey > r->yhi)
            r->yhi = ey;
        return;
    }
    cellsrows(r, x1, y1, x2, y2);
}

// a * b / c without overflow for |a| < 2^32 and |b| <= |c|, c != 0: when c is 2^31 or
// more, b and c lose their low bits together (an error of a few 1/256 px at most).
int64_t cells_muldiv(int64_t a, int64_t b, int64_t c)
{
    while (c >= ((int64_t)1 << 31) || c <= -((int64_t)1 << 31)) {
        b >>= 1;
        c >>= 1;
    }
    if (b > c && b > -c)
        b = c < 0 ? -c : c;
    if (b < c && b < -c)
        b = c < 0 ? c : -c;
    return a * b / c;
}

// The part of an edge with y inside 0..H, already cut to that band, by x: left of the
// target it runs down its left side (the cover still counts), right of it it counts for
// no pixel.
static void edgex(Raster *r, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (y1 == y2 || (x1 >= r->W && x2 >= r->W))
        return;
    if (x1 <= 0 && x2 <= 0) {
        cells(r, 0, (int)y1, 0, (int)y2);
        return;
    }
    if (x1 < 0 || x2 < 0) {
        int64_t yc = y1 + cells_muldiv(y2 - y1, 0 - x1, x2 - x1);
        edgex(r, x1, y1, 0, yc);
        edgex(r, 0, yc, x2, y2);
        return;
    }
    if (x1 > r->W || x2 > r->W) {
        int64_t yc = y1 + cells_muldiv(y2 - y1, r->W - x1, x2 - x1);
        edgex(r, x1, y1, r->W, yc);
        edgex(r, r->W, yc, x2, y2);
        return;
    }
    cells(r, (int)x1, (int)y1, (int)x2, (int)y2);
}

// One edge of a filled outline, anywhere in int32 (or a little past), into cells.
static void edge(Raster *r, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (y1 == y2 || (y1 <= 0 && y2 <= 0) || (y1 >= r->H && y2 >= r->H))
        return;
    if (x1 >= r->W && x2 >= r->W)
        return;
    int64_t cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
    if (y1 < 0) {
        cx1 = x1 + cells_muldiv(x2 - x1, 0 - y1, y2 - y1);
        cy1 = 0;
    } else if (y1 > r->H) {
        cx1 = x1 + cells_muldiv(x2 - x1, r->H - y1, y2 - y1);
        cy1 = r->H;
    }
    if (y2 < 0) {
        cx2 = x2 + cells_muldiv(x1 - x2, 0 - y2, y1 - y2);
        cy2 = 0;
    } else if (y2 > r->H) {
        cx2 = x2 + cells_muldiv(x1 - x2, r->H - y2, y1 - y2);
        cy2 = r->H;
    }
    edgex(r, cx1, cy1, cx2, cy2);
}

// The same for an edge of int32 ends: straight to the cells when it lies in the target.
static inline void edge32(Raster *r, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if ((uint32_t)x1 <= (uint32_t)r->W && (uint32_t)x2 <= (uint32_t)r->W &&
        (uint32_t)y1 <= (uint32_t)r->H && (uint32_t)y2 <= (uint32_t)r->H) {
        if (y1 != y2)
            cells(r, x1, y1, x2, y2);
        return;
    }
    edge(r, x1, y1, x2, y2);
}

void cells_path(Raster *r)
{
    const RPoint *p = r->pts.p;
    for (int i = 0; i < r->nsubs; i++) {
        int a = r->subs[i].start;
        int b = i + 1 < r->nsubs ? r->subs[i + 1].start : r->pts.n;
        for (int j = a; j + 1 < b; j++)
            edge32(r, p[j].x, p[j].y, p[j + 1].x, p[j + 1].y);
        if (b - a > 1)
            edge32(r, p[b - 1].x, p[b - 1].y, p[a].x, p[a].y);
    }
}

// ---- the sweep ---------------------------------------------------------------------
// Spreads a 5-bit weight's blend over the three fields of an RGB565 pixel at once.
static inline uint32_t spread(uint16_t c) { return (c | (uint32_t)c << 16) & 0x07E0F81Fu; }

static inline uint16_t blend(uint16_t bg, uint32_t fg, int k)
{
    uint32_t b = spread(bg);
    b = ((b * (uint32_t)(32 - k) + fg * (uint32_t)k + 0x02008010u) >> 5) & 0x07E0F81Fu;
    return (uint16_t)(b | b >> 16);
}

// Coverage 0..256 of a running sum by the rule.
template <int EVENODD>
static inline int coverage(int32_t s)
{
    int c = s >> 9;
    if (c < 0)
        c = -c;
    if (EVENODD) {
        c &= 511;
        if (c > 256)
            c = 512 - c;
    } else if (c > 256) {
        c = 256;
    }
    return c;
}

// n pixels from p set to colour, two at a time where they are aligned.
typedef uint32_t __attribute__((may_alias)) Pair;
static inline void fillspan(uint16_t *p, int n, uint16_t colour)
{
    if (n <= 0)
        return;
    if ((uintptr_t)p & 2) {
        *p++ = colour;
        n--;
    }
    uint32_t two = colour | (uint32_t)colour << 16;
    Pair *q = (Pair *)p;
    for (; n >= 2; n -= 2)
        *q++ = two;
    if (n)
        *(uint16_t *)q = colour;
}

// n pixels from p blended with fg (spread) at weight k, 1..31.
static inline void blendspan(uint16_t *p, int n, uint32_t fg, int k)
{
    for (int i = 0; i < n; i++)
        p[i] = blend(p[i], fg, k);
}

// The weight 0..32 of the colour at a running sum.
template <int EVENODD>
static inline int weight(int32_t s, int a1)
{
    return (coverage<EVENODD>(s) * a1 + 1024) >> 11;
}

// Every row's marked cells into t's pixels, and the spans between them at the running
// sum's weight; empties the cells and their marks.
template <int EVENODD>
__attribute__((noinline)) static void sweep(Raster *r, const RasterTarget &t, uint16_t colour, int alpha)
{
    const int w = r->W >> 8, h = r->H >> 8;
    const uint32_t fg = spread(colour);
    const int a1 = alpha + 1;
    const Grid g = r->g;
    int y0 = r->ylo < 0 ? 0 : r->ylo, y1 = r->yhi < h ? r->yhi : h - 1;
    for (int y = y0; y <= y1; y++) {
        uint32_t *m = g.marks + y * g.nw;
        int32_t *row = g.acc + y * g.accw;
        uint16_t *px = t.pixels + (ptrdiff_t)y * t.pitch;
        int32_t s = 0;
        int x = 0;  // the first pixel not yet drawn
        uint32_t groups = g.rowsum[y];
        g.rowsum[y] = 0;
        while (groups) {
            int grp = __builtin_ctz(groups);
            groups &= groups - 1;
            int i = grp << g.gshift, iend = (grp + 1) << g.gshift;
            if (iend > g.nw)
                iend = g.nw;
            for (; i < iend; i++) {
                uint32_t bits = m[i];
                if (!bits)
                    continue;
                m[i] = 0;
                do {
                    int cx = i * 32 + __builtin_ctz(bits);
                    bits &= bits - 1;
                    if (cx > x && s) {  // the span before the cell, at the sum so far
                        int k = weight<EVENODD>(s, a1), end = cx < w ? cx : w;
                        if (k >= 32)
                            fillspan(px + x, end - x, colour);
                        else if (k > 0)
                            blendspan(px + x, end - x, fg, k);
                    }
                    s += row[cx];
                    row[cx] = 0;
                    if (cx < w) {
                        int k = weight<EVENODD>(s, a1);
                        if (k >= 32)
                            px[cx] = colour;
                        else if (k > 0)
                            px[cx] = blend(px[cx], fg, k);
                    }
                    s += row[cx + 1];  // the cell's area after it: the next pixels' start
                    row[cx + 1] = 0;
                    x = cx + 1;
                } while (bits);
            }
        }
        // Edges right of the target were dropped: what they would close runs to its edge.
        if (x < w && s) {
            int k = weight<EVENODD>(s, a1);
            if (k >= 32)
                fillspan(px + x, w - x, colour);
            else if (k > 0)
                blendspan(px + x, w - x, fg, k);
        }
    }
    r->ylo = INT_MAX;
    r->yhi = -1;
}

void cells_sweep(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, int evenodd)
{
    if (alpha > 255)
        alpha = 255;
    if (alpha <= 0)  // nothing shows: the cells are emptied all the same
        alpha = 0;
    if (evenodd)
        sweep<1>(r, t, colour, alpha);
    else
        sweep<0>(r, t, colour, alpha);
}

// ---- the pen -----------------------------------------------------------------------
void pen_close(Raster *r)
{
    if (r->pendown && (r->penx != r->penx0 || r->peny != r->peny0))
        edge32(r, r->penx, r->peny, r->penx0, r->peny0);
    r->pendown = 0;
}

void pen_move(Raster *r, int32_t x, int32_t y)
{
    pen_close(r);
    r->penx0 = r->penx = x;
    r->peny0 = r->peny = y;
    r->pendown = 1;
}

void pen_line(Raster *r, int32_t x, int32_t y)
{
    edge32(r, r->penx, r->peny, x, y);
    r->penx = x;
    r->peny = y;
}

