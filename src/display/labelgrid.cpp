// The occupancy grid of the names' placement: a row of words a screen row, a bit a
// pixel, tested and taken a few words a row. Owns the grid.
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
