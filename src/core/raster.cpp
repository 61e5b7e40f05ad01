// The rasteriser's record and its path: new and free, the path's moves, lines and
// closes, and the fill. Only the rasteriser's files (rasterparts.h) read or write a
// Raster; each drawer owns its own.
#include "core/raster.h"

#include <cstdlib>

#include "core/rasterparts.h"

int points_push(RPoints &a, int32_t x, int32_t y)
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
    free(r->g.acc);
    free(r->g.marks);
    free(r->g.rowsum);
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
    if (r->pts.n >= MAX_POINTS || !points_push(r->pts, x, y)) {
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
    if (r->pts.n >= MAX_POINTS || !points_push(r->pts, x, y))
        r->cut = 1;
}

void raster_close(Raster *r)
{
    if (r->nsubs && !r->reopen) {
        r->subs[r->nsubs - 1].closed = 1;
        r->reopen = 1;
    }
}

void path_empty(Raster *r)
{
    r->pts.n = 0;
    r->nsubs = 0;
    r->reopen = 0;
    r->cut = 0;
}

void raster_fill(Raster *r, const RasterTarget &t, uint16_t colour, int alpha, RasterRule rule)
{
    if (cells_target(r, t) && alpha > 0) {
        cells_path(r);
        cells_sweep(r, t, colour, alpha, rule == RASTER_EVENODD);
    }
    path_empty(r);
}

