// Filled polygons of the overlays: the scanline fill of a kml_area and its scratch
// buffers, which only area_draw touches.
#include "geo/area.h"

#include <SDL/SDL_gfxPrimitives.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/geometry.h"

// ---- scratch, kept between frames so drawing allocates only while it grows ---------
struct Edge {
    int top, bottom;  // first row and one past the last row it crosses
    int64_t x, step;  // 16.16 column at the current row's centre, and per row
};
static std::vector<Edge> area_edges;   // edges of the area being filled, by first row
static std::vector<Edge> area_active;  // those crossing the row being filled
static std::vector<int> area_cols;     // crossings of the row being filled, 16.16

// ---- filling -----------------------------------------------------------------------

// Fills the inside of an area by the even-odd rule, sampling each row at its centre: the
// vertices go to whole pixels once, then every row is integer work on the edges that
// cross it, which are kept sorted by their first row.
static void fillarea(SDL_Surface *surface, const kml_area *a, float x, float y, int z, Uint32 colour)
{
    float scale = gpx_scale(z);
    const float *p = kml_areapoints(a);
    const uint32_t *ends = kml_ringends(a);
    int h = surface->h, w = surface->w;
    area_edges.clear();
    uint32_t start = 0;
    for (uint32_t k = 0; k < a->rings; k++) {
        uint32_t end = ends[k];
        for (uint32_t i = start; i < end; i++) {
            uint32_t j = i + 1 < end ? i + 1 : start;
            int x0 = gpx_pixel(p[2 * i], scale, SCREEN_CX, x), y0 = gpx_pixel(p[2 * i + 1], scale, SCREEN_CY, y);
            int x1 = gpx_pixel(p[2 * j], scale, SCREEN_CX, x), y1 = gpx_pixel(p[2 * j + 1], scale, SCREEN_CY, y);
            if (y0 == y1)
                continue;
            if (y0 > y1)
                std::swap(x0, x1), std::swap(y0, y1);
            if (y1 <= 0 || y0 >= h)
                continue;
            Edge e;
            e.top = y0 < 0 ? 0 : y0;
            e.bottom = y1 > h ? h : y1;
            e.step = ((int64_t)x1 - x0) * 65536 / ((int64_t)y1 - y0);
            // The column at the centre of row top: x0 + (top + 1/2 - y0) * step.
            e.x = (int64_t)x0 * 65536 + e.step * ((int64_t)e.top - y0) + e.step / 2;
            area_edges.push_back(e);
        }
        start = end;
    }
    if (area_edges.empty())
        return;
    std::sort(area_edges.begin(), area_edges.end(), [](const Edge &l, const Edge &r) { return l.top < r.top; });
    Uint8 cr = colour >> 24, cg = (colour >> 16) & 0xFF, cb = (colour >> 8) & 0xFF, ca = colour & 0xFF;
    area_active.clear();
    size_t next = 0;  // the first edge not yet taken in
    for (int row = area_edges[0].top; row < h; row++) {
        // Drop the edges that ended, take in those that start here.
        size_t keep = 0;
        for (const Edge &e : area_active)
            if (e.bottom > row)
                area_active[keep++] = e;
        area_active.resize(keep);
        while (next < area_edges.size() && area_edges[next].top <= row)
            area_active.push_back(area_edges[next++]);
        if (area_active.empty() && next == area_edges.size())
            break;
        area_cols.clear();
        for (Edge &e : area_active) {
            int64_t c = e.x;
            area_cols.push_back(c < -(1 << 30) ? -(1 << 30) : c > (1 << 30) ? (1 << 30) : (int)c);
            e.x += e.step;
        }
        std::sort(area_cols.begin(), area_cols.end());
        for (size_t i = 0; i + 1 < area_cols.size(); i += 2) {
            // Pixels whose centres lie in [left, right).
            int left = (area_cols[i] + 32767) >> 16, right = ((area_cols[i + 1] + 32767) >> 16) - 1;
            left = left < 0 ? 0 : left;
            right = right >= w ? w - 1 : right;
            if (left <= right)
                hlineRGBA(surface, (Sint16)left, (Sint16)right, (Sint16)row, cr, cg, cb, ca);
        }
    }
}

void area_draw(SDL_Surface *surface, const kml_area *a, float x, float y, int z, Uint32 colour)
{
    if (!gpx_visible(a->bounds, surface, x, y, z))
        return;
    try {
        fillarea(surface, a, x, y, z, colour);
    } catch (const std::bad_alloc &) {
        area_edges.clear();
        area_active.clear();
    }
}
