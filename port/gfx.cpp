// Stands in for SDL_gfx 2.0.25's primitives on the device builds: horizontal lines,
// boxes, frames, lines, circles and discs, clipped to the surface's clip rectangle, drawn
// opaque at alpha 255 and otherwise blended as SDL_gfx blends. Keeps no state.
#include <SDL/SDL_gfxPrimitives.h>

// ---- pixels ------------------------------------------------------------------------

// One channel of dc moved toward colour by alpha/256, in the packed pixel's own bits,
// with the wrap-around of unsigned arithmetic that SDL_gfx's results carry.
static Uint32 towards(Uint32 dc, Uint32 colour, Uint32 mask, int shift, Uint32 alpha,
                      bool shifted)
{
    Uint32 d = dc & mask, c = colour & mask;
    if (shifted)
        return (d + ((((c - d) >> shift) * alpha >> 8) << shift)) & mask;
    return (d + ((c - d) * alpha >> 8)) & mask;
}

// The alpha that translucent drawing ORs into a 32-bit pixel's alpha channel:
// floor(sqrt(255 alpha)), so faint strokes still leave a mark there.
static Uint32 adjusted(Uint32 alpha)
{
    Uint32 root = 0;
    for (Uint32 bit = 128; bit; bit >>= 1)
        if ((root + bit) * (root + bit) <= 255 * alpha)
            root += bit;
    return root;
}

static inline void blend16(const SDL_PixelFormat *f, Uint16 *p, Uint32 colour, Uint32 alpha)
{
    Uint32 dc = *p;
    Uint32 out = towards(dc, colour, f->Rmask, 0, alpha, false) |
                 towards(dc, colour, f->Gmask, 0, alpha, false) |
                 towards(dc, colour, f->Bmask, 0, alpha, false);
    if (f->Amask)
        out |= towards(dc, colour, f->Amask, 0, alpha, false);
    *p = (Uint16)out;
}

// raised is adjusted(alpha): the pixel's own alpha only grows, by that.
static inline void blend32(const SDL_PixelFormat *f, Uint32 *p, Uint32 colour, Uint32 alpha,
                           Uint32 raised)
{
    Uint32 dc = *p;
    Uint32 out = towards(dc, colour, f->Rmask, f->Rshift, alpha, true) |
                 towards(dc, colour, f->Gmask, f->Gshift, alpha, true) |
                 towards(dc, colour, f->Bmask, f->Bshift, alpha, true);
    if (f->Amask)
        out |= (dc | (raised << f->Ashift)) & f->Amask;
    *p = out;
}

// Blends the mapped colour at alpha into the pixel at p of a surface of format f; raised
// is adjusted(alpha).
static void blend(const SDL_PixelFormat *f, Uint8 *p, Uint32 colour, Uint32 alpha, Uint32 raised)
{
    switch (f->BytesPerPixel) {
    case 1: {
        const SDL_Color &d = f->palette->colors[*p];
        const SDL_Color &c = f->palette->colors[colour & 0xFF];
        Uint8 r = (Uint8)(d.r + ((c.r - d.r) * (int)alpha >> 8));
        Uint8 g = (Uint8)(d.g + ((c.g - d.g) * (int)alpha >> 8));
        Uint8 b = (Uint8)(d.b + ((c.b - d.b) * (int)alpha >> 8));
        *p = (Uint8)SDL_MapRGB((SDL_PixelFormat *)f, r, g, b);
        break;
    }
    case 2:
        blend16(f, (Uint16 *)p, colour, alpha);
        break;
    case 3: {
        Uint8 rgb[3] = {(Uint8)(colour >> f->Rshift), (Uint8)(colour >> f->Gshift),
                        (Uint8)(colour >> f->Bshift)};
        int at[3] = {f->Rshift / 8, f->Gshift / 8, f->Bshift / 8};
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        for (int &i : at)
            i = 2 - i;
#endif
        for (int i = 0; i < 3; i++)
            p[at[i]] = (Uint8)(p[at[i]] + ((rgb[i] - p[at[i]]) * (int)alpha >> 8));
        break;
    }
    default:
        blend32(f, (Uint32 *)p, colour, alpha, raised);
        break;
    }
}

// Writes the mapped colour into the pixel at p.
static void store(const SDL_PixelFormat *f, Uint8 *p, Uint32 colour)
{
    switch (f->BytesPerPixel) {
    case 1:
        *p = (Uint8)colour;
        break;
    case 2:
        *(Uint16 *)p = (Uint16)colour;
        break;
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        p[0] = (Uint8)(colour >> 16), p[1] = (Uint8)(colour >> 8), p[2] = (Uint8)colour;
#else
        p[0] = (Uint8)colour, p[1] = (Uint8)(colour >> 8), p[2] = (Uint8)(colour >> 16);
#endif
        break;
    default:
        *(Uint32 *)p = colour;
        break;
    }
}

namespace {
// A drawing on one surface in one colour (0xRRGGBBAA), locked while it lasts.
struct Pen {
    SDL_Surface *dst;
    Uint32 mapped;  // the colour in dst's format
    Uint32 alpha;   // 0..255; 255 stores, below blends
    Uint32 raised;  // adjusted(alpha)
    int left, top, right, bottom;  // clip rectangle, inclusive
    bool locked;

    Pen(SDL_Surface *s, Uint32 colour)
        : dst(s), mapped(SDL_MapRGBA(s->format, (Uint8)(colour >> 24), (Uint8)(colour >> 16),
                                     (Uint8)(colour >> 8), (Uint8)colour)),
          alpha(colour & 0xFF), raised(adjusted(colour & 0xFF)), left(s->clip_rect.x),
          top(s->clip_rect.y), right(s->clip_rect.x + s->clip_rect.w - 1),
          bottom(s->clip_rect.y + s->clip_rect.h - 1),
          locked(SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0)
    {
    }
    ~Pen()
    {
        if (locked)
            SDL_UnlockSurface(dst);
    }
    Pen(const Pen &) = delete;
    Pen &operator=(const Pen &) = delete;

    Uint8 *at(int x, int y) const
    {
        return (Uint8 *)dst->pixels + y * dst->pitch + x * dst->format->BytesPerPixel;
    }
    void pixel(int x, int y) const
    {
        if (x < left || x > right || y < top || y > bottom)
            return;
        if (alpha == 255)
            store(dst->format, at(x, y), mapped);
        else
            blend(dst->format, at(x, y), mapped, alpha, raised);
    }
    // The pixels x1..x2, y1..y2 (inclusive, in order), already clipped.
    void fill(int x1, int y1, int x2, int y2) const
    {
        // The common formats a row at a time.
        const SDL_PixelFormat *f = dst->format;
        if (f->BytesPerPixel == 2) {
            for (int y = y1; y <= y2; y++) {
                Uint16 *p = (Uint16 *)at(x1, y);
                for (int x = x1; x <= x2; x++, p++)
                    if (alpha == 255)
                        *p = (Uint16)mapped;
                    else
                        blend16(f, p, mapped, alpha);
            }
            return;
        }
        if (f->BytesPerPixel == 4) {
            for (int y = y1; y <= y2; y++) {
                Uint32 *p = (Uint32 *)at(x1, y);
                for (int x = x1; x <= x2; x++, p++)
                    if (alpha == 255)
                        *p = mapped;
                    else
                        blend32(f, p, mapped, alpha, raised);
            }
            return;
        }
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++)
                if (alpha == 255)
                    store(dst->format, at(x, y), mapped);
                else
                    blend(dst->format, at(x, y), mapped, alpha, raised);
    }
    // The rectangle between two corners in any order, cut to the clip rectangle.
    void box(int x1, int y1, int x2, int y2) const
    {
        if (x1 > x2) {
            int t = x1;
            x1 = x2, x2 = t;
        }
        if (y1 > y2) {
            int t = y1;
            y1 = y2, y2 = t;
        }
        if (x2 < left || x1 > right || y2 < top || y1 > bottom)
            return;
        fill(x1 < left ? left : x1, y1 < top ? top : y1, x2 > right ? right : x2,
             y2 > bottom ? bottom : y2);
    }
};
}  // namespace

static bool drawable(SDL_Surface *dst)
{
    return dst && dst->clip_rect.w > 0 && dst->clip_rect.h > 0;
}

static Uint32 rgba(Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    return ((Uint32)r << 24) | ((Uint32)g << 16) | ((Uint32)b << 8) | a;
}

// ---- lines and boxes ---------------------------------------------------------------

int hlineRGBA(SDL_Surface *dst, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (!drawable(dst))
        return 0;
    Pen(dst, rgba(r, g, b, a)).box(x1, y, x2, y);
    return 0;
}

int boxRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
            Uint8 b, Uint8 a)
{
    if (!drawable(dst))
        return 0;
    Pen(dst, rgba(r, g, b, a)).box(x1, y1, x2, y2);
    return 0;
}

// The two rows in full, then the two columns between them, so no pixel is drawn twice.
int rectangleRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r,
                  Uint8 g, Uint8 b, Uint8 a)
{
    if (!drawable(dst))
        return 0;
    Pen pen(dst, rgba(r, g, b, a));
    if (x1 == x2 || y1 == y2) {
        pen.box(x1, y1, x2, y2);
        return 0;
    }
    int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    pen.box(x1, top, x2, top);
    pen.box(x1, bottom, x2, bottom);
    if (top + 1 <= bottom - 1) {
        pen.box(x1, top + 1, x1, bottom - 1);
        pen.box(x2, top + 1, x2, bottom - 1);
    }
    return 0;
}

// Cohen-Sutherland clipping of the segment to the pen's clip rectangle, moving one end at
// a time along a float slope (truncated to whole pixels); false when nothing is left. The
// ends may come back swapped.
enum { OUT_LEFT = 1, OUT_RIGHT = 2, OUT_BOTTOM = 4, OUT_TOP = 8 };

static int outcode(const Pen &pen, int x, int y)
{
    int code = 0;
    if (x < pen.left)
        code |= OUT_LEFT;
    else if (x > pen.right)
        code |= OUT_RIGHT;
    if (y < pen.top)
        code |= OUT_TOP;
    else if (y > pen.bottom)
        code |= OUT_BOTTOM;
    return code;
}

static bool clipline(const Pen &pen, Sint16 &x1, Sint16 &y1, Sint16 &x2, Sint16 &y2)
{
    for (;;) {
        int c1 = outcode(pen, x1, y1), c2 = outcode(pen, x2, y2);
        if (!(c1 | c2))
            return true;
        if (c1 & c2)
            return false;
        if (!c1) {
            Sint16 t = x1;
            x1 = x2, x2 = t;
            t = y1, y1 = y2, y2 = t;
            c1 = c2;
        }
        float m = x2 != x1 ? (float)(y2 - y1) / (float)(x2 - x1) : 1.0f;
        if (c1 & OUT_LEFT) {
            y1 = (Sint16)(y1 + (Sint16)((pen.left - x1) * m));
            x1 = (Sint16)pen.left;
        } else if (c1 & OUT_RIGHT) {
            y1 = (Sint16)(y1 + (Sint16)((pen.right - x1) * m));
            x1 = (Sint16)pen.right;
        } else if (c1 & OUT_BOTTOM) {
            if (x2 != x1)
                x1 = (Sint16)(x1 + (Sint16)((pen.bottom - y1) / m));
            y1 = (Sint16)pen.bottom;
        } else {
            if (x2 != x1)
                x1 = (Sint16)(x1 + (Sint16)((pen.top - y1) / m));
            y1 = (Sint16)pen.top;
        }
    }
}

int lineColor(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color)
{
    if (!drawable(dst))
        return 0;
    Pen pen(dst, color);
    if (!clipline(pen, x1, y1, x2, y2))
        return 0;
    if (x1 == x2 || y1 == y2) {
        pen.box(x1, y1, x2, y2);
        return 0;
    }
    int dx = x2 - x1, dy = y2 - y1;
    int sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    if (pen.alpha == 255) {
        // Opaque: steps of the longer axis, the shorter one advancing when the error
        // term reaches the longer length (both counted in pixels, ends included).
        int along = sx * dx + 1, across = sy * dy + 1;
        bool steep = along < across;
        if (steep) {
            int t = along;
            along = across, across = t;
        }
        int x = x1, y = y1, e = 0;
        for (int i = 0; i < along; i++) {
            pen.pixel(x, y);
            e += across;
            bool side = e >= along;
            if (side)
                e -= along;
            if (steep) {
                y += sy;
                if (side)
                    x += sx;
            } else {
                x += sx;
                if (side)
                    y += sy;
            }
        }
        return 0;
    }
    // Translucent: the midpoint rule, ties stepping only when moving right or down.
    int ax = (sx * dx) << 1, ay = (sy * dy) << 1;
    int x = x1, y = y1;
    if (ax > ay) {
        int d = ay - (ax >> 1);
        while (x != x2) {
            pen.pixel(x, y);
            if (d > 0 || (d == 0 && sx == 1)) {
                y += sy;
                d -= ax;
            }
            x += sx;
            d += ay;
        }
    } else {
        int d = ax - (ay >> 1);
        while (y != y2) {
            pen.pixel(x, y);
            if (d > 0 || (d == 0 && sy == 1)) {
                x += sx;
                d -= ay;
            }
            y += sy;
            d += ax;
        }
    }
    pen.pixel(x, y);
    return 0;
}

// ---- circles -----------------------------------------------------------------------

// Whether the square around (x, y) of half side r misses the clip rectangle.
static bool outside(const Pen &pen, int x, int y, int r)
{
    return x + r < pen.left || x - r > pen.right || y + r < pen.top || y - r > pen.bottom;
}

// What both circles do before their points: false when no more is to be drawn, for a
// circle outside the clip or a radius 0, drawn as its one pixel.
static bool circlestart(const Pen &pen, Sint16 x, Sint16 y, Sint16 rad)
{
    if (outside(pen, x, y, rad))
        return false;
    if (rad == 0) {
        pen.pixel(x, y);
        return false;
    }
    return true;
}

namespace {
// The midpoint circle's walk along one octant: (cx, cy) from (0, rad) while cx <= cy.
struct Midpoint {
    int cx, cy, df, de, dse;
    explicit Midpoint(int rad) : cx(0), cy(rad), df(1 - rad), de(3), dse(-2 * rad + 5) {}
    void step()
    {
        if (df < 0) {
            df += de;
            de += 2;
            dse += 2;
        } else {
            df += dse;
            de += 2;
            dse += 4;
            cy--;
        }
        cx++;
    }
};
}  // namespace

// The midpoint circle: each octant's point once, so a translucent ring blends evenly.
int circleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color)
{
    if (!drawable(dst))
        return 0;
    if (rad < 0)
        return -1;
    Pen pen(dst, color);
    if (!circlestart(pen, x, y, rad))
        return 0;
    Midpoint m(rad);
    do {
        const int cx = m.cx, cy = m.cy;
        if (cx > 0) {
            pen.pixel(x - cx, y + cy);
            pen.pixel(x + cx, y + cy);
            pen.pixel(x - cx, y - cy);
            pen.pixel(x + cx, y - cy);
        } else {
            pen.pixel(x, y - cy);
            pen.pixel(x, y + cy);
        }
        if (cx > 0 && cx != cy) {
            pen.pixel(x - cy, y + cx);
            pen.pixel(x + cy, y + cx);
            pen.pixel(x - cy, y - cx);
            pen.pixel(x + cy, y - cx);
        } else if (cx == 0) {
            pen.pixel(x - cy, y);
            pen.pixel(x + cy, y);
        }
        m.step();
    } while (m.cx <= m.cy);
    return 0;
}

// The disc as horizontal spans of the midpoint circle, each row once.
int filledCircleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color)
{
    if (!drawable(dst))
        return 0;
    if (rad < 0)
        return -1;
    Pen pen(dst, color);
    if (!circlestart(pen, x, y, rad))
        return 0;
    Midpoint m(rad);
    int ocx = -1, ocy = -1;
    do {
        const int cx = m.cx, cy = m.cy;
        if (ocy != cy) {
            if (cy > 0) {
                pen.box(x - cx, y + cy, x + cx, y + cy);
                pen.box(x - cx, y - cy, x + cx, y - cy);
            } else {
                pen.box(x - cx, y, x + cx, y);
            }
            ocy = cy;
        }
        if (ocx != cx) {
            if (cx != cy) {
                if (cx > 0) {
                    pen.box(x - cy, y - cx, x + cy, y - cx);
                    pen.box(x - cy, y + cx, x + cy, y + cx);
                } else {
                    pen.box(x - cy, y, x + cy, y);
                }
            }
            ocx = cx;
        }
        m.step();
    } while (m.cx <= m.cy);
    return 0;
}
