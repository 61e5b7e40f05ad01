// The compact form of translucent tiles in the memory ring, and the one scratch buffer
// their surfaces draw from. The buffer is zero but where the runs of the tile it shows
// lie. Only the memory ring (cache.cpp) calls in; only this file writes the buffer.
#include "tiles/spans.h"

#include "core/geometry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- constants ---------------------------------------------------------------------
static const int ROOM_SHARE = 2;    // kept when the runs take at most 1/2 of the pixels' room

// One tile's runs. Row r's runs are words data[row[r]] .. data[row[r + 1] - 1]: each
// run is a word (first column << 16 | length) followed by its pixels.
struct TileSpans {
    SDL_Surface *shown;  // the tile's size, format and alpha, over the scratch buffer
    int w, h;            // pixels
    uint32_t *row;       // h + 1 offsets into data, words
    uint32_t *data;      // the runs
};

// ---- state -------------------------------------------------------------------------
static uint32_t *scratch;    // TILE_SIZE * TILE_SIZE pixels, rows of the shown tile's width
static TileSpans *showing;   // the tile whose runs are in scratch, or NULL

// Counts the non-zero pixels and their runs in row p of w pixels.
static void countrow(const uint32_t *p, int w, size_t *pixels, size_t *runs)
{
    bool in = false;
    for (int c = 0; c < w; c++) {
        bool on = p[c] != 0;
        *pixels += on;
        *runs += on && !in;
        in = on;
    }
}

// Writes the runs of row p of w pixels at out; returns the words written.
static size_t packrow(const uint32_t *p, int w, uint32_t *out)
{
    size_t n = 0;
    int c = 0;
    while (c < w) {
        if (!p[c]) {
            c++;
            continue;
        }
        int first = c;
        while (c < w && p[c])
            c++;
        out[n++] = (uint32_t)first << 16 | (uint32_t)(c - first);
        memcpy(out + n, p + first, (size_t)(c - first) * sizeof *p);
        n += (size_t)(c - first);
    }
    return n;
}

// Copies t's runs into scratch (put) or zeroes their pixels there.
static void paint(const TileSpans *t, bool put)
{
    for (int r = 0; r < t->h; r++) {
        uint32_t *line = scratch + (size_t)r * (size_t)t->w;
        for (uint32_t i = t->row[r]; i < t->row[r + 1];) {
            uint32_t first = t->data[i] >> 16, len = t->data[i] & 0xFFFF;
            i++;
            if (put)
                memcpy(line + first, t->data + i, len * sizeof *line);
            else
                memset(line + first, 0, len * sizeof *line);
            i += len;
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
static TileSpans *pack(SDL_Surface *image)
{
    int w = image->w, h = image->h;
    const uint8_t *pixels = (const uint8_t *)image->pixels;
    size_t on = 0, runs = 0;
    for (int r = 0; r < h; r++)
        countrow((const uint32_t *)(pixels + (size_t)r * image->pitch), w, &on, &runs);
    size_t words = on + runs;
    size_t room = sizeof(TileSpans) + ((size_t)h + 1 + words) * sizeof(uint32_t);
    if (room * ROOM_SHARE > (size_t)w * (size_t)h * sizeof(uint32_t))
        return nullptr;
    TileSpans *t = (TileSpans *)malloc(room);
    if (!t)
        return nullptr;
    t->shown = nullptr;
    t->w = w;
    t->h = h;
    t->row = (uint32_t *)(t + 1);
    t->data = t->row + h + 1;
    size_t at = 0;
    for (int r = 0; r < h; r++) {
        t->row[r] = (uint32_t)at;
        at += packrow((const uint32_t *)(pixels + (size_t)r * image->pitch), w, t->data + at);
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
    TileSpans *t = pack(image);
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
