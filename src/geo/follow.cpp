// Following a line: the followed line's points in fixed point (zoom-16 tile units times
// 2^29), the distance along it at each point, a tree of boxes over runs of its segments
// (the leaves LEAF segments each, every box above over two below), and the progress of
// the newest fix. The search is integer maths; metres are made once per fix. Only this
// file writes the index and follow_state.
#include "geo/follow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/sound.h"
#include "geo/coords.h"
#include "geo/gps.h"
#include "geo/gpx.h"
#include "geo/overlay.h"
#include "geo/track.h"

// ---- constants ---------------------------------------------------------------------
enum { LEAF = 8 };                         // segments under one leaf box
static const double UNIT = 536870912.0;    // fixed-point units per zoom-16 tile unit, 2^29
static const double EQUATOR_M = 40075016.686;  // the Mercator world's width, metres
static const double WORLD_UNITS = 1073741824.0;  // the world's width in fixed point, 2^30
static const int STORE_ZOOM = 16;          // zoom of overlay points

// ---- index state -------------------------------------------------------------------
FollowState follow_state;  // the progress shown on the info line

struct Box {
    int32_t left, top, right, bottom;  // fixed-point units
};
static std::vector<int32_t> xy;           // x, y pairs of the followed line, units
static std::vector<uint32_t> along_dm;    // distance from the start at each point, dm
static std::vector<std::vector<Box>> levels;  // levels[0] the leaves, the last the root

// ---- building ----------------------------------------------------------------------

static void widen(Box &b, int32_t x, int32_t y)
{
    if (x < b.left) b.left = x;
    if (x > b.right) b.right = x;
    if (y < b.top) b.top = y;
    if (y > b.bottom) b.bottom = y;
}

static int32_t tounits(float v)
{
    double u = (double)v * UNIT;
    if (!(u > 0.0))
        return 0;
    if (u > WORLD_UNITS)
        return (int32_t)WORLD_UNITS;
    return (int32_t)lround(u);
}

void follow_clear()
{
    xy.clear();
    xy.shrink_to_fit();
    along_dm.clear();
    along_dm.shrink_to_fit();
    levels.clear();
    follow_state = FollowState{};
}

int follow_points(const float *points, size_t count, const char *name)
{
    follow_clear();
    if (count < 2 || count > 0x7fffffff)
        return -1;
    try {
        xy.resize(2 * count);
        along_dm.resize(count);
        double total = 0.0;  // metres
        float plat = 0.0f, plon = 0.0f;
        for (size_t i = 0; i < count; i++) {
            xy[2 * i] = tounits(points[2 * i]);
            xy[2 * i + 1] = tounits(points[2 * i + 1]);
            float lat, lon;
            xy2latlon(points[2 * i], points[2 * i + 1], &lat, &lon, STORE_ZOOM);
            if (i > 0)
                total += greatcircle(plat, plon, lat, lon);
            along_dm[i] = total * 10.0 < 4294967295.0 ? (uint32_t)(total * 10.0) : 4294967295u;
            plat = lat, plon = lon;
        }
        size_t segments = count - 1;
        std::vector<Box> leaves((segments + LEAF - 1) / LEAF);
        for (size_t k = 0; k < leaves.size(); k++) {
            Box b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            size_t last = (k + 1) * LEAF < segments ? (k + 1) * LEAF : segments;
            for (size_t i = k * LEAF; i <= last; i++)
                widen(b, xy[2 * i], xy[2 * i + 1]);
            leaves[k] = b;
        }
        levels.push_back(std::move(leaves));
        while (levels.back().size() > 1) {
            const std::vector<Box> &below = levels.back();
            std::vector<Box> up((below.size() + 1) / 2);
            for (size_t k = 0; k < up.size(); k++) {
                up[k] = below[2 * k];
                if (2 * k + 1 < below.size()) {
                    const Box &o = below[2 * k + 1];
                    widen(up[k], o.left, o.top);
                    widen(up[k], o.right, o.bottom);
                }
            }
            levels.push_back(std::move(up));
        }
    } catch (const std::bad_alloc &) {
        follow_clear();
        return -1;
    }
    follow_state.on = true;
    snprintf(follow_state.name, sizeof follow_state.name, "%s", name ? name : "");
    return 0;
}

void follow_nodename(const placemark *node, int n, char *buf, size_t size)
{
    if (node->name && node->name[0])
        snprintf(buf, size, "%s", node->name);
    else
        snprintf(buf, size, "Line %d", n + 1);
}

int follow_candidates(const placemark **out, int max)
{
    int n = 0;
    for (const placemark *p = kml_list; p && n < max; p = p->link)
        if (p->kind == KML_TRACK && p->coordinates)
            out[n++] = p;
    return n;
}

int follow_node(const placemark *node)
{
    if (!node || !node->coordinates)
        return -1;
    char name[sizeof follow_state.name];
    follow_nodename(node, 0, name, sizeof name);
    if (node->kind == KML_TRACK) {
        const gpx_track *t = (const gpx_track *)node->coordinates;
        return follow_points(gpx_points(t), t->count, name);
    }
    return -1;
}

// ---- searching ---------------------------------------------------------------------

// Integer square root of v, rounded down.
static uint64_t isqrt(uint64_t v)
{
    uint64_t r = 0, bit = (uint64_t)1 << 62;
    while (bit > v)
        bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Units from (px, py) to the box, at most 2^31 a side so that the square fits.
static int64_t boxdistance2(const Box &b, int64_t px, int64_t py)
{
    int64_t dx = px < b.left ? b.left - px : px > b.right ? px - b.right : 0;
    int64_t dy = py < b.top ? b.top - py : py > b.bottom ? py - b.bottom : 0;
    return dx * dx + dy * dy;
}

struct Search {
    int64_t px, py;      // the query, units
    int64_t best2;       // square of the nearest distance so far
    uint32_t segment;    // its segment
    int64_t num, den;    // where on it: num / den of the way (den 0: its start)
};

// Tries segment i (points i and i + 1).
static void trysegment(Search &s, uint32_t i)
{
    int64_t ax = xy[2 * i], ay = xy[2 * i + 1];
    int64_t ex = xy[2 * i + 2] - ax, ey = xy[2 * i + 3] - ay;
    int64_t dx = s.px - ax, dy = s.py - ay;
    int64_t den = ex * ex + ey * ey;
    int64_t num = dx * ex + dy * ey;
    int64_t d2;
    if (den == 0 || num <= 0) {
        d2 = dx * dx + dy * dy;
        num = 0, den = 1;
    } else if (num >= den) {
        int64_t fx = s.px - (ax + ex), fy = s.py - (ay + ey);
        d2 = fx * fx + fy * fy;
        num = den = 1;
    } else {
        // The perpendicular: |cross| / |e|, in whole units before squaring. Both are
        // scaled by 2^k first so that |e| has 31 bits and its root is exact enough; the
        // scaled cross stays below 2^62, being |e| 2^k times the distance.
        int64_t cross = dx * ey - dy * ex;
        uint64_t c = (uint64_t)(cross < 0 ? -cross : cross);
        uint64_t e2 = (uint64_t)den;
        int k = 0;
        while (e2 < ((uint64_t)1 << 60))
            e2 <<= 2, k++;
        uint64_t d = (c << k) / isqrt(e2);
        d2 = (int64_t)(d * d);
    }
    if (d2 < s.best2) {
        s.best2 = d2;
        s.segment = i;
        s.num = num;
        s.den = den;
    }
}

static void visit(Search &s, size_t level, size_t k)
{
    const std::vector<Box> &boxes = levels[level];
    if (boxdistance2(boxes[k], s.px, s.py) >= s.best2)
        return;
    if (level == 0) {
        uint32_t segments = (uint32_t)(xy.size() / 2 - 1);
        uint32_t last = (uint32_t)((k + 1) * LEAF) < segments ? (uint32_t)((k + 1) * LEAF) : segments;
        for (uint32_t i = (uint32_t)(k * LEAF); i < last; i++)
            trysegment(s, i);
        return;
    }
    size_t a = 2 * k, b = 2 * k + 1;
    const std::vector<Box> &below = levels[level - 1];
    if (b >= below.size()) {
        visit(s, level - 1, a);
        return;
    }
    if (boxdistance2(below[b], s.px, s.py) < boxdistance2(below[a], s.px, s.py))
        std::swap(a, b);
    visit(s, level - 1, a);
    visit(s, level - 1, b);
}

int follow_nearest(float x, float y, FollowHit *hit)
{
    if (levels.empty())
        return -1;
    Search s = {tounits(x), tounits(y), INT64_MAX, 0, 0, 1};
    visit(s, levels.size() - 1, 0);
    hit->segment = s.segment;
    hit->distance = (int64_t)isqrt((uint64_t)s.best2);
    // The fraction num / den with both cut to 31 bits, so that the product fits.
    int64_t num = s.num, den = s.den;
    while (den >= ((int64_t)1 << 31))
        num >>= 1, den >>= 1;
    uint64_t seg = along_dm[s.segment + 1] - along_dm[s.segment];
    uint64_t part = den > 0 ? seg * (uint64_t)num / (uint64_t)den : 0;
    hit->along = (double)(along_dm[s.segment] + part) / 10.0;
    return 0;
}

int follow_update(double lat, double lon, double alert)
{
    if (!follow_state.on)
        return 0;
    float x, y;
    latlon2xy((float)lat, (float)lon, &x, &y, STORE_ZOOM);
    FollowHit hit;
    if (follow_nearest(x, y, &hit) != 0)
        return 0;
    // Units to metres at the fix's latitude, Mercator's scale.
    double metres = EQUATOR_M / WORLD_UNITS * cos(lat * (3.141592653589793 / 180.0));
    bool before = follow_state.alert;
    follow_state.known = true;
    follow_state.done = hit.along;
    follow_state.left = along_dm.back() / 10.0 - hit.along;
    follow_state.off = (double)hit.distance * metres;
    follow_state.alert = follow_state.off > alert;
    char done[24], left[24], off[24];
    bool miles = trail_settings.miles != 0;
    distancetext(done, sizeof done, follow_state.done, miles);
    distancetext(left, sizeof left, follow_state.left, miles);
    distancetext(off, sizeof off, follow_state.off, miles);
    snprintf(follow_state.line, sizeof follow_state.line, "Done %s  Left %s  Off %s", done, left, off);
    return follow_state.alert && !before ? 1 : 0;
}

void follow_step()
{
    static unsigned placed_seq;  // gps_fix.seq last placed
    if (!follow_state.on || gps_fix.seq == placed_seq)
        return;
    placed_seq = gps_fix.seq;
    if ((gps_fix.mode == GPS_2D || gps_fix.mode == GPS_3D) &&
        follow_update(gps_fix.lat, gps_fix.lon, trail_settings.alert_metres))
        sound_beep();
}
