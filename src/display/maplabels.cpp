// Vector map names on the frame: which of the labels the drawn tiles offer are placed
// and where, upright or along a road; placement is integer arithmetic only, over the
// occupancy grid of display/labelgrid.h.
#include "display/maplabels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/geometry.h"
#include "core/screen.h"
#include "display/attribution.h"
#include "display/labelgrid.h"
#include "display/labelpicture.h"
#include "tiles/views.h"

// ---- constants ---------------------------------------------------------------------
enum { TILES_MAX = 32 };                     // tiles of one frame offering labels
enum { TRIES_MAX = 15 };                     // places tried along one road line
enum { PIECES_MAX = 64 };                    // boxes covering one road name

static const int TWO_LINES_CHARS = 16;  // a longer point name takes two lines
static const int LINE_OVERLAP_PX = 2;   // the second line's top over the first's bottom
static const int NARROWEST_PX = 2;      // the least a character of a name takes, pixels
static const int PAD_PX = 2;           // free room kept around a name, pixels
static const int ARC_MAX = 1 << 28;     // the longest line measured, pixels
static const int SPACING_PX = 192;     // between the points a road name is tried about
static const int STRAIGHT_PX = 4;      // a stretch under a road name strays at most this
                                       // far from its chord, pixels
static const int HOLD_PX = STRAIGHT_PX + 2;  // a name this near where it was holds there
// Where a country's or state's name is tried about its point, in turn: on it, above, below, then left
// and right (quarters of the name's width across, its height and the free room down).
enum { AREA_TRIES = 5 };
static const int8_t AREA_SHIFT[AREA_TRIES][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};

// The shallowest standard zoom each kind of name is shown at, by VectorLabelKind: no
// districts (and no villages) on a map of countries.
static const int8_t KIND_ZOOM[VL_OTHER + 1] = {
    /* country */ 0, /* state */ 0, /* city */ 0, /* town */ 0, /* village */ 8,
    /* suburb */ 11, /* water */ 0, /* road */ 0, /* poi */ 0, /* other */ 0,
};

// ---- state -------------------------------------------------------------------------

// One label offered, on the frame: a point, or a line joined from the pieces of one name
// in one tile.
struct Candidate {
    const VectorLabel *label;  // the first piece of a line
    uint8_t kind;
    uint16_t rank;             // of a line, the least of its pieces'
    int ax, ay;                // anchor (the first point of a line) on the frame, pixels
    int first, count;          // a line's points in map_points; count 0 for a point
    int reach;                 // a line's length in x plus its length in y, pixels
    int hold;                  // where the name lay on the frame before: 0 for a point,
                               // the arc length of its start on a line; -1 elsewhere
    int hx, hy;                // a line's name's start then, on this frame
};
// One line piece offered, before the pieces are joined.
struct Piece {
    const VectorLabel *label;
    int tile;   // index among the tiles placed
    bool used;  // joined into a line already
};

static PlacedLabel map_last[MAPLABELS_MAX];  // the names drawmaplabels placed last
static int map_last_count;           // how many
static int64_t map_last_x, map_last_y;  // the world pixel of that frame's top-left corner
static int map_last_z = INT32_MIN, map_last_s;  // its zoom and view

static std::vector<Candidate> map_candidates;  // of the frame being placed, reused
static std::vector<Piece> map_pieces;          // line pieces of the frame, reused
static std::vector<uint64_t> map_groups;       // the pieces by tile, name and order: tile
                                               // << 58 | hash << 26 | index in map_pieces
static std::vector<uint32_t> map_order;        // map_candidates in placement order
static std::vector<int> map_points;            // joined lines as x, y on the frame, pixels
static std::vector<int> map_chain;             // the line being joined, x, y on the frame
static std::vector<int> map_arc;               // arc length at each point of a line, pixels

static bool isfree(const SDL_Rect &r) { return labelgrid_free(r, PAD_PX); }

static bool inside(const SDL_Rect &r, int w, int h)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h;
}

static SDL_Rect rect(int x, int y, int w, int h) { return SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h}; }

// ---- placement ---------------------------------------------------------------------
static uint32_t isqrt(uint64_t v)
{
    if (!v)
        return 0;
    uint64_t r = 0, bit = (uint64_t)1 << ((63 - __builtin_clzll(v)) & ~1);
    for (; bit; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return (uint32_t)r;
}

// The hash of a name as the tile offers it, and of its kind.
static uint32_t namehash(const VectorLabel &l)
{
    uint32_t hash = 2166136261u ^ l.kind;  // FNV-1a
    for (char c : l.text)
        hash = (hash ^ (uint8_t)c) * 16777619u;
    return hash;
}

// Point i of a candidate's line on the frame.
static int lx(const Candidate &c, size_t i) { return map_points[c.first + 2 * i]; }
static int ly(const Candidate &c, size_t i) { return map_points[c.first + 2 * i + 1]; }

// The frame point at arc length s along the candidate's line (map_arc filled).
static void pointat(const Candidate &c, int s, int *x, int *y)
{
    size_t i = std::upper_bound(map_arc.begin(), map_arc.end(), s) - map_arc.begin();
    i = std::min(std::max(i, (size_t)1), map_arc.size() - 1);
    int len = map_arc[i] - map_arc[i - 1], t = s - map_arc[i - 1];
    int x0 = lx(c, i - 1), y0 = ly(c, i - 1);
    *x = x0 + (len ? (int)((int64_t)(lx(c, i) - x0) * t / len) : 0);
    *y = y0 + (len ? (int)((int64_t)(ly(c, i) - y0) * t / len) : 0);
}

// The index of LABEL_DIRECTION nearest to (dx, dy), turned to read left to right.
static int direction(int dx, int dy)
{
    if (dx < 0 || (dx == 0 && dy > 0))
        dx = -dx, dy = -dy;
    int best = LABEL_HORIZONTAL;
    int64_t most = INT64_MIN;
    for (int i = 0; i < LABEL_ANGLES; i++) {
        int64_t dot = (int64_t)LABEL_DIRECTION[i][0] * dx + (int64_t)LABEL_DIRECTION[i][1] * dy;
        if (dot > most)
            most = dot, best = i;
    }
    return best;
}

// The boxes covering a text w x h centred on (cx, cy) along direction a: squares of
// about its height along it, at most `room`. Returns their count (0 when room is short).
static int pieces(int cx, int cy, int w, int h, int a, SDL_Rect *out, int room)
{
    int k = std::max(1, (w + h - 1) / h);
    if (k > room)
        return 0;
    int c = LABEL_DIRECTION[a][0], s = LABEL_DIRECTION[a][1];
    int step = w / k;  // length of one piece along the text
    int hx = ((std::abs(c) * step + std::abs(s) * h) / LABEL_ONE + 1) / 2;  // half extents
    int hy = ((std::abs(s) * step + std::abs(c) * h) / LABEL_ONE + 1) / 2;
    for (int j = 0; j < k; j++) {
        int along = (2 * j + 1 - k) * step / 2;  // from the centre to piece j
        int px = cx + c * along / LABEL_ONE, py = cy + s * along / LABEL_ONE;
        out[j] = rect(px - hx, py - hy, 2 * hx + 1, 2 * hy + 1);
    }
    return k;
}

// Places a road name w x h with its start at arc length a0 of the candidate's line
// (map_arc filled) when the stretch under it is near-straight and its boxes fit the
// fw x fh frame and are free; fills p's centre, angle and box and takes its room.
static bool placeat(const Candidate &c, int a0, int w, int h, int fw, int fh, PlacedLabel *p)
{
    int a1 = a0 + w, x0, y0, x1, y1;
    pointat(c, a0, &x0, &y0);
    pointat(c, a1, &x1, &y1);
    int64_t dx = x1 - x0, dy = y1 - y0;
    int64_t chord = isqrt((uint64_t)(dx * dx + dy * dy));
    if (chord * 8 < (int64_t)w * 7)
        return false;  // the line bends back under the name
    size_t n = (size_t)c.count;
    size_t from = std::upper_bound(map_arc.begin(), map_arc.end(), a0) - map_arc.begin();
    for (size_t i = from; i + 1 < n && map_arc[i] < a1; i++) {
        int64_t cross = dx * (ly(c, i) - y0) - dy * (lx(c, i) - x0);
        if (std::abs(cross) > STRAIGHT_PX * chord)
            return false;
    }
    int a = direction((int)dx, (int)dy);
    int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    if (cx < 0 || cy < 0 || cx >= fw || cy >= fh)
        return false;  // off the frame, where its boxes' 16-bit corners could wrap round
    SDL_Rect box[PIECES_MAX];
    int k = pieces(cx, cy, w, h, a, box, PIECES_MAX);
    bool fits = k > 0;
    for (int j = 0; j < k && fits; j++)
        fits = inside(box[j], fw, fh) && isfree(box[j]);
    if (!fits)
        return false;
    int bx0 = fw, by0 = fh, bx1 = 0, by1 = 0;
    for (int j = 0; j < k; j++) {
        labelgrid_take(box[j]);
        bx0 = std::min(bx0, (int)box[j].x), by0 = std::min(by0, (int)box[j].y);
        bx1 = std::max(bx1, box[j].x + box[j].w), by1 = std::max(by1, box[j].y + box[j].h);
    }
    p->cx = cx, p->cy = cy, p->angle = a, p->sx = x0, p->sy = y0;
    p->box = rect(bx0, by0, bx1 - bx0, by1 - by0);
    return true;
}

// Places a road name w x h along the candidate's line where a near-straight stretch is
// long enough: tried about points SPACING_PX apart along the line from its middle (the
// nearest to the middle first), each then either side by a third of the name up to
// halfway to the next, only where the name would lie on the part of the line that
// crosses the fw x fh frame. The points are the line's own, so panning leaves a placed
// name where it is while it stays on the frame. Fills p as placeat does; returns
// whether it was placed.
static bool placeroad(const Candidate &c, int w, int h, int fw, int fh, PlacedLabel *p)
{
    size_t n = (size_t)c.count;
    int need = w + 2 * PAD_PX;
    if (n < 2 || c.reach < need)
        return false;  // no longer than the name even along x and y
    // The arc lengths, and the part of them whose segments meet the frame.
    map_arc.assign(n, 0);
    int lo = INT32_MAX, hi = INT32_MIN;
    for (size_t i = 1; i < n; i++) {
        int64_t dx = lx(c, i) - lx(c, i - 1), dy = ly(c, i) - ly(c, i - 1);
        map_arc[i] = (int)std::min<int64_t>(map_arc[i - 1] + isqrt((uint64_t)(dx * dx + dy * dy)), ARC_MAX);
        int t0, t1;
        if (labelgrid_clip(lx(c, i - 1), ly(c, i - 1), (int)dx, (int)dy, fw, fh, &t0, &t1)) {
            int64_t len = map_arc[i] - map_arc[i - 1];
            lo = std::min(lo, map_arc[i - 1] + (int)(len * t0 >> 16));
            hi = std::max(hi, map_arc[i - 1] + (int)(len * t1 >> 16));
        }
    }
    int total = map_arc[n - 1];
    if (total < need || lo > hi || hi - lo < w)
        return false;
    // The points whose tries can reach the shown part: k spacings after the middle
    // (side 1) or before it (side -1), nearest the middle first.
    // Where it was on the frame before: the arc length nearest that gives its start.
    for (int d = 0; c.hold >= 0 && d < 5; d++) {
        int a0 = c.hold + (d & 1 ? -1 : 1) * ((d + 1) / 2), x, y;
        pointat(c, a0, &x, &y);
        if (x == c.hx && y == c.hy && a0 >= std::max(lo, 0) && a0 + w <= std::min(hi, total)) {
            if (placeat(c, a0, w, h, fw, fh, p))
                return true;
            break;
        }
    }
    int middle = total / 2, step = std::max(need / 3, 8), tries = 0;
    int shifts = 2 * (SPACING_PX / 2 / step) + 1;  // reaching halfway to the next point
    int from[2] = {std::max(1, (middle - hi) / SPACING_PX - 1), std::max(0, (lo - middle) / SPACING_PX - 1)};
    int to[2] = {(middle - lo) / SPACING_PX + 1, (hi - middle) / SPACING_PX + 1};  // by side, -1 and 1
    for (int k = std::min(from[0], from[1]); k <= std::max(to[0], to[1]) && tries < TRIES_MAX; k++) {
        if ((k < from[0] || k > to[0]) && (k < from[1] || k > to[1])) {
            // Between the two sides' ranges: on to the start of the next.
            int next = k < from[0] ? from[0] : INT32_MAX;
            k = std::min(next, k < from[1] ? from[1] : INT32_MAX) - 1;
            if (k >= INT32_MAX - 1)
                break;
            continue;
        }
        for (int side = -1; side <= 1 && tries < TRIES_MAX; side += 2) {
            if (k < from[side > 0] || k > to[side > 0])
                continue;
            for (int j = 0; j < shifts && tries < TRIES_MAX; j++) {
                int mid = middle + side * k * SPACING_PX + (j & 1 ? -1 : 1) * ((j + 1) / 2) * step;
                int a0 = mid - w / 2;
                if (a0 < std::max(lo, 0) || a0 + w > std::min(hi, total))
                    continue;
                tries++;
                if (placeat(c, a0, w, h, fw, fh, p))
                    return true;
            }
        }
    }
    return false;
}

// Where candidate c lay on the frame before, as one of the n prior names: 0 for a point
// within HOLD_PX of its anchor, the arc length along a line passing within HOLD_PX of a
// road name's start (setting c's hx, hy to it); -1 when no prior name is c's.
static int holdof(Candidate &c, const PlacedLabel *prior, int n)
{
    uint32_t hash = namehash(*c.label);
    for (int k = 0; k < n; k++) {
        const PlacedLabel &q = prior[k];
        if (q.hash != hash)
            continue;
        if (!c.count) {
            if (std::abs(c.ax - q.cx) <= HOLD_PX && std::abs(c.ay - q.cy) <= HOLD_PX)
                return 0;
            continue;
        }
        int64_t arc = 0;
        for (int i = 1; i < c.count; i++) {
            int64_t ax = lx(c, i - 1), ay = ly(c, i - 1), dx = lx(c, i) - ax, dy = ly(c, i) - ay;
            int64_t len2 = dx * dx + dy * dy, along = (q.sx - ax) * dx + (q.sy - ay) * dy;
            int64_t across = (q.sy - ay) * dx - (q.sx - ax) * dy, len = isqrt((uint64_t)len2);
            if (len2 && along >= 0 && along <= len2 && across * across <= HOLD_PX * HOLD_PX * len2) {
                c.hx = q.sx, c.hy = q.sy;
                return (int)std::min<int64_t>(arc + along / std::max<int64_t>(len, 1), ARC_MAX);
            }
            arc += len;
        }
    }
    return -1;
}

// A long point name on two lines: name split at the space nearest its middle, each
// half as labeltext shows it, into p.text with one space between them and p.split where
// the second starts. Leaves p as it is for a name of one word.
static void twolines(const std::string &name, PlacedLabel &p)
{
    size_t best = 0, n = name.size();
    for (size_t i = 1; i + 1 < n; i++)
        if (name[i] == ' ' && (!best || std::abs((int)(2 * i) - (int)n) < std::abs((int)(2 * best) - (int)n)))
            best = i;
    char one[LABEL_CHARS + 1], two[LABEL_CHARS + 1];
    if (!best || labeltext(name.substr(0, best).c_str(), one, sizeof one) == 0 ||
        labeltext(name.c_str() + best + 1, two, sizeof two) == 0)
        return;
    snprintf(p.text, sizeof p.text, "%s %s", one, two);
    p.split = (uint8_t)(strlen(one) + 1);
}

// Candidates in placement order: kind, rank, then where they lie, which panning does not
// change, so a frame moved by a few pixels places the same names.
static bool before(const Candidate &a, const Candidate &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if ((a.hold >= 0) != (b.hold >= 0))
        return a.hold >= 0;  // where it was on the frame before, first
    if (a.ay != b.ay)
        return a.ay < b.ay;
    if (a.ax != b.ax)
        return a.ax < b.ax;
    return a.label->text < b.label->text;
}

// Appends the points of piece l of the tile at (px, py) to map_chain, from its far end
// when reversed, leaving out its first point when skip (the point the chain ends on).
static void extend(const VectorLabel &l, int px, int py, bool reversed, bool skip)
{
    size_t n = l.line.size() / 2, from = skip ? 1 : 0, at = map_chain.size();
    map_chain.resize(at + 2 * (n - from));
    for (size_t k = from; k < n; k++, at += 2) {
        size_t i = reversed ? n - 1 - k : k;
        map_chain[at] = px + l.line[2 * i];
        map_chain[at + 1] = py + l.line[2 * i + 1];
    }
}

static const uint64_t PIECE_INDEX = (1u << 26) - 1;  // the index bits of map_groups

// The line pieces of one name in one tile (map_groups from .. to, one tile and hash)
// joined where one ends on the point another starts or ends on (the ways a road is cut
// into), as candidates whose bounds meet the w x h frame.
static void joinpieces(const LabelTile *tiles, size_t from, size_t to, int w, int h)
{
    for (size_t seed = from; seed < to; seed++) {
        Piece &p = map_pieces[map_groups[seed] & PIECE_INDEX];
        if (p.used)
            continue;
        const LabelTile &t = tiles[p.tile];
        const VectorLabel *first = p.label;
        uint16_t rank = first->rank;
        map_chain.clear();
        extend(*first, t.px, t.py, false, false);
        p.used = true;
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t i = seed + 1; i < to; i++) {
                Piece &q = map_pieces[map_groups[i] & PIECE_INDEX];
                if (q.used || q.label->kind != first->kind)
                    continue;
                const std::vector<int16_t> &l = q.label->line;
                size_t e = (l.size() / 2 - 1) * 2;  // the last whole point
                int hx = map_chain[map_chain.size() - 2] - t.px, hy = map_chain.back() - t.py;  // the chain's end
                int sx = map_chain[0] - t.px, sy = map_chain[1] - t.py;                          // its start
                bool at_end = (l[0] == hx && l[1] == hy) || (l[e] == hx && l[e + 1] == hy);
                bool at_start = !at_end && ((l[0] == sx && l[1] == sy) || (l[e] == sx && l[e + 1] == sy));
                if (!at_end && !at_start)
                    continue;
                if (at_end) {
                    extend(*q.label, t.px, t.py, l[0] != hx || l[1] != hy, true);
                } else {
                    // Joined before the start: the chain is turned round and extended.
                    std::reverse(map_chain.begin(), map_chain.end());
                    for (size_t k = 0; k + 1 < map_chain.size(); k += 2)
                        std::swap(map_chain[k], map_chain[k + 1]);
                    extend(*q.label, t.px, t.py, l[0] != sx || l[1] != sy, true);
                }
                q.used = true;
                rank = std::min(rank, q.label->rank);
                grown = true;
            }
        }
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        int64_t reach = 0;
        for (size_t k = 0; k + 1 < map_chain.size(); k += 2) {
            x0 = std::min(x0, map_chain[k]), x1 = std::max(x1, map_chain[k]);
            y0 = std::min(y0, map_chain[k + 1]), y1 = std::max(y1, map_chain[k + 1]);
            if (k)
                reach += std::abs(map_chain[k] - map_chain[k - 2]) + std::abs(map_chain[k + 1] - map_chain[k - 1]);
        }
        if (x1 < 0 || y1 < 0 || x0 >= w || y0 >= h)
            continue;
        map_candidates.push_back(Candidate{first, first->kind, rank, map_chain[0], map_chain[1],
                                           (int)map_points.size(), (int)map_chain.size() / 2,
                                           (int)std::min<int64_t>(reach, ARC_MAX), -1, 0, 0});
        map_points.insert(map_points.end(), map_chain.begin(), map_chain.end());
    }
}

int placemaplabels(const LabelTile *tiles, int n, int zoom, int w, int h, PlacedLabel *out, int max,
                   const SDL_Rect *covered, const PlacedLabel *prior, int nprior)
{
    if (!media_font || !tiles || !out)
        return 0;
    w = std::min(w, (int)SCREEN_W), h = std::min(h, (int)SCREEN_H);
    map_candidates.clear();
    map_pieces.clear();
    map_groups.clear();
    map_points.clear();
    for (int t = 0; t < n; t++) {
        if (!tiles[t].labels)
            continue;
        for (const VectorLabel &l : *tiles[t].labels) {
            if (l.kind > VL_OTHER || zoom < KIND_ZOOM[l.kind] || l.text.empty())
                continue;
            int ax = tiles[t].px + l.x, ay = tiles[t].py + l.y;
            if (l.line.size() >= 4 && map_pieces.size() <= PIECE_INDEX) {
                map_groups.push_back((uint64_t)t << 58 | (uint64_t)namehash(l) << 26 | map_pieces.size());
                map_pieces.push_back(Piece{&l, t, false});
            } else if (l.line.empty() && ax >= 0 && ay >= 0 && ax < w && ay < h)  // may lie whole on the frame
                map_candidates.push_back(Candidate{&l, l.kind, l.rank, ax, ay, 0, 0, 0, -1, 0, 0});
        }
    }
    std::sort(map_groups.begin(), map_groups.end());
    for (size_t i = 0, j = 0; i < map_groups.size(); i = j) {
        for (j = i + 1; j < map_groups.size() && map_groups[j] >> 26 == map_groups[i] >> 26;)
            j++;
        joinpieces(tiles, i, j, w, h);
    }
    for (Candidate &c : map_candidates)
        c.hold = nprior > 0 && prior ? holdof(c, prior, nprior) : -1;
    map_order.resize(map_candidates.size());
    for (size_t i = 0; i < map_order.size(); i++)
        map_order[i] = (uint32_t)i;
    std::sort(map_order.begin(), map_order.end(),
              [](uint32_t a, uint32_t b) { return before(map_candidates[a], map_candidates[b]); });
    labelgrid_clear();
    if (covered && covered->w && covered->h)
        labelgrid_take(rect(covered->x - PAD_PX, covered->y - PAD_PX, covered->w + PAD_PX, covered->h + PAD_PX));
    int count = 0;
    for (uint32_t at : map_order) {
        const Candidate &c = map_candidates[at];
        if (count >= max)
            break;
        // A line shorter than the narrowest text its name could be is passed over unread.
        if (c.count && c.reach < NARROWEST_PX * (int)std::min(c.label->text.size(), (size_t)LABEL_CHARS))
            continue;
        PlacedLabel &p = out[count];
        p.split = 0;
        size_t length = labeltext(c.label->text.c_str(), p.text, LABEL_CHARS + 1);
        if (length == 0)
            continue;
        if (!c.count && length > TWO_LINES_CHARS)
            twolines(c.label->text, p);
        bool seen = false;
        for (int i = 0; i < count && !seen; i++)
            seen = strcmp(out[i].text, p.text) == 0;
        int tw = 0, th = 0, w2 = 0, h2 = 0;
        if (seen)
            continue;
        if (p.split) {
            // Each line measured alone, the first ending before the space.
            p.text[p.split - 1] = '\0';
            bool sized = labelsize(p.text, &tw, &th) && labelsize(p.text + p.split, &w2, &h2);
            p.text[p.split - 1] = ' ';
            if (!sized)
                continue;
            tw = std::max(tw, w2), th += h2 - LINE_OVERLAP_PX;
        } else if (!labelsize(p.text, &tw, &th)) {
            continue;
        }
        int bw = tw + 2 * LABEL_HALO_PX, bh = th + 2 * LABEL_HALO_PX;
        p.kind = c.kind;
        p.colour = c.label->colour;
        p.hash = namehash(*c.label);
        if (c.count) {
            if (!placeroad(c, bw, bh, w, h, &p))
                continue;
        } else {
            // A country's or a state's name may sit a little off its point when
            // something more important holds the point's room; any other name stays on
            // its point.
            int tries = c.kind == VL_COUNTRY || c.kind == VL_STATE ? AREA_TRIES : 1;
            bool fits = false;
            SDL_Rect box{};
            for (int i = 0; i < tries && !fits; i++) {
                int cx = c.ax + AREA_SHIFT[i][0] * bw / 4, cy = c.ay + AREA_SHIFT[i][1] * (bh + PAD_PX);
                box = rect(cx - bw / 2, cy - bh / 2, bw, bh);
                fits = inside(box, w, h) && isfree(box);
            }
            if (!fits)
                continue;
            labelgrid_take(box);
            p.cx = p.sx = box.x + bw / 2, p.cy = p.sy = box.y + bh / 2, p.angle = LABEL_HORIZONTAL, p.box = box;
        }
        p.angle = -90 + 5 * p.angle;
        count++;
    }
    return count;
}

int paintmaplabels(SDL_Surface *frame, const LabelTile *tiles, int n, int zoom, const SDL_Rect *covered,
                   const PlacedLabel *prior, int nprior, PlacedLabel *placed)
{
    PlacedLabel own[MAPLABELS_MAX];
    placed = placed ? placed : own;
    if (!frame || !media_font)
        return 0;
    int count = placemaplabels(tiles, n, zoom, frame->w, frame->h, placed, MAPLABELS_MAX, covered, prior, nprior);
    for (int i = 0; i < count; i++) {
        PlacedLabel &p = placed[i];
        if (p.split) {
            // Two lines, the first ending before the space, meeting about the centre.
            p.text[p.split - 1] = '\0';
            SDL_Surface *one = labelpicture(p.text, p.colour, LABEL_HORIZONTAL);
            SDL_Rect at = rect(0, 0, 0, 0);
            int top = p.box.y + p.box.h / 2;
            if (one) {
                top = p.box.y;
                at = rect(p.cx - one->w / 2, top, 0, 0);
                SDL_UpperBlit(one, nullptr, frame, &at);
                top += one->h - 2 * LABEL_HALO_PX - LINE_OVERLAP_PX;
            }
            if (SDL_Surface *two = labelpicture(p.text + p.split, p.colour, LABEL_HORIZONTAL)) {
                at = rect(p.cx - two->w / 2, top, 0, 0);
                SDL_UpperBlit(two, nullptr, frame, &at);
            }
            p.text[p.split - 1] = ' ';
            continue;
        }
        SDL_Surface *image = labelpicture(p.text, p.colour, (p.angle + 90) / 5);
        if (!image)
            continue;
        SDL_Rect at = rect(p.cx - image->w / 2, p.cy - image->h / 2, 0, 0);
        SDL_UpperBlit(image, nullptr, frame, &at);
    }
    return count;
}

void drawmaplabels(SDL_Surface *frame, float x, float y, int z, int s)
{
    LabelTile tiles[TILES_MAX];
    int n = 0, c0 = 0, r0 = 0;
    int zoom = standardzoom(z), base = view_base(s);
    // The tiles compose() draws: the range around the centre, within the world.
    for (int r = (int)(y - 1.0f); (float)r < y + 1.0f && (zoom < 0 || (long)r < (1L << zoom)); r++)
        for (int c = (int)(x - 1.0f); (float)c < x + 1.0f && (zoom < 0 || (long)c < (1L << zoom)); c++)
            for (int v : {base, s}) {
                const std::vector<VectorLabel> *l = v >= 0 ? vector_labels({c, r, z, v}) : nullptr;
                if (l && !l->empty() && n < TILES_MAX) {
                    c0 = n ? c0 : c, r0 = n ? r0 : r;
                    tiles[n++] = LabelTile{l, (int)toscreen((float)c, x, SCREEN_CX),
                                           (int)toscreen((float)r, y, SCREEN_CY)};
                }
            }
    if (!n || !frame) {
        map_last_count = 0;
        return;
    }
    // The names of the frame before, of the same zoom and view, moved with the map.
    int64_t ox = (int64_t)c0 * TILE_SIZE - tiles[0].px, oy = (int64_t)r0 * TILE_SIZE - tiles[0].py;
    PlacedLabel prior[MAPLABELS_MAX];
    int nprior = 0;
    for (int i = 0; i < map_last_count && z == map_last_z && s == map_last_s; i++) {
        int64_t cx = map_last[i].cx + map_last_x - ox, cy = map_last[i].cy + map_last_y - oy;
        if (cx > -SCREEN_W && cx < 2 * SCREEN_W && cy > -SCREEN_H && cy < 2 * SCREEN_H) {
            prior[nprior] = map_last[i];
            prior[nprior].sx += (int)(map_last_x - ox), prior[nprior].sy += (int)(map_last_y - oy);
            prior[nprior].cx = (int)cx, prior[nprior++].cy = (int)cy;
        }
    }
    SDL_Rect attribution = attributionbox(s, frame->w, frame->h);  // drawn over the frame later
    map_last_count = paintmaplabels(frame, tiles, n, zoom, &attribution, prior, nprior, map_last);
    map_last_x = ox, map_last_y = oy, map_last_z = z, map_last_s = s;
}
