// The pictures of map names: the glyphs' coverage from the font, turned with sampling
// between pixels, painted on their halo, and the names' sizes. Owns the pictures and the
// sizes kept and the fonts they were made with; a picture is made again only when it
// has gone from the kept ones.
#include "display/labelpicture.h"

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/screen.h"
#include "display/labels.h"

// ---- constants ---------------------------------------------------------------------
enum { PICTURES_MAX = 64 };  // pictures kept (a few KiB each)
enum { SIZES_MAX = 1024 };   // sizes of names kept (36 bytes each)
enum { SIZES_WAYS = 4 };     // slots a name's hash may take

static const int HALO_COVER = 48;           // glyph coverage (0..255) that gets a halo
static const Uint32 KEY = 0xF81F;           // the pictures' transparent colour (RGB565)
static const uint16_t HALO_LIGHT = 0xFFBE;  // halo of dark text: the map's paper colour
static const uint16_t HALO_DARK = 0x2124;   // halo of light text

// Unit vectors (cos, sin) of -90 .. 85 degrees by 5, times LABEL_ONE; y grows downwards, so
// -90 points up the screen.
const int16_t LABEL_DIRECTION[LABEL_ANGLES][2] = {
    {0, -4096}, {357, -4080}, {711, -4034}, {1060, -3956}, {1401, -3849}, {1731, -3712},
    {2048, -3547}, {2349, -3355}, {2633, -3138}, {2896, -2896}, {3138, -2633}, {3355, -2349},
    {3547, -2048}, {3712, -1731}, {3849, -1401}, {3956, -1060}, {4034, -711}, {4080, -357},
    {4096, 0}, {4080, 357}, {4034, 711}, {3956, 1060}, {3849, 1401}, {3712, 1731},
    {3547, 2048}, {3355, 2349}, {3138, 2633}, {2896, 2896}, {2633, 3138}, {2349, 3355},
    {2048, 3547}, {1731, 3712}, {1401, 3849}, {1060, 3956}, {711, 4034}, {357, 4080},
};
// ---- state -------------------------------------------------------------------------
// One picture kept: a name in one colour and direction, its halo included.
struct Picture {
    char text[LABEL_CHARS + 1];
    uint16_t colour;
    int8_t angle;        // index of LABEL_DIRECTION
    SDL_Surface *image;  // owned, KEY transparent; NULL for a free slot
    Uint32 used;         // the call that last asked for it
};
static Picture pictures[PICTURES_MAX];  // the pictures kept
static TTF_Font *picture_font;          // the font they were made with
static Uint32 picture_calls;            // labelpicture calls, a counter

// The size of one name in the font.
struct Size {
    char text[LABEL_CHARS + 1];
    int w, h;  // pixels; 0 for a free slot
};
static Size sizes[SIZES_MAX];  // the sizes of the names met lately, by hash
static TTF_Font *size_font;    // the font they were measured in
static unsigned size_turn;     // names measured into a full set, a counter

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
    int c = LABEL_DIRECTION[a][0], s = LABEL_DIRECTION[a][1], uw = *w, uh = *h;
    int rw = (std::abs(c) * uw + std::abs(s) * uh) / LABEL_ONE + 2, rh = (std::abs(s) * uw + std::abs(c) * uh) / LABEL_ONE + 2;
    std::vector<uint8_t> out((size_t)rw * rh);
    auto at = [&](int x, int y) { return x >= 0 && x < uw && y >= 0 && y < uh ? up[(size_t)y * uw + x] : 0; };
    for (int y = 0; y < rh; y++)
        for (int x = 0; x < rw; x++) {
            // Twice the offset of this pixel's centre from the middle, turned back onto the
            // upright coverage: there in 1/256 pixels from the centre of its pixel (0, 0).
            int dx = 2 * x + 1 - rw, dy = 2 * y + 1 - rh;
            int u = (uw * LABEL_ONE + c * dx + s * dy - LABEL_ONE) >> 5, v = (uh * LABEL_ONE - s * dx + c * dy - LABEL_ONE) >> 5;
            int ix = u >> 8, iy = v >> 8, tx = u & 255, ty = v & 255;
            int top = at(ix, iy) * (256 - tx) + at(ix + 1, iy) * tx;
            int bottom = at(ix, iy + 1) * (256 - tx) + at(ix + 1, iy + 1) * tx;
            out[(size_t)y * rw + x] = (uint8_t)((top * (256 - ty) + bottom * ty) >> 16);
        }
    *w = rw, *h = rh;
    return out;
}

// The picture of coverage cover (w x h) in colour on its halo, LABEL_HALO_PX larger on every
// side, KEY where nothing is drawn; owned by the caller, NULL when there is no memory.
static SDL_Surface *painted(const std::vector<uint8_t> &cover, int w, int h, uint16_t colour)
{
    int pw = w + 2 * LABEL_HALO_PX, ph = h + 2 * LABEL_HALO_PX;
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
                for (int dy = 0; dy <= 2 * LABEL_HALO_PX; dy++)
                    for (int dx = 0; dx <= 2 * LABEL_HALO_PX; dx++)
                        px(x + dx, y + dy) = back;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (int a = cover[(size_t)y * w + x]) {
                uint16_t &o = px(x + LABEL_HALO_PX, y + LABEL_HALO_PX);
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
    if (a != LABEL_HORIZONTAL)
        cover = turned(cover, a, &w, &h);
    return painted(cover, w, h, colour);
}

SDL_Surface *labelpicture(const char *text, uint16_t colour, int a)
{
    if (!media_font || !text || a < 0 || a >= LABEL_ANGLES)
        return nullptr;
    if (picture_font != media_font) {
        for (Picture &k : pictures) {
            SDL_FreeSurface(k.image);
            k = Picture{};
        }
        picture_font = media_font;
    }
    picture_calls++;
    Picture *slot = &pictures[0];
    for (Picture &k : pictures) {
        if (k.image && k.colour == colour && k.angle == a && strcmp(k.text, text) == 0) {
            k.used = picture_calls;
            return k.image;
        }
        if (!k.image || (slot->image && picture_calls - k.used > picture_calls - slot->used))
            slot = &k;
    }
    SDL_FreeSurface(slot->image);
    *slot = Picture{};
    if (strlen(text) >= sizeof slot->text)
        return nullptr;
    slot->image = makepicture(text, colour, a);
    strcpy(slot->text, text);
    slot->colour = colour;
    slot->angle = (int8_t)a;
    slot->used = picture_calls;
    return slot->image;
}

bool labelsize(const char *text, int *w, int *h)
{
    if (!media_font || !text)
        return false;
    if (size_font != media_font) {
        for (Size &k : sizes)
            k = Size{};
        size_font = media_font;
    }
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char *c = text; *c; c++)
        hash = (hash ^ (uint8_t)*c) * 16777619u;
    // One of the SIZES_WAYS slots of the hash: the name's, or else a free one, or else the
    // one the hash's rotation comes to.
    Size *set = &sizes[hash % (SIZES_MAX / SIZES_WAYS) * SIZES_WAYS], *k = nullptr;
    for (int i = 0; i < SIZES_WAYS && !k; i++)
        if (set[i].w > 0 && strcmp(set[i].text, text) == 0)
            k = &set[i];
    if (!k) {
        for (int i = 0; i < SIZES_WAYS && !k; i++)
            k = set[i].w <= 0 ? &set[i] : nullptr;
        if (!k)
            k = &set[size_turn++ % SIZES_WAYS];
        *k = Size{};
        size_t n = strlen(text);
        if (n >= sizeof k->text || TTF_SizeText(media_font, text, &k->w, &k->h) != 0 || k->w <= 0 || k->h <= 0) {
            *k = Size{};
            return false;
        }
        memcpy(k->text, text, n + 1);
    }
    *w = k->w, *h = k->h;
    return true;
}
