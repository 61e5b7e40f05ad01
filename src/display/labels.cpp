// Point names beside their markers: the text each name shows and where it fits. Owns no
// state; it reads kml_list and draws on the surface it is given.
#include "display/labels.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_ttf.h>

#include <cstring>

#include "core/init.h"
#include "display/draw.h"
#include "geo/kml.h"

// ---- constants ---------------------------------------------------------------------
static const int GAP_PX = 2;           // between a marker and its name, pixels
static const int PAD_PX = 1;           // band around the text, pixels
static const Uint8 BAND_ALPHA = 150;   // opacity of the dark band, 0..255
static const char ELLIPSIS[] = "...";  // ends a name that was cut

size_t labeltext(const char *name, char *out, size_t size)
{
    if (!size)
        return 0;
    size_t room = size - 1 < (size_t)LABEL_CHARS ? size - 1 : (size_t)LABEL_CHARS;  // Latin-1: a byte each
    size_t n = 0;
    bool gap = false, cut = false;
    const unsigned char *p = (const unsigned char *)(name ? name : "");
    while (*p) {
        // One character: its code point, or '?' for bytes that are no UTF-8 sequence.
        unsigned c = *p, len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        unsigned code = len == 1 ? c : len ? c & (0x7F >> len) : '?';
        unsigned i = 1;
        for (; len > 1 && i < len && (p[i] & 0xC0) == 0x80; i++)
            code = code << 6 | (p[i] & 0x3F);
        if (len > 1 && i < len)
            code = '?', len = i;  // a sequence cut short
        p += len ? len : 1;
        if (code == ' ' || code == '\t' || code == '\n' || code == '\r') {
            gap = n > 0;
            continue;
        }
        if (n + (gap ? 2 : 1) > room) {
            cut = true;
            break;
        }
        if (gap)
            out[n++] = ' ';
        gap = false;
        out[n++] = (char)(code < 0x20 || code > 0xFF ? '?' : code);
    }
    if (cut) {
        size_t keep = sizeof ELLIPSIS - 1 < room ? sizeof ELLIPSIS - 1 : room;
        n = n + keep > room ? room - keep : n;
        memcpy(out + n, ELLIPSIS, keep);
        n += keep;
    }
    out[n] = '\0';
    return n;
}

static bool overlaps(const SDL_Rect &a, const SDL_Rect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void drawlabels(SDL_Surface *surface, float x, float y, int z)
{
    if (!surface || !media_font)
        return;
    SDL_Rect placed[LABELS_MAX];
    int count = 0;
    for (const placemark *n = kml_list; n && count < LABELS_MAX; n = n->link) {
        int sx, sy;
        if (!n->name || !kml_pointat(n, x, y, z, &sx, &sy))
            continue;
        int half = n->image->w / 2;
        if (sx + half < 0 || sx - half >= surface->w || sy < 0 || sy >= surface->h)
            continue;
        char text[LABEL_CHARS * 2];
        int w = 0, h = 0;
        if (labeltext(n->name, text, sizeof text) == 0 || TTF_SizeText(media_font, text, &w, &h) != 0)
            continue;
        SDL_Rect band = {0, 0, (Uint16)(w + 2 * PAD_PX), (Uint16)(h + 2 * PAD_PX)};
        int left = sx + half + GAP_PX;
        if (left + band.w > surface->w)
            left = sx - half - GAP_PX - band.w;
        int top = sy - band.h / 2;
        if (left < 0 || top < 0 || top + band.h > surface->h)
            continue;
        band.x = (Sint16)left;
        band.y = (Sint16)top;
        bool clear = true;
        for (int i = 0; i < count && clear; i++)
            clear = !overlaps(band, placed[i]);
        if (!clear)
            continue;
        placed[count++] = band;
        boxRGBA(surface, band.x, band.y, (Sint16)(band.x + band.w - 1), (Sint16)(band.y + band.h - 1), 0, 0, 0,
                BAND_ALPHA);
        drawtext(surface, left + PAD_PX, top + PAD_PX, text);
    }
}
