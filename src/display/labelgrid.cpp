// The occupancy grid of the names' placement: a row of words a screen row, a bit a
// pixel, tested and taken a few words a row; and the part of a line on the frame. Owns
// the grid.
#include "display/labelgrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/geometry.h"

// ---- constants ---------------------------------------------------------------------
enum { GRID_WORDS = (SCREEN_W + 31) / 32 };  // words of one row

// ---- state -------------------------------------------------------------------------
static uint32_t grid[SCREEN_H][GRID_WORDS];  // pixels of the frame taken, a bit each

// The mask of bits x0..x1 (inclusive) of word i of a row.
static uint32_t wordmask(int i, int x0, int x1)
{
    int lo = std::max(x0 - i * 32, 0), hi = std::min(x1 - i * 32, 31);
    if (lo > hi)
        return 0;
    uint32_t upto = hi == 31 ? 0xFFFFFFFFu : (1u << (hi + 1)) - 1;
    return upto & ~((1u << lo) - 1);
}

// Whether no pixel of [x0, x1] x [y0, y1] (inclusive, cut to the grid) is taken; with
// mark, takes them instead.
static bool gridrect(int x0, int y0, int x1, int y1, bool mark)
{
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, SCREEN_W - 1), y1 = std::min(y1, SCREEN_H - 1);
    for (int y = y0; y <= y1; y++)
        for (int i = x0 / 32; i <= x1 / 32; i++) {
            uint32_t m = wordmask(i, x0, x1);
            if (mark)
                grid[y][i] |= m;
            else if (grid[y][i] & m)
                return false;
        }
    return true;
}

void labelgrid_clear() { memset(grid, 0, sizeof grid); }

bool labelgrid_free(const SDL_Rect &r, int pad)
{
    return gridrect(r.x - pad, r.y - pad, r.x + r.w - 1 + pad, r.y + r.h - 1 + pad, false);
}

void labelgrid_take(const SDL_Rect &r) { gridrect(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, true); }

bool labelgrid_clip(int x, int y, int dx, int dy, int fw, int fh, int *t0, int *t1)
{
    int xa = std::min(x, x + dx), xb = std::max(x, x + dx), ya = std::min(y, y + dy), yb = std::max(y, y + dy);
    if (xb < 0 || yb < 0 || xa >= fw || ya >= fh)
        return false;  // wholly beside the frame: no division
    if (xa >= 0 && ya >= 0 && xb < fw && yb < fh) {
        *t0 = 0, *t1 = 65536;  // wholly on it
        return true;
    }
    const int64_t p[4] = {-dx, dx, -dy, dy}, q[4] = {x, fw - 1 - x, y, fh - 1 - y};
    int64_t lo = 0, hi = 65536;
    for (int k = 0; k < 4; k++) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;  // beside the frame, parallel to this edge
            continue;
        }
        int64_t t = q[k] * 65536 / p[k];
        if (p[k] < 0)
            lo = std::max(lo, t);
        else
            hi = std::min(hi, t);
    }
    *t0 = (int)lo, *t1 = (int)hi;
    return lo <= hi;
}
