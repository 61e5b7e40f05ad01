// The anti-aliased rasteriser: a path's edges accumulated as signed cover and area per
// pixel cell (1/256 px), swept row by row into RGB565 pixels; strokes and their dashes
// are first turned into outlines of the same kind. Integer arithmetic only. Only this
// file reads or writes a Raster; each drawer owns its own.
#include "core/raster.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>

// ---- limits ------------------------------------------------------------------------
enum { MAX_POINTS = 1 << 17 };  // points of one path; further ones are cut, points
enum { MAX_SIDE = 8192 };       // target columns and rows drawn into, pixels
enum { MAX_WIDE = 1 << 17 };    // widest stroke, 1/256 px (512 px)
enum { MIN_PERIOD = 64 };       // shortest dash pattern drawn as dashes, 1/256 px
enum { MAX_DASHES = 1 << 16 };  // dashes of one stroke; further ones are cut, dashes

struct RPoint {
    int32_t x, y;
};

struct RSub {
    int start;   // index of its first point in pts
    int closed;  // 1 when raster_close closed it
};

// A growable array of points; a failed growth leaves it as it was.
struct RPoints {
    RPoint *p = nullptr;
    int n = 0, cap = 0;
};

struct Raster {
    RPoints pts;         // the path's points, raster coordinates
    RSub *subs;          // its sub-paths in order
    int nsubs, capsubs;  // sub-paths, slots
    int reopen;          // 1 when the last sub-path was closed: the next line starts anew
    int cut;             // 1 when the path outgrew its memory: the rest of it is dropped

    // The cells of the target being drawn: per row, w + 2 sums of (cover << 9) - area
    // for a cell and area for the one after it, whose running sum is the coverage; a bit
    // per cell marks those holding one, so that the sweep visits only them.
    int32_t *acc;     // the cell sums, rows of accw
    int accw, acch;   // their columns and rows
    uint32_t *marks;  // the marks, rows of nw words
    int nw;           // words of marks per row
    int ylo, yhi;     // first and last row that may hold a mark
    int32_t W, H;     // the target's size, raster units

    // Scratch of the stroker, reused from stroke to stroke.
    RPoints seq;    // one sub-path in the order it is stroked
    RPoints piece;  // one clipped piece of it
    RPoints on;     // one dash of a piece
    RPoints nrm;    // offsets of a piece's segments, half the width long
    int32_t hw;     // half the stroke's width, raster units
    int dashes;     // dashes drawn in this stroke

    // The pen of an outline: the first point of its contour and the last.
    int32_t penx0, peny0, penx, peny;
    int pendown;
};

// Appends (x, y) to a; returns 0 when a is full or there is no memory (nothing added).
static int push(RPoints &a, int32_t x, int32_t y)
{
    if (a.n == a.cap) {
        if (a.cap >= MAX_POINTS + 8)
            return 0;
        int cap = a.cap ? a.cap * 2 : 64;
        if (cap > MAX_POINTS + 8)
            cap = MAX_POINTS + 8;
        RPoint *p = (RPoint *)realloc(a.p, (size_t)cap * sizeof(RPoint));
        if (!p)
            return 0;
        a.p = p;
        a.cap = cap;
    }
    a.p[a.n].x = x;
    a.p[a.n].y = y;
    a.n++;
    return 1;
}

Raster *raster_new()
{
    Raster *r = (Raster *)calloc(1, sizeof(Raster));
    return r;
}

void raster_free(Raster *r)
{
    if (!r)
        return;
    free(r->pts.p);
    free(r->subs);
    free(r->acc);
    free(r->marks);
    free(r->seq.p);
    free(r->piece.p);
    free(r->on.p);
    free(r->nrm.p);
    free(r);
}

// ---- the path ----------------------------------------------------------------------
void raster_move(Raster *r, int32_t x, int32_t y)
{
    if (r->cut)
        return;
    if (r->nsubs == r->capsubs) {
        int cap = r->capsubs ? r->capsubs * 2 : 16;
        RSub *s = (RSub *)realloc(r->subs, (size_t)cap * sizeof(RSub));
        if (!s) {
            r->cut = 1;
            return;
        }
        r->subs = s;
        r->capsubs = cap;
    }
    // A sub-path that is only its move is dropped for the next one.
    if (r->nsubs && r->subs[r->nsubs - 1].start == r->pts.n - 1 && !r->reopen) {
        r->pts.n--;
        r->nsubs--;
    }
    if (r->pts.n >= MAX_POINTS || !push(r->pts, x, y)) {
        r->cut = 1;
        return;
    }
    r->subs[r->nsubs].start = r->pts.n - 1;
    r->subs[r->nsubs].closed = 0;
    r->nsubs++;
    r->reopen = 0;
}

void raster_line(Raster *r, int32_t x, int32_t y)
{
    if (r->cut)
        return;
    if (!r->nsubs) {
        raster_move(r, x, y);
        return;
    }
    if (r->reopen) {  // after a close the pen is back at that sub-path's start
        RPoint s = r->pts.p[r->subs[r->nsubs - 1].start];
        raster_move(r, s.x, s.y);
        if (r->cut)
            return;
    }
    if (r->pts.n >= MAX_POINTS || !push(r->pts, x, y))
        r->cut = 1;
}

void raster_close(Raster *r)
{
    if (r->nsubs && !r->reopen) {
        r->subs[r->nsubs - 1].closed = 1;
        r->reopen = 1;
    }
}

static void emptypath(Raster *r)
{
    r->pts.n = 0;
    r->nsubs = 0;
    r->reopen = 0;
    r->cut = 0;
}

// ---- cells -------------------------------------------------------------------------
// Makes the cells ready for target t; returns 0 when t is empty or there is no memory.
static int settarget(Raster *r, const RasterTarget &t)
{
    if (!t.pixels || t.w <= 0 || t.h <= 0)
        return 0;
    int w = t.w < MAX_SIDE ? t.w : MAX_SIDE;
    int h = t.h < MAX_SIDE ? t.h : MAX_SIDE;
    if (w + 2 > r->accw || h > r->acch) {
        int aw = w + 2 > r->accw ? w + 2 : r->accw;
        int ah = h > r->acch ? h : r->acch;
        int nw = (aw + 31) / 32;
        free(r->acc);
        free(r->marks);
        r->acc = (int32_t *)calloc((size_t)aw * ah, sizeof(int32_t));
        r->marks = (uint32_t *)calloc((size_t)nw * ah, sizeof(uint32_t));
        if (!r->acc || !r->marks) {
            free(r->acc);
            free(r->marks);
            r->acc = nullptr;
            r->marks = nullptr;
            r->accw = r->acch = r->nw = 0;
            return 0;
        }
        r->accw = aw;
        r->acch = ah;
        r->nw = nw;
    }
    r->W = w * RASTER_ONE;
    r->H = h * RASTER_ONE;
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
static inline void mark(Raster *r, int ey, int a, int b)
{
    uint32_t *m = r->marks + ey * r->nw;
    int wa = a >> 5, wb = b >> 5;
    uint32_t fa = ~0u << (a & 31), fb = ~0u >> (31 - (b & 31));
    if (wa == wb) {
        m[wa] |= fa & fb;
        return;
    }
    m[wa] |= fa;
    for (int i = wa + 1; i < wb; i++)
        m[i] = ~0u;
    m[wb] |= fb;
}

// Row ey's part of an edge, from (x1, y1) to (x2, y2): x in raster units, y the row's
// fractions 0..256. The run of cells between the ends share the cover by a stepped
// division (one divide per run, none per cell).
static void hline(Raster *r, int ey, int x1, int y1, int x2, int y2)
{
    if (y1 == y2 || (unsigned)ey >= (unsigned)(r->H >> 8))
        return;
    int ex1 = x1 >> 8, ex2 = x2 >> 8;
    int fx1 = x1 & 255, fx2 = x2 & 255;
    int32_t *row = r->acc + ey * r->accw;
    if (ex1 == ex2) {
        cell(row, ex1, y2 - y1, (fx1 + fx2) * (y2 - y1));
        mark(r, ey, ex1, ex1);
        return;
    }
    if (ex1 < ex2)
        mark(r, ey, ex1, ex2);
    else
        mark(r, ey, ex2, ex1);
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

// One cell of a vertical edge.
static inline void vcell(Raster *r, int ex, int ey, int cover, int area)
{
    if ((unsigned)ey >= (unsigned)(r->H >> 8))
        return;
    cell(r->acc + ey * r->accw, ex, cover, area);
    mark(r, ey, ex, ex);
}

// An edge inside the target, 0..W and 0..H, into cells, row by row.
static void cells(Raster *r, int x1, int y1, int x2, int y2)
{
    int dx = x2 - x1;
    if (dx >= (1 << 22) || dx <= -(1 << 22)) {  // keeps the products below in 32 bits
        int cx = (int)(((int64_t)x1 + x2) >> 1), cy = (int)(((int64_t)y1 + y2) >> 1);
        cells(r, x1, y1, cx, cy);
        cells(r, cx, cy, x2, y2);
        return;
    }
    int dy = y2 - y1;
    int ey1 = y1 >> 8, ey2 = y2 >> 8, fy1 = y1 & 255, fy2 = y2 & 255;
    if (ey1 < r->ylo || ey2 < r->ylo)
        r->ylo = ey1 < ey2 ? ey1 : ey2;
    if (ey1 > r->yhi || ey2 > r->yhi)
        r->yhi = ey1 > ey2 ? ey1 : ey2;
    if (ey1 == ey2) {
        hline(r, ey1, x1, fy1, x2, fy2);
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
            vcell(r, ex, ey1, delta, two_fx * delta);
        ey1 += incr;
        delta = first + first - RASTER_ONE;
        while (ey1 != ey2) {
            vcell(r, ex, ey1, delta, two_fx * delta);
            ey1 += incr;
        }
        delta = fy2 - RASTER_ONE + first;
        if (delta)
            vcell(r, ex, ey1, delta, two_fx * delta);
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
    hline(r, ey1, x1, fy1, xfrom, first);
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
            hline(r, ey1, xfrom, RASTER_ONE - first, xto, first);
            xfrom = xto;
            ey1 += incr;
        }
    }
    hline(r, ey1, xfrom, RASTER_ONE - first, x2, fy2);
}

// a * b / c without overflow for |a| < 2^32 and |b| <= |c|, c != 0: when c is 2^31 or
// more, b and c lose their low bits together (an error of a few 1/256 px at most).
static int64_t muldiv(int64_t a, int64_t b, int64_t c)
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
        int64_t yc = y1 + muldiv(y2 - y1, 0 - x1, x2 - x1);
        edgex(r, x1, y1, 0, yc);
        edgex(r, 0, yc, x2, y2);
        return;
    }
    if (x1 > r->W || x2 > r->W) {
        int64_t yc = y1 + muldiv(y2 - y1, r->W - x1, x2 - x1);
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
        cx1 = x1 + muldiv(x2 - x1, 0 - y1, y2 - y1);
        cy1 = 0;
    } else if (y1 > r->H) {
        cx1 = x1 + muldiv(x2 - x1, r->H - y1, y2 - y1);
        cy1 = r->H;
    }
    if (y2 < 0) {
        cx2 = x2 + muldiv(x1 - x2, 0 - y2, y1 - y2);
        cy2 = 0;
    } else if (y2 > r->H) {
        cx2 = x2 + muldiv(x1 - x2, r->H - y2, y1 - y2);
        cy2 = r->H;
    }
    edgex(r, cx1, cy1, cx2, cy2);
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
static void sweep(Raster *r, const RasterTarget &t, uint16_t colour, int alpha)
{
    const int w = r->W >> 8, h = r->H >> 8;
    const uint32_t fg = spread(colour);
    const int a1 = alpha + 1;
    int y0 = r->ylo < 0 ? 0 : r->ylo, y1 = r->yhi < h ? r->yhi : h - 1;
    for (int y = y0; y <= y1; y++) {
        uint32_t *m = r->marks + y * r->nw;
        int32_t *row = r->acc + y * r->accw;
        uint16_t *px = t.pixels + (ptrdiff_t)y * t.pitch;
        int32_t s = 0;
        int x = 0;  // the first pixel not yet drawn
        for (int i = 0; i < r->nw; i++) {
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

static void sweepall(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, RasterRule rule)
{
    if (alpha > 255)
        alpha = 255;
    if (alpha <= 0)  // nothing shows: the cells are emptied all the same
        alpha = 0;
    if (rule == RASTER_EVENODD)
        sweep<1>(r, t, colour, alpha);
    else
        sweep<0>(r, t, colour, alpha);
}

void raster_fill(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, RasterRule rule)
{
    if (settarget(r, t) && alpha > 0) {
        for (int i = 0; i < r->nsubs; i++) {
            int a = r->subs[i].start;
            int b = i + 1 < r->nsubs ? r->subs[i + 1].start : r->pts.n;
            const RPoint *p = r->pts.p;
            for (int j = a; j + 1 < b; j++)
                edge(r, p[j].x, p[j].y, p[j + 1].x, p[j + 1].y);
            if (b - a > 1)
                edge(r, p[b - 1].x, p[b - 1].y, p[a].x, p[a].y);
        }
        sweepall(r, t, colour, alpha, rule);
    }
    emptypath(r);
}

// ---- outlines ----------------------------------------------------------------------
static void penclose(Raster *r)
{
    if (r->pendown && (r->penx != r->penx0 || r->peny != r->peny0))
        edge(r, r->penx, r->peny, r->penx0, r->peny0);
    r->pendown = 0;
}

static void penmove(Raster *r, int32_t x, int32_t y)
{
    penclose(r);
    r->penx0 = r->penx = x;
    r->peny0 = r->peny = y;
    r->pendown = 1;
}

static void penline(Raster *r, int32_t x, int32_t y)
{
    edge(r, r->penx, r->peny, x, y);
    r->penx = x;
    r->peny = y;
}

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

// 256ths of a turn per step of an arc of radius hw: a chord strays 1/16 px at most.
static int arcstep(int32_t hw)
{
    if (hw <= 192)
        return 32;
    if (hw <= 3 * 256)
        return 16;
    if (hw <= 12 * 256)
        return 8;
    if (hw <= 48 * 256)
        return 4;
    return 2;
}

// The arc about (cx, cy) from offset (ux, uy) to offset (vx, vy), both hw long, turning
// the way x goes to y, no more than half a turn; the pen is at its start.
static void arc(Raster *r, int32_t cx, int32_t cy, int32_t ux, int32_t uy, int32_t vx, int32_t vy)
{
    int step = arcstep(r->hw);
    int64_t r2 = (int64_t)r->hw * r->hw;
    int64_t near = (r2 * sin256(step / 2)) >> 16;
    for (int j = step; j < 128 + step; j += step) {
        if (j > 128)
            break;
        int64_t c = cos256(j), s = sin256(j);
        int64_t wx = (ux * c - uy * s + 32768) >> 16, wy = (uy * c + ux * s + 32768) >> 16;
        if (wx * vx + wy * vy >= 0 && wx * vy - wy * vx <= near)
            break;  // within half a step of the end
        penline(r, cx + (int32_t)wx, cy + (int32_t)wy);
    }
    penline(r, cx + vx, cy + vy);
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

static inline uint32_t isqrt32(uint32_t v)
{
    uint32_t res = 0, bit = 1u << 30;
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
    return res;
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
    for (int i = 0; i + 1 < n; i++) {
        int64_t dx = (int64_t)p[i + 1].x - p[i].x, dy = (int64_t)p[i + 1].y - p[i].y;
        int64_t len = length(dx, dy);
        if (len <= 0)
            len = 1;
        int64_t ox = dy * r->hw, oy = -dx * r->hw;
        ox = (ox + (ox < 0 ? -len / 2 : len / 2)) / len;
        oy = (oy + (oy < 0 ? -len / 2 : len / 2)) / len;
        if (!push(r->nrm, (int32_t)ox, (int32_t)oy))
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
        penline(r, vx + b.x, vy + b.y);
        return;
    }
    arc(r, vx, vy, a.x, a.y, b.x, b.y);
}

// The cap at end point (x, y) of a piece whose offset there is o (the pen at (x, y) + o),
// leaving the pen at (x, y) - o.
static void endcap(Raster *r, RasterCap cap, int32_t x, int32_t y, RPoint o)
{
    if (cap == RASTER_ROUND) {
        arc(r, x, y, o.x, o.y, -o.x, -o.y);
    } else if (cap == RASTER_SQUARE) {
        int32_t ex = -o.y, ey = o.x;  // forward, hw long
        penline(r, x + o.x + ex, y + o.y + ey);
        penline(r, x - o.x + ex, y - o.y + ey);
        penline(r, x - o.x, y - o.y);
    } else {
        penline(r, x - o.x, y - o.y);
    }
}

// The outline of a piece that is a point: a disc or a square about it.
static void dot(Raster *r, RasterCap cap, int32_t x, int32_t y)
{
    int32_t hw = r->hw;
    if (cap == RASTER_ROUND) {
        penmove(r, x + hw, y);
        arc(r, x, y, hw, 0, -hw, 0);
        arc(r, x, y, -hw, 0, hw, 0);
        penclose(r);
    } else if (cap == RASTER_SQUARE) {
        penmove(r, x - hw, y - hw);
        penline(r, x + hw, y - hw);
        penline(r, x + hw, y + hw);
        penline(r, x - hw, y + hw);
        penclose(r);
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
    penmove(r, p[0].x + o[0].x, p[0].y + o[0].y);
    for (int i = 1; i < m; i++) {
        penline(r, p[i].x + o[i - 1].x, p[i].y + o[i - 1].y);
        join(r, p[i].x, p[i].y, o[i - 1], o[i], (int64_t)p[i + 1].x - p[i].x,
             (int64_t)p[i + 1].y - p[i].y);
    }
    penline(r, p[m].x + o[m - 1].x, p[m].y + o[m - 1].y);
    endcap(r, cap, p[m].x, p[m].y, o[m - 1]);
    for (int i = m - 1; i >= 1; i--) {
        RPoint a = {-o[i].x, -o[i].y}, b = {-o[i - 1].x, -o[i - 1].y};
        penline(r, p[i].x + a.x, p[i].y + a.y);
        join(r, p[i].x, p[i].y, a, b, (int64_t)p[i - 1].x - p[i].x, (int64_t)p[i - 1].y - p[i].y);
    }
    penline(r, p[0].x - o[0].x, p[0].y - o[0].y);
    RPoint back = {-o[0].x, -o[0].y};
    endcap(r, cap, p[0].x, p[0].y, back);
    penclose(r);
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
        if (n == 2 && push(r->piece, p[0].x, p[0].y))
            n = 3;
        strokeopen(r, r->piece.p, n, cap);
        return;
    }
    if (!push(r->piece, p[0].x, p[0].y))  // closed on itself: p[n] is p[0]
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
        penmove(r, s.x + o0.x, s.y + o0.y);
        for (int k = 1; k <= n; k++) {
            RPoint v = pt(k), a = off(k - 1), b = off(k % n);
            RPoint next = pt(k % n + 1), here = pt(k % n);
            penline(r, v.x + a.x, v.y + a.y);
            join(r, v.x, v.y, a, b, (int64_t)next.x - here.x, (int64_t)next.y - here.y);
        }
        penclose(r);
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
            x = x + muldiv(dx, b.y0 - y, dy);
            y = b.y0;
        } else if (c & 8) {
            x = x + muldiv(dx, b.y1 - y, dy);
            y = b.y1;
        } else if (c & 1) {
            y = y + muldiv(dy, b.x0 - x, dx);
            x = b.x0;
        } else {
            y = y + muldiv(dy, b.x1 - x, dx);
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
        push(r->on, p[0].x, p[0].y);
    for (int i = 0; i + 1 < n; i++) {
        int64_t dx = (int64_t)p[i + 1].x - p[i].x, dy = (int64_t)p[i + 1].y - p[i].y;
        int64_t len = length(dx, dy), pos = 0;
        while (len - pos > left) {
            pos += left;
            int32_t qx = p[i].x + (int32_t)(len ? dx * pos / len : 0);
            int32_t qy = p[i].y + (int32_t)(len ? dy * pos / len : 0);
            if (!(idx & 1)) {
                push(r->on, qx, qy);
                if (r->dashes++ < MAX_DASHES)
                    strokeopen(r, r->on.p, r->on.n, cap);
                r->on.n = 0;
            } else {
                push(r->on, qx, qy);
            }
            idx = (idx + 1) % ndash;
            left = dash[idx];
        }
        left -= len - pos;
        if (!(idx & 1))
            push(r->on, p[i + 1].x, p[i + 1].y);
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
        if (!outcode(box, s[0].x, s[0].y) && push(r->piece, s[0].x, s[0].y))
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
                push(r->piece, (int32_t)x1, (int32_t)y1);
            }
            push(r->piece, (int32_t)x2, (int32_t)y2);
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
    if (alpha <= 0 || !settarget(r, t)) {
        emptypath(r);
        return;
    }
    r->hw = wide / 2;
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
    for (int i = 0; i < r->nsubs; i++) {
        int a = r->subs[i].start;
        int b = i + 1 < r->nsubs ? r->subs[i + 1].start : r->pts.n;
        const RPoint *p = r->pts.p + a;
        int n = b - a, closed = r->subs[i].closed;
        int inside = 1, out = -1;  // all inside the box; the first point outside it
        for (int j = 0; j < n; j++)
            if (outcode(box, p[j].x, p[j].y)) {
                inside = 0;
                out = j;
                break;
            }
        r->seq.n = 0;
        if (closed && inside && !dash) {
            r->piece.n = 0;
            for (int j = 0; j < n; j++)
                push(r->piece, p[j].x, p[j].y);
            strokering(r, cap);
            r->piece.n = 0;
            continue;
        }
        // A ring cut by the box starts at a point outside it, so that every piece ends
        // at a cut (dashed ones keep their start, where their pattern begins).
        int from = closed && !inside && !dash ? out : 0;
        for (int j = 0; j < n; j++)
            push(r->seq, p[(from + j) % n].x, p[(from + j) % n].y);
        if (closed && n > 1)
            push(r->seq, p[from].x, p[from].y);
        strokeseq(r, box, cap, dash, ndash, period);
    }
    penclose(r);
    sweepall(r, t, colour, alpha, RASTER_NONZERO);
    emptypath(r);
}
