// The preload's walk and its count. No state of its own: a walk is the caller's value.
#include "tiles/preloadwalk.h"

#include <cmath>

#include "core/mapview.h"
#include "tiles/views.h"

static void walklevel(Walk &w)
{
    w.X = w.X + w.X;  // now the centre in tile units at zoom z - level
    w.Y = w.Y + w.Y;
    w.half = pow(2.0, w.level);
    w.r = (int)(w.Y - w.half);
    w.c = (int)(w.X - w.half);
    w.layer = view_base(mapview.s) >= 0 ? 0 : 1;
}

Walk walk_start(int levels)
{
    Walk w{};
    w.levels = levels;
    w.level = 1;
    w.X = mapview.x, w.Y = mapview.y;
    walklevel(w);
    return w;
}

int walk_done(const Walk &w) { return w.level > w.levels; }

TileKey walk_key(const Walk &w)
{
    return TileKey{w.c, w.r, mapview.z - w.level, w.layer == 0 ? view_base(mapview.s) : mapview.s};
}

int walk_skipped(const TileKey &k) { return local_view(k.s) ? 1 : 0; }

int walk_next(Walk &w)
{
    if (w.layer == 0) {
        w.layer = 1;
        return 0;
    }
    w.layer = view_base(mapview.s) >= 0 ? 0 : 1;
    if (++w.c < w.X + w.half)
        return 1;
    w.c = (int)(w.X - w.half);
    if (++w.r < w.Y + w.half)
        return 1;
    if (++w.level <= w.levels)
        walklevel(w);
    return 1;
}

// Rows (or columns) of a level: from first upwards while below centre + half, as
// walk_next steps them; always at least the first.
static long span(float centre, double half, int first)
{
    long n = 1;
    while (first + n < centre + half)
        n++;
    return n;
}

long walk_count(int levels)
{
    int base = view_base(mapview.s);
    long layers = (base >= 0 && !local_view(base)) + !local_view(mapview.s);
    long keys = 0;
    for (Walk w = walk_start(levels); !walk_done(w);) {
        keys += span(w.Y, w.half, w.r) * span(w.X, w.half, w.c) * layers;
        if (++w.level <= w.levels)
            walklevel(w);
    }
    return keys;
}
