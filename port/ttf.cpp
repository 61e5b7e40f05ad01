// Stands in for SDL_ttf 2.0.11 on the device builds: FreeType glyphs with the same
// rounding, placement and blending, for Latin-1 text. Owns the FreeType library handle;
// only TTF_Init and TTF_Quit write it. Not for more than one thread.
#include <SDL/SDL_ttf.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>
#include <vector>

// ---- module state ------------------------------------------------------------------
static FT_Library library;  // FreeType, while initialised
static int initialised;     // TTF_Init calls not yet matched by TTF_Quit, count

// ---- constants ---------------------------------------------------------------------
static const int GLYPHS = 256;  // Latin-1 code points, each a glyph slot

// 26.6 fixed point to whole pixels, rounding up or down.
static int ceil26(FT_Pos v) { return (int)(((v + 63) & -64) / 64); }
static int floor26(FT_Pos v) { return (int)((v & -64) / 64); }

// One code point's glyph: its box in pixels from the pen position and the top of the
// line, its advance, and its coverage bitmap.
struct Glyph {
    bool loaded;
    FT_UInt index;
    int minx, maxx, miny, maxy, yoffset, advance;
    int width, rows, pitch;
    unsigned char *pixels;  // rows x pitch coverage bytes, or NULL when blank
};

struct _TTF_Font {
    SDL_RWops *src;     // the font file, open while the font is
    FT_StreamRec stream;  // FreeType's reads of it
    FT_Face face;
    int ascent, descent, height, lineskip;
    Glyph glyphs[GLYPHS];
    Glyph other;  // the glyph of the last code point past Latin-1 asked for
};

int TTF_Init(void)
{
    if (initialised == 0 && FT_Init_FreeType(&library) != 0) {
        TTF_SetError("Couldn't init FreeType engine");
        return -1;
    }
    initialised++;
    return 0;
}

void TTF_Quit(void)
{
    if (initialised > 0 && --initialised == 0)
        FT_Done_FreeType(library);
}

// FreeType's read of count bytes at offset (count 0: a seek); bytes read, 0 for a seek
// that worked, nonzero for one that failed.
static unsigned long streamread(FT_Stream stream, unsigned long offset, unsigned char *buffer,
                                unsigned long count)
{
    SDL_RWops *src = (SDL_RWops *)stream->descriptor.pointer;
    if (SDL_RWseek(src, (int)offset, RW_SEEK_SET) < 0)
        return count ? 0 : 1;
    if (!count)
        return 0;
    int got = SDL_RWread(src, buffer, 1, (int)count);
    return got > 0 ? (unsigned long)got : 0;
}

static void closefont(TTF_Font *font)
{
    if (font->face)
        FT_Done_Face(font->face);
    if (font->src)
        SDL_RWclose(font->src);
    delete font;
}

// The file stays open while the font is, read as FreeType asks, as SDL_ttf reads it.
TTF_Font *TTF_OpenFont(const char *file, int ptsize)
{
    if (!initialised) {
        TTF_SetError("Library not initialized");
        return nullptr;
    }
    if (!file) {
        TTF_SetError("Passed a NULL font file");
        return nullptr;
    }
    SDL_RWops *src = SDL_RWFromFile(file, "rb");
    if (!src)
        return nullptr;  // SDL has said why
    TTF_Font *font = new (std::nothrow) TTF_Font();
    if (!font) {
        SDL_RWclose(src);
        TTF_SetError("Out of memory");
        return nullptr;
    }
    font->src = src;
    SDL_RWseek(src, 0, RW_SEEK_END);
    font->stream.size = (unsigned long)SDL_RWtell(src);
    SDL_RWseek(src, 0, RW_SEEK_SET);
    font->stream.descriptor.pointer = src;
    font->stream.read = streamread;
    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &font->stream;
    if (FT_Open_Face(library, &args, 0, &font->face) != 0) {
        font->face = nullptr;
        TTF_SetError("Couldn't load font file");
        closefont(font);
        return nullptr;
    }
    FT_Face face = font->face;
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        TTF_SetError("Couldn't set font size");
        closefont(font);
        return nullptr;
    }
    FT_Fixed scale = face->size->metrics.y_scale;
    font->ascent = ceil26(FT_MulFix(face->ascender, scale));
    font->descent = ceil26(FT_MulFix(face->descender, scale));
    font->height = font->ascent - font->descent + 1;
    font->lineskip = ceil26(FT_MulFix(face->height, scale));
    return font;
}

void TTF_CloseFont(TTF_Font *font)
{
    if (!font)
        return;
    for (Glyph &g : font->glyphs)
        delete[] g.pixels;
    delete[] font->other.pixels;
    closefont(font);
}

// The glyph of code point c, loaded and rendered on first use (past Latin-1, into the one
// slot kept for such, valid until the next such call); NULL when FreeType fails.
static const Glyph *glyph(TTF_Font *font, Uint32 c)
{
    Glyph &g = c < GLYPHS ? font->glyphs[c] : font->other;
    if (c >= GLYPHS) {
        delete[] g.pixels;
        g = Glyph{};
    }
    if (g.loaded)
        return &g;
    FT_Face face = font->face;
    g.index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) != 0)
        return nullptr;
    const FT_Glyph_Metrics &m = face->glyph->metrics;
    g.minx = floor26(m.horiBearingX);
    g.maxx = g.minx + ceil26(m.width);
    g.maxy = floor26(m.horiBearingY);
    g.miny = g.maxy - ceil26(m.height);
    g.yoffset = font->ascent - g.maxy;
    g.advance = ceil26(m.horiAdvance);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return nullptr;
    const FT_Bitmap &b = face->glyph->bitmap;
    g.width = (int)b.width;
    g.rows = (int)b.rows;
    g.pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    if (g.rows > 0 && g.pitch > 0) {
        g.pixels = new (std::nothrow) unsigned char[(size_t)g.rows * g.pitch];
        if (!g.pixels)
            return nullptr;
        for (int row = 0; row < g.rows; row++) {
            const unsigned char *from = b.pitch < 0 ? b.buffer + (g.rows - 1 - row) * g.pitch
                                                    : b.buffer + row * g.pitch;
            for (int i = 0; i < g.pitch; i++)
                g.pixels[row * g.pitch + i] = from[i];
        }
    }
    g.loaded = true;
    return &g;
}

// The pen moves by the glyph's advance plus the kerning of the pair.
static int kerning(TTF_Font *font, FT_UInt previous, FT_UInt index)
{
    if (!FT_HAS_KERNING(font->face) || !previous || !index)
        return 0;
    FT_Vector delta;
    if (FT_Get_Kerning(font->face, previous, index, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return (int)(delta.x >> 6);
}

// The code points of text: its bytes (Latin-1), or decoded from UTF-8, where a malformed
// sequence is left out, as SDL_ttf leaves it.
static std::vector<Uint32> codepoints(const char *text, bool utf8)
{
    std::vector<Uint32> out;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        if (!utf8 || *p < 0x80) {
            out.push_back(*p++);
            continue;
        }
        int more = *p >= 0xF0 && *p < 0xF5 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC2 && *p < 0xE0 ? 1 : -1;
        Uint32 c = more == 3 ? *p & 0x07 : more == 2 ? *p & 0x0F : *p & 0x1F;
        int i = 1;
        for (; more > 0 && i <= more && (p[i] & 0xC0) == 0x80; i++)
            c = (c << 6) | (p[i] & 0x3F);
        if (more < 0 || i <= more) {
            p += more < 0 ? 1 : i;  // a malformed sequence draws nothing
            continue;
        }
        out.push_back(c);
        p += more + 1;
    }
    return out;
}

static int sizeline(TTF_Font *font, const std::vector<Uint32> &text, int *w, int *h)
{
    int minx = 0, maxx = 0, x = 0;
    FT_UInt previous = 0;
    for (Uint32 c : text) {
        const Glyph *g = glyph(font, c);
        if (!g) {
            TTF_SetError("Couldn't find glyph");
            return -1;
        }
        x += kerning(font, previous, g->index);
        if (x + g->minx < minx)
            minx = x + g->minx;
        int right = x + (g->advance > g->maxx ? g->advance : g->maxx);
        if (right > maxx)
            maxx = right;
        x += g->advance;
        previous = g->index;
    }
    if (w)
        *w = maxx - minx;
    if (h)
        *h = font->height;
    return 0;
}

int TTF_SizeText(TTF_Font *font, const char *text, int *w, int *h)
{
    if (!font || !text) {
        TTF_SetError("Passed a NULL pointer");
        return -1;
    }
    return sizeline(font, codepoints(text, false), w, h);
}

int TTF_SizeUTF8(TTF_Font *font, const char *text, int *w, int *h)
{
    if (!font || !text) {
        TTF_SetError("Passed a NULL pointer");
        return -1;
    }
    return sizeline(font, codepoints(text, true), w, h);
}

int TTF_FontLineSkip(const TTF_Font *font) { return font ? font->lineskip : 0; }

static SDL_Surface *renderline(TTF_Font *font, const std::vector<Uint32> &text, SDL_Color fg)
{
    int width, height;
    if (sizeline(font, text, &width, &height) < 0)
        return nullptr;
    if (width == 0) {
        TTF_SetError("Text has zero width");
        return nullptr;
    }
    SDL_Surface *image = SDL_AllocSurface(SDL_SWSURFACE, width, height, 32, 0x00FF0000,
                                          0x0000FF00, 0x000000FF, 0xFF000000);
    if (!image) {
        TTF_SetError("Out of memory");
        return nullptr;
    }
    // Every pixel carries the colour; the glyphs' coverage becomes its alpha.
    Uint32 colour = ((Uint32)fg.r << 16) | ((Uint32)fg.g << 8) | fg.b;
    SDL_FillRect(image, nullptr, colour);
    int pen = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const Glyph *g = glyph(font, text[i]);
        if (!g) {
            SDL_FreeSurface(image);
            TTF_SetError("Couldn't find glyph");
            return nullptr;
        }
        pen += kerning(font, previous, g->index);
        // A first glyph reaching left of the pen moves the whole line right.
        if (i == 0 && g->minx < 0)
            pen -= g->minx;
        int cols = g->width;
        if (cols > g->maxx - g->minx)
            cols = g->maxx - g->minx;
        for (int row = 0; row < g->rows; row++) {
            int y = row + g->yoffset;
            if (y < 0 || y >= image->h)
                continue;
            Uint32 *dst = (Uint32 *)((Uint8 *)image->pixels + y * image->pitch);
            const unsigned char *src = g->pixels + row * g->pitch;
            for (int col = 0; col < cols; col++) {
                int x = pen + g->minx + col;
                if (src[col] && x >= 0 && x < image->w)
                    dst[x] |= (Uint32)src[col] << 24;
            }
        }
        pen += g->advance;
        previous = g->index;
    }
    return image;
}

SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg)
{
    if (!font || !text) {
        TTF_SetError("Passed a NULL pointer");
        return nullptr;
    }
    return renderline(font, codepoints(text, false), fg);
}

SDL_Surface *TTF_RenderUTF8_Blended(TTF_Font *font, const char *text, SDL_Color fg)
{
    if (!font || !text) {
        TTF_SetError("Passed a NULL pointer");
        return nullptr;
    }
    return renderline(font, codepoints(text, true), fg);
}
