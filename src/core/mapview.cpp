// The view record and the operations that alone change it: pan, zoom, jump to a place,
// switch the view, follow a fix, and the clamp to the world every frame begins with.
#include "core/mapview.h"

#include <cmath>

#include "core/geometry.h"

// ---- the view ----------------------------------------------------------------------
const MapView MAPVIEW_START = {1.0f, 1.0f, ZOOM_WORLD, 4};  // world overview, tiles
MapView mapview = MAPVIEW_START;  // the view on screen, tiles

// Keeps one coordinate v of the centre where the screen, half its size either side
// (tile units), stays on a world m tiles across, so both ends can be reached; a world no
// larger than the screen is centred. Returns 1 when it moved v. There is no wrapping
// round the antimeridian: the world ends at its edges.
static int clampone(float &v, double m, double half)
{
    double lo = half, hi = m - half;
    if (hi <= lo)
        lo = hi = m / 2.0;
    float was = v;
    if (!((double)v >= lo))  // NaN too
        v = (float)lo;
    if ((double)v > hi)
        v = (float)hi;
    return v != was;
}

int mapview_clamp()
{
    double m = worldtiles(mapview.z);
    int moved = clampone(mapview.x, m, (double)SCREEN_CX / TILE_PX);
    return clampone(mapview.y, m, (double)SCREEN_CY / TILE_PX) | moved;
}

void mapview_pan(float dx, float dy)
{
    mapview.x = mapview.x + dx;
    mapview.y = mapview.y + dy;
}

int mapview_zoom(int by)
{
    if (by < 0) {
        if (mapview.z <= ZOOM_DEEPEST)
            return 0;
        mapview.z = mapview.z - 1;
        mapview.x = mapview.x + mapview.x;
        mapview.y = mapview.y + mapview.y;
        return 1;
    }
    if (mapview.z >= ZOOM_WORLD)
        return 0;
    mapview.z = mapview.z + 1;
    mapview.x = mapview.x * 0.5f;
    mapview.y = mapview.y * 0.5f;
    return 1;
}

void mapview_jump(float x, float y, int z, int s)
{
    mapview = MapView{x, y, z, s};
}

void mapview_setview(int s) { mapview.s = s; }

int mapview_follow(float fx, float fy)
{
    MapView old = mapview;
    mapview.x = fx;
    mapview.y = fy;
    mapview_clamp();
    if (fabsf(mapview.x - old.x) * TILE_PX < 1.0f && fabsf(mapview.y - old.y) * TILE_PX < 1.0f) {
        mapview = old;
        return 0;
    }
    return 1;
}
