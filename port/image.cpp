// Stands in for SDL_image 1.2.12 on the device builds: PNG through libpng, JPEG through
// libjpeg, BMP through SDL itself and XPM arrays, giving the surfaces (formats, palettes,
// colour keys) SDL_image gives. Keeps no state; any thread may call it.
#include <SDL/SDL_image.h>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

// ---- constants ---------------------------------------------------------------------
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
static const Uint32 BYTE0 = 0x000000FF, BYTE1 = 0x0000FF00, BYTE2 = 0x00FF0000,
                    BYTE3 = 0xFF000000;  // masks of the bytes in memory order
#else
static const Uint32 BYTE0 = 0xFF000000, BYTE1 = 0x00FF0000, BYTE2 = 0x0000FF00,
                    BYTE3 = 0x000000FF;
#endif
static const int JPEG_BUFFER = 4096;  // bytes read from the stream at a time

// ---- format checks -----------------------------------------------------------------

// Reads n bytes at the stream's position into into and puts the position back; 0 when
// the stream has fewer.
static int peek(SDL_RWops *src, unsigned char *into, int n)
{
    int start = SDL_RWtell(src);
    int got = SDL_RWread(src, into, 1, n);
    SDL_RWseek(src, start, RW_SEEK_SET);
    return got == n;
}

int IMG_isPNG(SDL_RWops *src)
{
    unsigned char magic[4];
    if (!src || !peek(src, magic, 4))
        return 0;
    return magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G';
}

// A JPEG is the start-of-image marker followed by whole marker segments up to the end of
// the first start-of-scan header; the scan data itself is not looked at.
int IMG_isJPG(SDL_RWops *src)
{
    if (!src)
        return 0;
    int start = SDL_RWtell(src);
    unsigned char m[4];
    int is = SDL_RWread(src, m, 2, 1) == 1 && m[0] == 0xFF && m[1] == 0xD8;
    while (is) {
        if (SDL_RWread(src, m, 1, 2) != 2 || m[0] != 0xFF) {
            is = 0;
        } else if (m[1] == 0xFF) {
            SDL_RWseek(src, -1, RW_SEEK_CUR);  // fill byte before a marker
        } else if (m[1] == 0xD9) {
            break;  // end of image
        } else if (m[1] >= 0xD0 && m[1] < 0xD9) {
            // restart markers carry no length
        } else if (SDL_RWread(src, m + 2, 1, 2) != 2) {
            is = 0;
        } else {
            int at = SDL_RWtell(src);
            int length = (m[2] << 8) | m[3];
            if (SDL_RWseek(src, length - 2, RW_SEEK_CUR) != at + length - 2)
                is = 0;
            else if (m[1] == 0xDA)
                break;  // start of scan
        }
    }
    SDL_RWseek(src, start, RW_SEEK_SET);
    return is;
}

// ---- PNG ---------------------------------------------------------------------------

static void pngread(png_structp png, png_bytep data, png_size_t length)
{
    SDL_RWops *src = (SDL_RWops *)png_get_io_ptr(png);
    if (SDL_RWread(src, data, 1, (int)length) != (int)length)
        png_error(png, "Read error");
}

static void pngerror(png_structp png, png_const_charp message)
{
    IMG_SetError("%s", message);
    png_longjmp(png, 1);
}

static void pngwarning(png_structp, png_const_charp) {}

namespace {
// Everything a decode holds, released in one place whichever way it ends.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    SDL_Surface *surface = nullptr;
    png_bytep *rows = nullptr;
    bool failed = false;
};
}  // namespace


// Reads the image into d.surface; runs under setjmp, so it holds nothing of its own.
static void pngdecode(PngDecode &d, SDL_RWops *src)
{
    png_set_read_fn(d.png, src, pngread);
    png_read_info(d.png, d.info);
    png_uint_32 width, height;
    int depth, type, interlace;
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);

    png_set_strip_16(d.png);
    png_set_packing(d.png);
    // Grey images widen to 8 bits; a transparent grey also gains an alpha byte.
    if (type == PNG_COLOR_TYPE_GRAY)
        png_set_expand(d.png);

    // A palette with a single fully transparent entry (the others opaque) keeps its
    // palette and gets that entry as colour key, one with only opaque entries keeps it as
    // it is; any other transparency in a palette makes the image RGBA. A transparent colour in an RGB or grey image is a colour key.
    int keyindex = -1;
    png_color_16p keycolour = nullptr;
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) {
        png_bytep alphas;
        int count;
        png_color_16p colour;
        png_get_tRNS(d.png, d.info, &alphas, &count, &colour);
        if (type == PNG_COLOR_TYPE_PALETTE) {
            int transparent = 0;
            for (int i = 0; i < count; i++) {
                if (alphas[i] == 0) {
                    if (transparent++ == 0)
                        keyindex = i;
                } else if (alphas[i] != 255) {
                    transparent = 2;
                }
            }
            if (transparent > 1) {
                keyindex = -1;
                png_set_expand(d.png);
            }
        } else {
            keycolour = colour;
        }
    }
    if (type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(d.png);
    png_read_update_info(d.png, d.info);
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    int channels = png_get_channels(d.png, d.info);

    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (type != PNG_COLOR_TYPE_PALETTE) {
        r = BYTE0, g = BYTE1, b = BYTE2;
        a = channels == 4 ? BYTE3 : 0;
    }
    d.surface = SDL_AllocSurface(SDL_SWSURFACE, (int)width, (int)height, depth * channels,
                                 r, g, b, a);
    if (!d.surface)
        png_error(d.png, "Out of memory");
    if (keycolour) {
        Uint32 key = SDL_MapRGB(d.surface->format, (Uint8)keycolour->red,
                                (Uint8)keycolour->green, (Uint8)keycolour->blue);
        SDL_SetColorKey(d.surface, SDL_SRCCOLORKEY, key);
    }
    if (keyindex >= 0)
        SDL_SetColorKey(d.surface, SDL_SRCCOLORKEY, (Uint32)keyindex);

    d.rows = (png_bytep *)malloc(sizeof(png_bytep) * height);
    if (!d.rows)
        png_error(d.png, "Out of memory");
    for (png_uint_32 row = 0; row < height; row++)
        d.rows[row] = (png_bytep)d.surface->pixels + row * d.surface->pitch;
    png_read_image(d.png, d.rows);

    SDL_Palette *palette = d.surface->format->palette;
    if (palette && type == PNG_COLOR_TYPE_GRAY) {
        palette->ncolors = 256;
        for (int i = 0; i < 256; i++)
            palette->colors[i].r = palette->colors[i].g = palette->colors[i].b = (Uint8)i;
    } else if (palette) {
        png_colorp colours;
        int count;
        if (png_get_PLTE(d.png, d.info, &colours, &count)) {
            palette->ncolors = count;
            for (int i = 0; i < count; i++) {
                palette->colors[i].r = colours[i].red;
                palette->colors[i].g = colours[i].green;
                palette->colors[i].b = colours[i].blue;
            }
        }
    }
}

SDL_Surface *IMG_LoadPNG_RW(SDL_RWops *src)
{
    if (!src)
        return nullptr;
    int start = SDL_RWtell(src);
    // On the heap, so nothing longjmp skips over lives in this frame.
    PngDecode *d = new (std::nothrow) PngDecode();
    if (d)
        d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngerror, pngwarning);
    if (d && d->png)
        d->info = png_create_info_struct(d->png);
    if (!d || !d->info) {
        if (d)
            png_destroy_read_struct(&d->png, nullptr, nullptr);
        delete d;
        IMG_SetError("Couldn't allocate memory for PNG file");
        return nullptr;
    }
    if (setjmp(png_jmpbuf(d->png)) == 0)
        pngdecode(*d, src);
    else
        d->failed = true;
    png_destroy_read_struct(&d->png, &d->info, nullptr);
    free(d->rows);
    SDL_Surface *surface = d->surface;
    bool failed = d->failed;
    delete d;
    if (failed) {
        SDL_FreeSurface(surface);
        SDL_RWseek(src, start, RW_SEEK_SET);
        return nullptr;
    }
    return surface;
}

// ---- JPEG --------------------------------------------------------------------------

namespace {
// Reads from an SDL stream; at its end it hands libjpeg an end-of-image marker, so a cut
// short image decodes as far as it goes, as libjpeg's own sources do.
struct JpegSource {
    jpeg_source_mgr pub;
    SDL_RWops *src;
    JOCTET buffer[JPEG_BUFFER];
};
}  // namespace


static void jpeginit(j_decompress_ptr) {}

static boolean jpegfill(j_decompress_ptr cinfo)
{
    JpegSource *s = (JpegSource *)cinfo->src;
    int got = SDL_RWread(s->src, s->buffer, 1, JPEG_BUFFER);
    if (got <= 0) {
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = (size_t)got;
    return TRUE;
}

static void jpegskip(j_decompress_ptr cinfo, long count)
{
    JpegSource *s = (JpegSource *)cinfo->src;
    while (count > (long)s->pub.bytes_in_buffer) {
        count -= (long)s->pub.bytes_in_buffer;
        jpegfill(cinfo);
    }
    if (count > 0) {
        s->pub.next_input_byte += count;
        s->pub.bytes_in_buffer -= (size_t)count;
    }
}

static void jpegterm(j_decompress_ptr) {}

namespace {
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

static void jpegerror(j_common_ptr cinfo)
{
    JpegError *e = (JpegError *)cinfo->err;
    longjmp(e->jump, 1);
}

static void jpegmessage(j_common_ptr) {}

struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    SDL_Surface *surface = nullptr;
    bool failed = false;
};
}  // namespace


// Reads the image into d.surface, RGB (or CMYK as four bytes when it has four
// components); runs under setjmp, so it holds nothing of its own.
static void jpegdecode(JpegDecode &d)
{
    j_decompress_ptr cinfo = &d.cinfo;
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->num_components == 4) {
        cinfo->out_color_space = JCS_CMYK;
        cinfo->quantize_colors = FALSE;
        jpeg_calc_output_dimensions(cinfo);
        d.surface = SDL_AllocSurface(SDL_SWSURFACE, (int)cinfo->output_width,
                                     (int)cinfo->output_height, 32, 0x00FF0000, 0x0000FF00,
                                     0x000000FF, 0xFF000000);
    } else {
        cinfo->out_color_space = JCS_RGB;
        cinfo->quantize_colors = FALSE;
        jpeg_calc_output_dimensions(cinfo);
        d.surface = SDL_AllocSurface(SDL_SWSURFACE, (int)cinfo->output_width,
                                     (int)cinfo->output_height, 24, BYTE0, BYTE1, BYTE2, 0);
    }
    if (!d.surface) {
        IMG_SetError("Out of memory");
        longjmp(d.error.jump, 1);
    }
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = (JSAMPROW)d.surface->pixels + cinfo->output_scanline * d.surface->pitch;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
}

SDL_Surface *IMG_LoadJPG_RW(SDL_RWops *src)
{
    if (!src)
        return nullptr;
    int start = SDL_RWtell(src);
    // On the heap: the decoder's state is large for a small device's stack.
    JpegDecode *d = new (std::nothrow) JpegDecode();
    if (!d) {
        IMG_SetError("Out of memory");
        return nullptr;
    }
    d->cinfo.err = jpeg_std_error(&d->error.pub);
    d->error.pub.error_exit = jpegerror;
    d->error.pub.output_message = jpegmessage;
    if (setjmp(d->error.jump) != 0) {
        d->failed = true;
    } else {
        jpeg_create_decompress(&d->cinfo);
        d->source.pub.init_source = jpeginit;
        d->source.pub.fill_input_buffer = jpegfill;
        d->source.pub.skip_input_data = jpegskip;
        d->source.pub.resync_to_restart = jpeg_resync_to_restart;
        d->source.pub.term_source = jpegterm;
        d->source.pub.bytes_in_buffer = 0;
        d->source.pub.next_input_byte = nullptr;
        d->source.src = src;
        d->cinfo.src = &d->source.pub;
        jpegdecode(*d);
    }
    jpeg_destroy_decompress(&d->cinfo);
    SDL_Surface *surface = d->surface;
    bool failed = d->failed;
    delete d;
    if (failed) {
        SDL_FreeSurface(surface);
        SDL_RWseek(src, start, RW_SEEK_SET);
        IMG_SetError("JPEG loading error");
        return nullptr;
    }
    return surface;
}

// ---- XPM ---------------------------------------------------------------------------

namespace {
// The colours an XPM may name besides #RRGGBB; "None" is the transparent one.
struct NamedColour {
    const char *name;
    Uint32 rgb;  // 0xRRGGBB
};
}  // namespace

static const NamedColour NAMED_COLOURS[] = {
    {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},  {"green", 0x00FF00},
    {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF},
    {"gray", 0xBEBEBE},  {"grey", 0xBEBEBE},
};

// The colour spelled by the count bytes at text: 0 and *rgb set, 1 for None (and *rgb
// set to its pixel), -1 when it is not one it knows.
static int xpmcolour(const char *text, size_t count, Uint32 *rgb)
{
    if (count == 4 && strncasecmp(text, "none", 4) == 0) {
        *rgb = 0xFFFFFFFF;  // every bit set, white in a palette
        return 1;
    }
    if (count > 1 && text[0] == '#') {
        char digits[16];
        size_t n = count - 1;
        if (n != 3 && n != 6 && n != 12)
            return -1;
        memcpy(digits, text + 1, n);
        digits[n] = 0;
        for (size_t i = 0; i < n; i++)
            if (!isxdigit((unsigned char)digits[i]))
                return -1;
        unsigned long v = 0;
        if (n == 12) {  // 16 bits a component: keep the high byte of each
            char c[7] = {digits[0], digits[1], digits[4], digits[5], digits[8], digits[9], 0};
            v = strtoul(c, nullptr, 16);
        } else if (n == 3) {
            unsigned long s = strtoul(digits, nullptr, 16);
            v = ((s >> 8) & 0xF) * 0x110000 + ((s >> 4) & 0xF) * 0x1100 + (s & 0xF) * 0x11;
        } else {
            v = strtoul(digits, nullptr, 16);
        }
        *rgb = (Uint32)v;
        return 0;
    }
    for (const NamedColour &c : NAMED_COLOURS)
        if (strlen(c.name) == count && strncasecmp(text, c.name, count) == 0) {
            *rgb = c.rgb;
            return 0;
        }
    return -1;
}

// The value of the "c" key in an XPM colour line after its pixel characters.
static bool xpmcvalue(const char *line, const char **value, size_t *count)
{
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *key = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        size_t keylen = (size_t)(p - key);
        while (*p == ' ' || *p == '\t')
            p++;
        const char *v = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        if (keylen == 1 && *key == 'c' && p > v) {
            *value = v;
            *count = (size_t)(p - v);
            return true;
        }
    }
    return false;
}

// Up to 256 colours: an 8-bit surface whose palette holds them in order, None as colour
// key. More: 32-bit RGB with None as colour key.
SDL_Surface *IMG_ReadXPMFromArray(char **xpm)
{
    int w, h, ncolors, cpp;
    if (!xpm || !xpm[0] || sscanf(xpm[0], "%d %d %d %d", &w, &h, &ncolors, &cpp) != 4 ||
        w <= 0 || h <= 0 || ncolors <= 0 || cpp <= 0 || cpp > 4) {
        IMG_SetError("Invalid format description");
        return nullptr;
    }
    bool indexed = ncolors <= 256;
    SDL_Surface *image = indexed
        ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0)
        : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    // Each colour's characters (packed into a number) and pixel value, sorted by the
    // characters for the look-up of every pixel; the first of equal ones counts.
    struct Entry {
        Uint32 chars;
        Uint32 pixel;
    };
    Entry *entries = (Entry *)calloc((size_t)ncolors, sizeof(Entry));
    if (!image || !entries) {
        SDL_FreeSurface(image);
        free(entries);
        IMG_SetError("Out of memory");
        return nullptr;
    }
    auto pack = [cpp](const char *at) {
        Uint32 v = 0;
        for (int i = 0; i < cpp; i++)
            v = (v << 8) | (unsigned char)at[i];
        return v;
    };
    const char *error = nullptr;
    for (int i = 0; i < ncolors && !error; i++) {
        const char *line = xpm[1 + i];
        const char *value;
        size_t count;
        Uint32 rgb = 0;
        int kind;
        if (!line || strlen(line) < (size_t)cpp || !xpmcvalue(line + cpp, &value, &count) ||
            (kind = xpmcolour(value, count, &rgb)) < 0) {
            error = "Corrupt XPM colour line";
            break;
        }
        entries[i].chars = pack(line);
        if (indexed) {
            SDL_Color *c = &image->format->palette->colors[i];
            c->r = (Uint8)(rgb >> 16), c->g = (Uint8)(rgb >> 8), c->b = (Uint8)rgb;
            entries[i].pixel = (Uint32)i;
        } else {
            entries[i].pixel = rgb;
        }
        if (kind == 1)
            SDL_SetColorKey(image, SDL_SRCCOLORKEY, entries[i].pixel);
    }
    if (indexed && !error)
        image->format->palette->ncolors = ncolors;
    auto before = [](const Entry &a, const Entry &b) { return a.chars < b.chars; };
    std::stable_sort(entries, entries + ncolors, before);
    for (int y = 0; y < h && !error; y++) {
        const char *line = xpm[1 + ncolors + y];
        if (!line || strlen(line) < (size_t)(w * cpp)) {
            error = "Corrupt XPM pixel line";
            break;
        }
        Uint8 *row = (Uint8 *)image->pixels + y * image->pitch;
        for (int x = 0; x < w; x++) {
            Entry want = {pack(line + x * cpp), 0};
            const Entry *e = std::lower_bound(entries, entries + ncolors, want, before);
            Uint32 pixel = e < entries + ncolors && e->chars == want.chars ? e->pixel : 0;
            if (indexed)
                row[x] = (Uint8)pixel;
            else
                ((Uint32 *)row)[x] = pixel;
        }
    }
    free(entries);
    if (error) {
        SDL_FreeSurface(image);
        IMG_SetError("%s", error);
        return nullptr;
    }
    return image;
}

// ---- any file ----------------------------------------------------------------------

SDL_Surface *IMG_Load_RW(SDL_RWops *src, int freesrc)
{
    if (!src) {
        IMG_SetError("Passed a NULL data source");
        return nullptr;
    }
    SDL_Surface *image = nullptr;
    unsigned char magic[2];
    if (IMG_isPNG(src))
        image = IMG_LoadPNG_RW(src);
    else if (IMG_isJPG(src))
        image = IMG_LoadJPG_RW(src);
    else if (peek(src, magic, 2) && magic[0] == 'B' && magic[1] == 'M')
        image = SDL_LoadBMP_RW(src, 0);
    else
        IMG_SetError("Unsupported image format");
    if (freesrc)
        SDL_RWclose(src);
    return image;
}

SDL_Surface *IMG_Load(const char *file)
{
    SDL_RWops *src = SDL_RWFromFile(file, "rb");
    if (!src)
        return nullptr;  // SDL has said why
    return IMG_Load_RW(src, 1);
}
