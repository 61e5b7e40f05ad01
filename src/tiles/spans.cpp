// The compact form of translucent tiles in the memory ring, and the one scratch buffer
// their surfaces draw from. The buffer is zero but where the runs of the tile it shows
// lie. Only the memory ring (memory.cpp) calls in; only this file writes the buffer.
#include "tiles/spans.h"

#include "core/geometry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- constants ---------------------------------------------------------------------
static const int ROOM_SHARE = 2;    // kept when the runs take at most 1/2 of the pixels' room
static const uint32_t NARROW = 0x8000;  // run word flag: its pixels are kept at 16 bits
static const uint32_t LENGTH = 0x7FFF;  // run word: the length's bits

// How opaque pixels of an image go to 16 bits and back, when they can.
struct Narrowing {
    bool on;                     // the image has 8-bit alpha and the screen 16-bit pixels
    uint32_t amask;              // the image's alpha mask
    uint8_t shift[3], loss[3];   // the image's R, G, B shifts; the screen's losses
    uint8_t sshift[3];           // the screen's R, G, B shifts
};

// One tile's runs. Row r's runs are words data[row[r]] .. data[row[r + 1] - 1]: each
// run is a word (first column << 16 | NARROW when narrow | length) followed by its
// pixels: one word each, or for a narrow run of opaque pixels two to a word in the
// screen's 16-bit layout (the low half first), which draw as the same screen pixels.
struct TileSpans {
    SDL_Surface *shown;  // the tile's size, format and alpha, over the scratch buffer
    int w, h;            // pixels
    uint32_t *row;       // h + 1 offsets into data, words
    uint32_t *data;      // the runs
    Narrowing narrowed;  // how its narrow runs widen
};

// ---- state -------------------------------------------------------------------------
static uint32_t *scratch;    // TILE_SIZE * TILE_SIZE pixels, rows of the shown tile's width
static TileSpans *showing;   // the tile whose runs are in scratch, or NULL

// An opaque pixel of a 32-bit image drawn onto a 16-bit surface becomes its channels cut
// to the screen's bits, but for one case of SDL's blending: a channel whose dropped bits
// are all ones (and that is not at its top value) comes out one step higher over a
// brighter background. So an opaque pixel without such a channel can be kept as its 16
// bits and widened again with those bits zero: it draws as the same screen pixel over
// any background. Others, and every pixel of other images or onto other screens, stay
// at 32 bits.
static Narrowing narrowing(const SDL_Surface *image)
{
    Narrowing n = {};
    const SDL_Surface *screen = SDL_GetVideoSurface();
    if (!screen)
        return n;
    const SDL_PixelFormat *s = screen->format, *f = image->format;
    if (s->BytesPerPixel != 2 || s->palette || f->BytesPerPixel != 4 || f->Aloss != 0 || !f->Amask)
        return n;
    n.on = true;
    n.amask = f->Amask;
    n.shift[0] = f->Rshift, n.shift[1] = f->Gshift, n.shift[2] = f->Bshift;
    n.loss[0] = s->Rloss, n.loss[1] = s->Gloss, n.loss[2] = s->Bloss;
    n.sshift[0] = s->Rshift, n.sshift[1] = s->Gshift, n.sshift[2] = s->Bshift;
    return n;
}

static bool narrowpixel(const Narrowing &n, uint32_t p)
{
    if (!n.on || (p & n.amask) != n.amask)
        return false;
    for (int k = 0; k < 3; k++) {
        uint32_t v = p >> n.shift[k] & 0xFF, dropped = (1u << n.loss[k]) - 1;
        if ((v & dropped) == dropped && (v >> n.loss[k]) != (0xFFu >> n.loss[k]))
            return false;
    }
    return true;
}

// The 16 bits of opaque pixel p, and back: the channels' dropped bits come back zero.
static uint16_t narrow(const Narrowing &n, uint32_t p)
{
    uint32_t v = 0;
    for (int k = 0; k < 3; k++)
        v |= ((p >> n.shift[k] & 0xFF) >> n.loss[k]) << n.sshift[k];
    return (uint16_t)v;
}

static uint32_t widen(const Narrowing &n, uint16_t v)
{
    uint32_t p = n.amask;
    for (int k = 0; k < 3; k++) {
        uint32_t bits = 8u - n.loss[k];
        p |= (((uint32_t)v >> n.sshift[k] & ((1u << bits) - 1)) << n.loss[k]) << n.shift[k];
    }
    return p;
}

// The end of the run that starts at column c of row p (w pixels): pixels of one kind.
static int runend(const Narrowing &n, const uint32_t *p, int w, int c, bool *narrowrun)
{
    *narrowrun = narrowpixel(n, p[c]);
    int end = c;
    while (end < w && p[end] && narrowpixel(n, p[end]) == *narrowrun && end - c < (int)LENGTH)
        end++;
    return end;
}

// The words that the runs of row p of w pixels take.
static size_t countrow(const Narrowing &n, const uint32_t *p, int w)
{
    size_t words = 0;
    for (int c = 0; c < w;) {
        if (!p[c]) {
            c++;
            continue;
        }
        bool narrowrun;
        int end = runend(n, p, w, c, &narrowrun);
        size_t len = (size_t)(end - c);
        words += 1 + (narrowrun ? (len + 1) / 2 : len);
        c = end;
    }
    return words;
}

// Writes the runs of row p of w pixels at out; returns the words written.
static size_t packrow(const Narrowing &n, const uint32_t *p, int w, uint32_t *out)
{
    size_t at = 0;
    for (int c = 0; c < w;) {
        if (!p[c]) {
            c++;
            continue;
        }
        bool narrowrun;
        int end = runend(n, p, w, c, &narrowrun);
        uint32_t len = (uint32_t)(end - c);
        out[at++] = (uint32_t)c << 16 | (narrowrun ? NARROW : 0) | len;
        if (narrowrun) {
            for (uint32_t i = 0; i < len; i += 2) {
                uint32_t lo = narrow(n, p[c + (int)i]);
                uint32_t hi = i + 1 < len ? narrow(n, p[c + (int)i + 1]) : 0;
                out[at++] = hi << 16 | lo;
            }
        } else {
            memcpy(out + at, p + c, len * sizeof *p);
            at += len;
        }
        c = end;
    }
    return at;
}

// Copies t's runs into scratch (put) or zeroes their pixels there.
static void paint(const TileSpans *t, bool put)
{
    const Narrowing &n = t->narrowed;
    for (int r = 0; r < t->h; r++) {
        uint32_t *line = scratch + (size_t)r * (size_t)t->w;
        for (uint32_t i = t->row[r]; i < t->row[r + 1];) {
            uint32_t head = t->data[i++];
            uint32_t first = head >> 16, len = head & LENGTH;
            uint32_t words = head & NARROW ? (len + 1) / 2 : len;
            if (!put)
                memset(line + first, 0, len * sizeof *line);
            else if (!(head & NARROW))
                memcpy(line + first, t->data + i, len * sizeof *line);
            else
                for (uint32_t k = 0; k < len; k++)
                    line[first + k] = widen(n, (uint16_t)(t->data[i + k / 2] >> (k % 2 ? 16 : 0)));
            i += words;
        }
    }
}

static bool fits(const SDL_Surface *image)
{
    const SDL_PixelFormat *f = image->format;
    return f->BytesPerPixel == 4 && f->Amask && !f->palette && (image->flags & SDL_SRCALPHA) &&
           !(image->flags & SDL_SRCCOLORKEY) && image->w > 0 && image->h > 0 &&
           image->w <= TILE_SIZE && image->h <= TILE_SIZE && image->pitch >= image->w * 4 &&
           image->pitch % 4 == 0;
}

// The runs of image (locked), or NULL when they are not worth it or memory is short.
static TileSpans *pack(SDL_Surface *image, const Narrowing &n)
{
    int w = image->w, h = image->h;
    const uint8_t *pixels = (const uint8_t *)image->pixels;
    size_t words = 0;
    for (int r = 0; r < h; r++)
        words += countrow(n, (const uint32_t *)(pixels + (size_t)r * image->pitch), w);
    size_t room = sizeof(TileSpans) + ((size_t)h + 1 + words) * sizeof(uint32_t);
    if (room * ROOM_SHARE > (size_t)w * (size_t)h * sizeof(uint32_t))
        return nullptr;
    TileSpans *t = (TileSpans *)malloc(room);
    if (!t)
        return nullptr;
    t->shown = nullptr;
    t->narrowed = n;
    t->w = w;
    t->h = h;
    t->row = (uint32_t *)(t + 1);
    t->data = t->row + h + 1;
    size_t at = 0;
    for (int r = 0; r < h; r++) {
        t->row[r] = (uint32_t)at;
        at += packrow(n, (const uint32_t *)(pixels + (size_t)r * image->pitch), w, t->data + at);
    }
    t->row[h] = (uint32_t)at;
    return t;
}

SDL_Surface *spans_make(SDL_Surface *image, TileSpans **spans)
{
    *spans = nullptr;
    if (!image || !fits(image))
        return image;
    if (!scratch && !(scratch = (uint32_t *)calloc((size_t)TILE_SIZE * TILE_SIZE, sizeof *scratch)))
        return image;
    if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0)
        return image;
    TileSpans *t = pack(image, narrowing(image));
    if (SDL_MUSTLOCK(image))
        SDL_UnlockSurface(image);
    if (!t)
        return image;
    const SDL_PixelFormat *f = image->format;
    t->shown = SDL_CreateRGBSurfaceFrom(scratch, t->w, t->h, 32, t->w * 4, f->Rmask, f->Gmask,
                                        f->Bmask, f->Amask);
    if (!t->shown || SDL_SetAlpha(t->shown, image->flags & SDL_SRCALPHA, f->alpha) != 0) {
        if (t->shown)
            SDL_FreeSurface(t->shown);
        free(t);
        return image;
    }
    SDL_FreeSurface(image);
    *spans = t;
    return t->shown;
}

void spans_show(TileSpans *t)
{
    if (!t || showing == t)
        return;
    if (showing)
        paint(showing, false);
    paint(t, true);
    showing = t;
}

void spans_free(TileSpans *t)
{
    if (!t)
        return;
    if (showing == t) {
        paint(t, false);
        showing = nullptr;
    }
    SDL_FreeSurface(t->shown);
    free(t);
}
