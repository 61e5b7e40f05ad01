// Vector map names on the frame: which of the labels the drawn tiles offer are placed,
// where, and their pictures (text on a one-pixel halo, upright or turned along a road).
// Owns the occupancy grid of the frame being placed and the pictures kept; placement is
// integer arithmetic only.
#include "display/maplabels.h"

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstring>

#include "core/geometry.h"
#include "core/screen.h"
#include "tiles/views.h"

// ---- constants ---------------------------------------------------------------------
enum { GRID_WORDS = (SCREEN_W + 31) / 32 };  // words of one occupancy row
enum { PICTURES_MAX = 64 };                  // pictures kept (a few KiB each)
enum { TILES_MAX = 32 };                     // tiles of one frame offering labels
enum { TRIES_MAX = 9 };                      // places tried along one road line
enum { ANGLES = 36 };                        // directions a road name may take
enum { PIECES_MAX = 64 };                    // boxes covering one road name
enum { SIZES_MAX = 512 };                    // sizes of names kept (36 bytes each)

static const int PAD_PX = 2;           // free room kept around a name, pixels
static const int HALO_PX = 1;          // halo around the glyphs, pixels
static const int STRAIGHT_PX = 2;      // a stretch under a road name strays at most this
                                       // far from its chord, pixels
static const int HALO_COVER = 48;      // glyph coverage (0..255) that gets a halo
static const Uint32 KEY = 0xF81F;      // the pictures' transparent colour (RGB565)
static const uint16_t HALO_LIGHT = 0xFFBE;  // halo of dark text: the map's paper colour
static const uint16_t HALO_DARK = 0x2124;   // halo of light text
static const int ONE = 4096;           // 1.0 in the direction table

// Unit vectors (cos, sin) of -90 .. 85 degrees by 5, times ONE; y grows downwards, so
// -90 points up the screen.
static const int16_t DIRECTION[ANGLES][2] = {
    {0, -4096}, {357, -4080}, {711, -4034}, {1060, -3956}, {1401, -3849}, {1731, -3712},
    {2048, -3547}, {2349, -3355}, {2633, -3138}, {2896, -2896}, {3138, -2633}, {3355, -2349},
    {3547, -2048}, {3712, -1731}, {3849, -1401}, {3956, -1060}, {4034, -711}, {4080, -357},
    {4096, 0}, {4080, 357}, {4034, 711}, {3956, 1060}, {3849, 1401}, {3712, 1731},
    {3547, 2048}, {3355, 2349}, {3138, 2633}, {2896, 2896}, {2633, 3138}, {2349, 3355},
    {2048, 3547}, {1731, 3712}, {1401, 3849}, {1060, 3956}, {711, 4034}, {357, 4080},
};
static const int HORIZONTAL = 18;  // index of 0 degrees in DIRECTION

// The shallowest standard zoom each kind of name is shown at, by VectorLabelKind: no
// districts (and no villages) on a map of countries.
static const int8_t KIND_ZOOM[VL_OTHER + 1] = {
    0,   // VL_COUNTRY
    0,   // VL_STATE
    0,   // VL_CITY
    0,   // VL_TOWN
    8,   // VL_VILLAGE
    11,  // VL_SUBURB
    0,   // VL_WATER
    0,   // VL_ROAD
    0,   // VL_POI
    0,   // VL_OTHER
};

// ---- state -------------------------------------------------------------------------
// One picture kept: a name in one colour and direction, its halo included.
struct Picture {
    char text[LABEL_CHARS + 1];
    uint16_t colour;
    int8_t angle;        // index of DIRECTION
    SDL_Surface *image;  // owned, KEY transparent; NULL for a free slot
    Uint32 used;         // frame it was last drawn in
};
static Picture map_pictures[PICTURES_MAX];     // the pictures kept
static TTF_Font *map_font;                     // the font they were made with
static Uint32 map_frame;                       // frames drawn with names, a counter
static uint32_t map_grid[SCREEN_H][GRID_WORDS];  // pixels of the frame taken, a bit each

// One label offered, on the frame.
struct Candidate {
    const VectorLabel *label;
    int px, py;  // frame pixel of its tile's corner
    int ax, ay;  // anchor (the first point of a line) on the frame, pixels
};
// The size of one name in the font.
struct Size {
    char text[LABEL_CHARS + 1];
    int w, h;  // pixels; 0 for a free slot
};
static Size map_sizes[SIZES_MAX];  // the sizes of the names met lately, by hash
static TTF_Font *map_sizes_font;   // the font they were measured in

static std::vector<Candidate> map_candidates;  // of the frame being placed, reused
static std::vector<int> map_arc;               // arc length at each point of a line, pixels

// ---- the occupancy grid --------------------------------------------------------------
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
                map_grid[y][i] |= m;
            else if (map_grid[y][i] & m)
                return false;
        }
    return true;
}

static bool isfree(const SDL_Rect &r)
{
    return gridrect(r.x - PAD_PX, r.y - PAD_PX, r.x + r.w - 1 + PAD_PX, r.y + r.h - 1 + PAD_PX, false);
}
static void take(const SDL_Rect &r) { gridrect(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, true); }

static bool inside(const SDL_Rect &r, int w, int h)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h;
}

static SDL_Rect rect(int x, int y, int w, int h) { return SDL_Rect{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h}; }

// ---- placement ---------------------------------------------------------------------
static uint32_t isqrt(uint64_t v)
{
    uint64_t r = 0, bit = (uint64_t)1 << 62;
    while (bit > v)
        bit >>= 2;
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

// Point i of a candidate's line on the frame.
static int lx(const Candidate &c, size_t i) { return c.px + c.label->line[2 * i]; }
static int ly(const Candidate &c, size_t i) { return c.py + c.label->line[2 * i + 1]; }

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

// The direction of DIRECTION nearest to (dx, dy) turned to read left to right.
static int direction(int dx, int dy)
{
    if (dx < 0 || (dx == 0 && dy > 0))
        dx = -dx, dy = -dy;
    int best = HORIZONTAL;
    int64_t most = INT64_MIN;
    for (int i = 0; i < ANGLES; i++) {
        int64_t dot = (int64_t)DIRECTION[i][0] * dx + (int64_t)DIRECTION[i][1] * dy;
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
    int c = DIRECTION[a][0], s = DIRECTION[a][1];
    int step = w / k;  // length of one piece along the text
    int hx = ((std::abs(c) * step + std::abs(s) * h) / ONE + 1) / 2;  // half extents
    int hy = ((std::abs(s) * step + std::abs(c) * h) / ONE + 1) / 2;
    for (int j = 0; j < k; j++) {
        int along = (2 * j + 1 - k) * step / 2;  // from the centre to piece j
        int px = cx + c * along / ONE, py = cy + s * along / ONE;
        out[j] = rect(px - hx, py - hy, 2 * hx + 1, 2 * hy + 1);
    }
    return k;
}

// Places a road name w x h along the candidate's line where a near-straight stretch is
// long enough, trying the middle of the line first; fills p's centre, angle and box and
// takes its room. Returns whether it was placed.
static bool placeroad(const Candidate &c, int w, int h, int fw, int fh, PlacedLabel *p)
{
    size_t n = c.label->line.size() / 2;
    if (n < 2)
        return false;
    map_arc.assign(n, 0);
    for (size_t i = 1; i < n; i++) {
        int64_t dx = lx(c, i) - lx(c, i - 1), dy = ly(c, i) - ly(c, i - 1);
        map_arc[i] = map_arc[i - 1] + (int)isqrt((uint64_t)(dx * dx + dy * dy));
    }
    int total = map_arc[n - 1], need = w + 2 * PAD_PX;
    if (total < need)
        return false;
    int step = std::max(need / 3, 8);
    for (int t = 0; t < TRIES_MAX; t++) {
        // The middle first, then either side of it by one step more each time.
        int mid = total / 2 + (t & 1 ? -1 : 1) * ((t + 1) / 2) * step;
        int a0 = mid - w / 2, a1 = a0 + w;
        if (a0 < 0 || a1 > total)
            continue;
        int x0, y0, x1, y1;
        pointat(c, a0, &x0, &y0);
        pointat(c, a1, &x1, &y1);
        int64_t dx = x1 - x0, dy = y1 - y0;
        int64_t chord = isqrt((uint64_t)(dx * dx + dy * dy));
        if (chord * 16 < (int64_t)w * 15)
            continue;  // the line bends back under the name
        bool straight = true;
        for (size_t i = 1; i + 1 < n && straight; i++) {
            if (map_arc[i] <= a0 || map_arc[i] >= a1)
                continue;
            int64_t cross = dx * (ly(c, i) - y0) - dy * (lx(c, i) - x0);
            straight = std::abs(cross) <= STRAIGHT_PX * chord;
        }
        if (!straight)
            continue;
        int a = direction((int)dx, (int)dy);
        int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        SDL_Rect box[PIECES_MAX];
        int k = pieces(cx, cy, w, h, a, box, PIECES_MAX);
        bool fits = k > 0;
        for (int j = 0; j < k && fits; j++)
            fits = inside(box[j], fw, fh) && isfree(box[j]);
        if (!fits)
            continue;
        int bx0 = fw, by0 = fh, bx1 = 0, by1 = 0;
        for (int j = 0; j < k; j++) {
            take(box[j]);
            bx0 = std::min(bx0, (int)box[j].x), by0 = std::min(by0, (int)box[j].y);
            bx1 = std::max(bx1, box[j].x + box[j].w), by1 = std::max(by1, box[j].y + box[j].h);
        }
        p->cx = cx, p->cy = cy, p->angle = a;
        p->box = rect(bx0, by0, bx1 - bx0, by1 - by0);
        return true;
    }
    return false;
}

// The size of text in the font as TTF_SizeText gives it, kept for the names met lately.
// Returns whether it has one.
static bool measure(const char *text, int *w, int *h)
{
    if (map_sizes_font != media_font) {
        for (Size &k : map_sizes)
            k = Size{};
        map_sizes_font = media_font;
    }
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char *c = text; *c; c++)
        hash = (hash ^ (uint8_t)*c) * 16777619u;
    Size &k = map_sizes[hash % SIZES_MAX];
    size_t n = strlen(text);
    if (k.w <= 0 || strcmp(k.text, text) != 0) {
        k = Size{};
        if (n >= sizeof k.text || TTF_SizeText(media_font, text, &k.w, &k.h) != 0 || k.w <= 0 || k.h <= 0) {
            k = Size{};
            return false;
        }
        memcpy(k.text, text, n + 1);
    }
    *w = k.w, *h = k.h;
    return true;
}

// Candidates in placement order: kind, rank, then where they lie, which panning does not
// change, so a frame moved by a few pixels places the same names.
static bool before(const Candidate &a, const Candidate &b)
{
    const VectorLabel &p = *a.label, &q = *b.label;
    if (p.kind != q.kind)
        return p.kind < q.kind;
    if (p.rank != q.rank)
        return p.rank < q.rank;
    if (a.ay != b.ay)
        return a.ay < b.ay;
    if (a.ax != b.ax)
        return a.ax < b.ax;
    return p.text < q.text;
}

int placemaplabels(const LabelTile *tiles, int n, int zoom, int w, int h, PlacedLabel *out, int max)
{
    if (!media_font || !tiles || !out)
        return 0;
    w = std::min(w, (int)SCREEN_W), h = std::min(h, (int)SCREEN_H);
    map_candidates.clear();
    for (int t = 0; t < n; t++) {
        if (!tiles[t].labels)
            continue;
        for (const VectorLabel &l : *tiles[t].labels) {
            if (l.kind > VL_OTHER || zoom < KIND_ZOOM[l.kind] || l.text.empty())
                continue;
            // Only names that may lie whole on the frame: a point within it, a line
            // whose bounds meet it.
            int px = tiles[t].px, py = tiles[t].py;
            bool road = !l.line.empty();
            if (road && l.line.size() < 4)
                continue;
            int x0 = road ? l.line[0] : l.x, y0 = road ? l.line[1] : l.y, x1 = x0, y1 = y0;
            for (size_t i = 2; i + 1 < l.line.size(); i += 2) {
                x0 = std::min(x0, (int)l.line[i]), x1 = std::max(x1, (int)l.line[i]);
                y0 = std::min(y0, (int)l.line[i + 1]), y1 = std::max(y1, (int)l.line[i + 1]);
            }
            if (px + x1 < 0 || py + y1 < 0 || px + x0 >= w || py + y0 >= h)
                continue;
            int ax = px + (road ? l.line[0] : l.x), ay = py + (road ? l.line[1] : l.y);
            map_candidates.push_back(Candidate{&l, tiles[t].px, tiles[t].py, ax, ay});
        }
    }
    std::sort(map_candidates.begin(), map_candidates.end(), before);
    memset(map_grid, 0, sizeof map_grid);
    int count = 0;
    for (const Candidate &c : map_candidates) {
        if (count >= max)
            break;
        PlacedLabel &p = out[count];
        if (labeltext(c.label->text.c_str(), p.text, sizeof p.text) == 0)
            continue;
        bool seen = false;
        for (int i = 0; i < count && !seen; i++)
            seen = strcmp(out[i].text, p.text) == 0;
        int tw = 0, th = 0;
        if (seen || !measure(p.text, &tw, &th))
            continue;
        int bw = tw + 2 * HALO_PX, bh = th + 2 * HALO_PX;
        p.kind = c.label->kind;
        p.colour = c.label->colour;
        if (!c.label->line.empty()) {
            if (!placeroad(c, bw, bh, w, h, &p))
                continue;
        } else {
            SDL_Rect box = rect(c.ax - bw / 2, c.ay - bh / 2, bw, bh);
            if (!inside(box, w, h) || !isfree(box))
                continue;
            take(box);
            p.cx = c.ax, p.cy = c.ay, p.angle = HORIZONTAL, p.box = box;
        }
        p.angle = -90 + 5 * p.angle;
        count++;
    }
    return count;
}

// ---- pictures ----------------------------------------------------------------------
// a of 0..255 of the way from RGB565 colour from to colour to.
static uint16_t mix(uint16_t from, uint16_t to, int a)
{
    auto part = [&](int shift, int mask) {
        int f = from >> shift & mask, t = to >> shift & mask;
        return (f * (255 - a) + t * a + 127) / 255 << shift;
    };
    return (uint16_t)(part(11, 31) | part(5, 63) | part(0, 31));
}

// The halo of text of RGB565 colour: light under dark text, dark under light.
static uint16_t halo(uint16_t colour)
{
    int r = (colour >> 11) * 255 / 31, g = (colour >> 5 & 63) * 255 / 63, b = (colour & 31) * 255 / 31;
    return r * 77 + g * 150 + b * 29 < 128 * 256 ? HALO_LIGHT : HALO_DARK;
}

// The glyphs' coverage (0..255) of text drawn upright, w x h bytes; empty when the text
// renders to nothing.
static std::vector<uint8_t> coverage(const char *text, int *w, int *h)
{
    std::vector<uint8_t> cover;
    SDL_Surface *glyphs = TTF_RenderText_Blended(media_font, text, SDL_Color{255, 255, 255, 0});
    if (!glyphs)
        return cover;
    SDL_LockSurface(glyphs);
    *w = glyphs->w, *h = glyphs->h;
    cover.resize((size_t)*w * *h);
    const SDL_PixelFormat *f = glyphs->format;
    for (int y = 0; y < *h; y++) {
        const Uint32 *row = (const Uint32 *)((const Uint8 *)glyphs->pixels + y * glyphs->pitch);
        for (int x = 0; x < *w; x++)
            cover[(size_t)y * *w + x] = f->Amask ? (uint8_t)((row[x] & f->Amask) >> f->Ashift) : 255;
    }
    SDL_UnlockSurface(glyphs);
    SDL_FreeSurface(glyphs);
    return cover;
}

// The coverage up (w x h) turned to direction a about its centre, sampled between its
// pixels; *w and *h become the turned size.
static std::vector<uint8_t> turned(const std::vector<uint8_t> &up, int a, int *w, int *h)
{
    int c = DIRECTION[a][0], s = DIRECTION[a][1], uw = *w, uh = *h;
    int rw = (std::abs(c) * uw + std::abs(s) * uh) / ONE + 2, rh = (std::abs(s) * uw + std::abs(c) * uh) / ONE + 2;
    std::vector<uint8_t> out((size_t)rw * rh);
    auto at = [&](int x, int y) { return x >= 0 && x < uw && y >= 0 && y < uh ? up[(size_t)y * uw + x] : 0; };
    for (int y = 0; y < rh; y++)
        for (int x = 0; x < rw; x++) {
            // Twice the offset of this pixel's centre from the middle, turned back onto the
            // upright coverage: there in 1/256 pixels from the centre of its pixel (0, 0).
            int dx = 2 * x + 1 - rw, dy = 2 * y + 1 - rh;
            int u = (uw * ONE + c * dx + s * dy - ONE) >> 5, v = (uh * ONE - s * dx + c * dy - ONE) >> 5;
            int ix = u >> 8, iy = v >> 8, tx = u & 255, ty = v & 255;
            int top = at(ix, iy) * (256 - tx) + at(ix + 1, iy) * tx;
            int bottom = at(ix, iy + 1) * (256 - tx) + at(ix + 1, iy + 1) * tx;
            out[(size_t)y * rw + x] = (uint8_t)((top * (256 - ty) + bottom * ty) >> 16);
        }
    *w = rw, *h = rh;
    return out;
}

// The picture of coverage cover (w x h) in colour on its halo, HALO_PX larger on every
// side, KEY where nothing is drawn; owned by the caller, NULL when there is no memory.
static SDL_Surface *painted(const std::vector<uint8_t> &cover, int w, int h, uint16_t colour)
{
    int pw = w + 2 * HALO_PX, ph = h + 2 * HALO_PX;
    SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, pw, ph, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!image)
        return nullptr;
    auto px = [&](int x, int y) -> uint16_t & { return ((uint16_t *)((Uint8 *)image->pixels + y * image->pitch))[x]; };
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++)
            px(x, y) = (uint16_t)KEY;
    uint16_t back = halo(colour);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (cover[(size_t)y * w + x] >= HALO_COVER)
                for (int dy = 0; dy <= 2 * HALO_PX; dy++)
                    for (int dx = 0; dx <= 2 * HALO_PX; dx++)
                        px(x + dx, y + dy) = back;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (int a = cover[(size_t)y * w + x]) {
                uint16_t &o = px(x + HALO_PX, y + HALO_PX);
                o = mix(back, colour, a);
                if (o == KEY)
                    o ^= 1;
            }
    SDL_SetColorKey(image, SDL_SRCCOLORKEY | SDL_RLEACCEL, KEY);
    return image;
}

// The picture of text in colour along direction a, owned by the caller; NULL when it
// renders to nothing or there is no memory.
static SDL_Surface *makepicture(const char *text, uint16_t colour, int a)
{
    int w = 0, h = 0;
    std::vector<uint8_t> cover = coverage(text, &w, &h);
    if (cover.empty())
        return nullptr;
    if (a != HORIZONTAL)
        cover = turned(cover, a, &w, &h);
    return painted(cover, w, h, colour);
}

// The picture of a placed name, made once while it is kept, in a free slot or else the
// one drawn longest ago; the pictures go when the font changes. NULL when it renders to
// nothing.
static SDL_Surface *picture(const PlacedLabel &p)
{
    if (map_font != media_font) {
        for (Picture &k : map_pictures) {
            SDL_FreeSurface(k.image);
            k = Picture{};
        }
        map_font = media_font;
    }
    int a = (p.angle + 90) / 5;
    Picture *slot = &map_pictures[0];
    for (Picture &k : map_pictures) {
        if (k.image && k.colour == p.colour && k.angle == a && strcmp(k.text, p.text) == 0) {
            k.used = map_frame;
            return k.image;
        }
        if (!k.image || (slot->image && map_frame - k.used > map_frame - slot->used))
            slot = &k;
    }
    SDL_FreeSurface(slot->image);
    *slot = Picture{};
    slot->image = makepicture(p.text, p.colour, a);
    static_assert(sizeof slot->text == sizeof p.text, "a kept name is a placed one");
    memcpy(slot->text, p.text, sizeof slot->text);
    slot->colour = p.colour;
    slot->angle = (int8_t)a;
    slot->used = map_frame;
    return slot->image;
}

void paintmaplabels(SDL_Surface *frame, const LabelTile *tiles, int n, int zoom)
{
    if (!frame || !media_font)
        return;
    PlacedLabel placed[MAPLABELS_MAX];
    int count = placemaplabels(tiles, n, zoom, frame->w, frame->h, placed, MAPLABELS_MAX);
    if (count)
        map_frame++;
    for (int i = 0; i < count; i++) {
        SDL_Surface *image = picture(placed[i]);
        if (!image)
            continue;
        SDL_Rect at = rect(placed[i].cx - image->w / 2, placed[i].cy - image->h / 2, 0, 0);
        SDL_UpperBlit(image, nullptr, frame, &at);
    }
}

void drawmaplabels(SDL_Surface *frame, float x, float y, int z, int s)
{
    LabelTile tiles[TILES_MAX];
    int n = 0;
    int zoom = standardzoom(z), base = view_base(s);
    // The tiles compose() draws: the range around the centre, within the world.
    for (int r = (int)(y - 1.0f); (float)r < y + 1.0f && (zoom < 0 || (long)r < (1L << zoom)); r++)
        for (int c = (int)(x - 1.0f); (float)c < x + 1.0f && (zoom < 0 || (long)c < (1L << zoom)); c++)
            for (int v : {base, s}) {
                const std::vector<VectorLabel> *l = v >= 0 ? vector_labels({c, r, z, v}) : nullptr;
                if (l && !l->empty() && n < TILES_MAX)
                    tiles[n++] = LabelTile{l, (int)toscreen((float)c, x, SCREEN_CX),
                                           (int)toscreen((float)r, y, SCREEN_CY)};
            }
    if (n)
        paintmaplabels(frame, tiles, n, zoom);
}

// Until the vector tile path is linked in, no tile has labels.
__attribute__((weak)) const std::vector<VectorLabel> *vector_labels(TileKey) { return nullptr; }
