// Point names beside their markers: the text each name shows and where it fits. Owns the
// pictures of the names drawn lately; reads kml_list and draws on the surface it is given.
#include "display/labels.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_ttf.h>

#include <cstdio>
#include <cstring>

#include "core/screen.h"
#include "display/draw.h"
#include "geo/kmldraw.h"

// ---- state -------------------------------------------------------------------------
enum { PICTURES_MAX = LABELS_MAX };  // names whose pictures are kept (about 8 KiB each)

// One name's picture as rendertext made it, kept while names keep being drawn.
struct Picture {
    char text[LABEL_CHARS + 1];
    SDL_Surface *image;  // owned; NULL for a free slot
    Uint32 used;         // frame it was last drawn in
};
static Picture label_pictures[PICTURES_MAX];  // the pictures kept
static TTF_Font *label_font;                  // the font they were made with
static Uint32 label_frame;                    // frames drawn with names, a counter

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

// The kept picture of text, or NULL; the pictures go when the font changes.
static Picture *kept(const char *text)
{
    if (label_font != media_font) {
        for (Picture &p : label_pictures) {
            SDL_FreeSurface(p.image);
            p = Picture{};
        }
        label_font = media_font;
    }
    for (Picture &p : label_pictures)
        if (p.image && strcmp(p.text, text) == 0)
            return &p;
    return nullptr;
}

// The picture of text, made once while it is kept, in a free slot or else the one drawn
// longest ago. NULL when it renders to nothing.
static SDL_Surface *picture(const char *text)
{
    if (Picture *p = kept(text)) {
        p->used = label_frame;
        return p->image;
    }
    Picture *slot = &label_pictures[0];
    for (Picture &p : label_pictures)
        if (!p.image || (slot->image && label_frame - p.used > label_frame - slot->used))
            slot = &p;
    SDL_FreeSurface(slot->image);
    *slot = Picture{};
    slot->image = rendertext(text);
    snprintf(slot->text, sizeof slot->text, "%s", text);
    slot->used = label_frame;
    return slot->image;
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
    label_frame++;
    for (const placemark *n = kml_list; n && count < LABELS_MAX; n = n->link) {
        int sx, sy;
        if (!n->name || !kml_pointat(n, x, y, z, &sx, &sy))
            continue;
        int half = n->image->w / 2;
        if (sx + half < 0 || sx - half >= surface->w || sy < 0 || sy >= surface->h)
            continue;
        // The size from a kept picture or the font's metrics: pictures are made only for
        // the names that are drawn.
        char text[LABEL_CHARS + 1];
        if (labeltext(n->name, text, sizeof text) == 0)
            continue;
        const Picture *known = kept(text);
        int w = 0, h = 0;
        if (known) {
            w = known->image->w, h = known->image->h;
        } else if (TTF_SizeText(media_font, text, &w, &h) != 0) {
            continue;
        }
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
        SDL_Surface *image = clear ? picture(text) : nullptr;
        if (!image)
            continue;
        placed[count++] = band;
        boxRGBA(surface, band.x, band.y, (Sint16)(band.x + band.w - 1), (Sint16)(band.y + band.h - 1), 0, 0, 0,
                BAND_ALPHA);
        SDL_Rect at = {(Sint16)(left + PAD_PX), (Sint16)(top + PAD_PX), 0, 0};
        SDL_UpperBlit(image, nullptr, surface, &at);
    }
}
