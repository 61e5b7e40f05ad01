// The stand-ins of port/ against the real SDL_image, SDL_ttf and SDL_gfx: the same calls
// on the same input must give the same surfaces, format and pixels alike.
#include <SDL/SDL.h>
#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/icon.h"
#include "port/port.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Takes over a raw surface so that it is freed at the end of the scope, also when an ASSERT
// returns early. A null result can be wrapped too: unique_ptr does not run its deleter on null, so
// callers wrap first and test afterwards.
Surface own(SDL_Surface *s) { return Surface(s, SDL_FreeSurface); }

std::string source(const std::string &relative)
{
    return std::string(ORVISTA_SOURCE_DIR) + "/" + relative;
}

// Reads the whole file in 64 KiB pieces. A file that can't be opened gives an empty result rather
// than an error, so the caller has to check for empty. A read error ends the loop just as the end
// of the file does.
Bytes readfile(const std::string &path)
{
    Bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

// A pseudo-random byte sequence, the same on every run.
struct Noise {
    // Unsigned on purpose: the multiplications here and in next() wrap modulo 2^32, which is
    // defined for unsigned types and gives the same sequence everywhere.
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat after short periods in a generator of this kind with
        // a power-of-two modulus. Callers get 24 bits, enough for the 16-bit samples in makepng.
        return state >> 8;
    }
    // Both ends are included: range(0, 24) takes next() % 25 and gives 0 to 24, and range(-40,
    // 100) has 141 possible values. lo must not exceed hi; with hi == lo - 1 the divisor would be
    // zero.
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// "" when the two surfaces are alike in size, format, flags, palette and pixels, else
// what differs: for pixels, how many, the first, and the largest difference of a byte.
std::string differ(SDL_Surface *want, SDL_Surface *got)
{
    char line[256];
    // Two nulls count as alike, which lets CutShortBodiesAgree accept a body both libraries
    // refuse. A test that needs a real picture has to check want for null itself.
    if (!want || !got)
        return want == got ? ""
               : want      ? "stand-in gave NULL"
                           : "stand-in gave a surface, real NULL";
    const SDL_PixelFormat *a = want->format, *b = got->format;
    // Checked before any pixel is read: the loops below take width and height from want alone and
    // would run past the end of a smaller got. The pitch counts as part of the result too.
    if (want->w != got->w || want->h != got->h || want->pitch != got->pitch) {
        snprintf(line, sizeof line, "size %dx%d pitch %d, stand-in %dx%d pitch %d", want->w,
                 want->h, want->pitch, got->w, got->h, got->pitch);
        return line;
    }
    // The key and alpha fields are compared even when the flags don't switch them on, so a
    // leftover value in an unused field is also a difference.
    if (want->flags != got->flags || a->BitsPerPixel != b->BitsPerPixel ||
        a->Rmask != b->Rmask || a->Gmask != b->Gmask || a->Bmask != b->Bmask ||
        a->Amask != b->Amask || a->colorkey != b->colorkey || a->alpha != b->alpha) {
        snprintf(line, sizeof line,
                 "format flags %x bpp %d masks %x %x %x %x key %x alpha %d, stand-in flags %x "
                 "bpp %d masks %x %x %x %x key %x alpha %d",
                 want->flags, a->BitsPerPixel, a->Rmask, a->Gmask, a->Bmask, a->Amask,
                 a->colorkey, a->alpha, got->flags, b->BitsPerPixel, b->Rmask, b->Gmask,
                 b->Bmask, b->Amask, b->colorkey, b->alpha);
        return line;
    }
    // The ! turns each pointer into a bool, so this asks whether exactly one palette is missing.
    // After it, testing a->palette is enough for both.
    if (!a->palette != !b->palette)
        return "palette present in one only";
    if (a->palette) {
        if (a->palette->ncolors != b->palette->ncolors)
            return "palette sizes " + std::to_string(a->palette->ncolors) + " and " +
                   std::to_string(b->palette->ncolors);
        for (int i = 0; i < a->palette->ncolors; i++) {
            const SDL_Color &p = a->palette->colors[i], &q = b->palette->colors[i];
            // Only the three colours count; the fourth byte of SDL_Color is left out of the
            // comparison.
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return "palette entry " + std::to_string(i);
        }
    }
    // One pixel size serves both surfaces because their BitsPerPixel were found equal above. fx
    // and fy stay -1 until a pixel differs.
    int bytes = a->BytesPerPixel, count = 0, worst = 0, fx = -1, fy = -1;
    for (int y = 0; y < want->h; y++) {
        const Uint8 *p = (const Uint8 *)want->pixels + y * want->pitch;
        const Uint8 *q = (const Uint8 *)got->pixels + y * got->pitch;
        // Runs over the width, not the pitch, so padding bytes at the end of a row may differ.
        // Within a pixel every byte counts, also the one no mask covers in a 32-bit format without
        // alpha.
        for (int x = 0; x < want->w; x++) {
            bool same = true;
            for (int k = 0; k < bytes; k++) {
                // The bytes are promoted to int before the subtraction, so 3 against 250 gives
                // -247 and then 247, with no wrap-around.
                int d = abs(p[x * bytes + k] - q[x * bytes + k]);
                if (d) {
                    same = false;
                    worst = d > worst ? d : worst;
                }
            }
            // count goes up only for a differing pixel, since && skips the right side otherwise.
            // It is zero just once, at the first such pixel in row order, and that is when the
            // position is kept.
            if (!same && count++ == 0)
                fx = x, fy = y;
        }
    }
    if (!count)
        return "";
    snprintf(line, sizeof line, "%d pixels differ, first (%d, %d), largest byte difference %d",
             count, fx, fy, worst);
    return line;
}

// ---- images ------------------------------------------------------------------------

void appendbytes(png_structp png, png_bytep data, png_size_t n)
{
    // The pointer is the &out that makepng handed to png_set_write_fn, so the encoded file grows
    // in memory as libpng emits it.
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// A w x h PNG of the colour type and bit depth with noise pixels, optionally interlaced.
// trns: 0 none; for a palette 1 one entry fully transparent, 2 one half and one fully
// transparent, 3 two fully transparent, 4 none transparent, 5 one half transparent; for
// grey and RGB a transparent colour that every third pixel has.
Bytes makepng(int w, int h, int type, int depth, bool interlace, int trns)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to here. The empty result then fails the ASSERT at the
    // top of loadsalike, so a PNG that couldn't be written is not mistaken for a decoding
    // difference.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, appendbytes, nullptr);
    png_set_IHDR(png, info, w, h, depth, type,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Largest sample value, and for a palette the last index: 1 for depth 1, 15 for depth 4, 65535
    // for depth 16.
    int top = (1 << depth) - 1;
    png_color_16 key{};
    // The transparent colour scales with the depth so that it always fits a sample. At depth 8
    // grey and red are 85, green 127 and blue 255; at depth 4 grey is 5.
    key.gray = (png_uint_16)(top / 3), key.red = (png_uint_16)(top / 3);
    key.green = (png_uint_16)(top / 2), key.blue = (png_uint_16)top;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        // The casts wrap modulo 256, which spreads the colours: entry 7 is (259 - 256, 255 - 77,
        // 35 + 3) = (3, 178, 38).
        for (int i = 0; i <= top; i++)
            palette[i] = {(png_byte)(i * 37), (png_byte)(255 - i * 11), (png_byte)(i * 5 + 3)};
        png_set_PLTE(png, info, palette, top + 1);
        // Row trns - 1 holds the alphas of the first three palette entries; entries past those are
        // opaque by the PNG standard. The palette needs at least three entries for this, so trns
        // goes with depth 2 or more.
        png_byte alphas[5][3] = {
            {255, 0, 255}, {255, 128, 0}, {0, 0, 255}, {255, 255, 255}, {255, 128, 255}};
        if (trns)
            png_set_tRNS(png, info, alphas[trns - 1], 3, nullptr);
    } else if (trns) {
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // Writes the header chunks, so the palette and the transparency have to be set before this
    // call.
    png_write_info(png, info);
    int channels = png_get_channels(png, info);
    // Rounded up to whole bytes: 13 grey pixels of 1 bit need (13 + 7) / 8 = 2 bytes, 13 RGB
    // pixels of 16 bits need 78.
    Bytes row((size_t)((w * channels * depth + 7) / 8));
    // An interlaced image is written in several passes. Each pass is given all the full rows
    // again, and libpng picks out the pixels belonging to that pass.
    int passes = interlace ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; pass++) {
        // Started anew for each pass so that every pass is offered the same picture. With one
        // generator across the passes, the pixels would depend on the pass that took them.
        Noise noise(7);
        for (int y = 0; y < h; y++) {
            // Needed because samples below 16 bits are ORed in; bits of the previous row would
            // otherwise remain.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < w; x++)
                for (int c = 0; c < channels; c++) {
                    unsigned v = noise.next() & (unsigned)top;
                    if (trns && type != PNG_COLOR_TYPE_PALETTE && (x + y) % 3 == 0)
                        v = channels == 1 ? key.gray
                            : c == 0      ? key.red
                            : c == 1      ? key.green
                                          : key.blue;
                    // Position of the sample in bits from the start of the row. For depth 2, one
                    // channel and x = 5 this is 10, so byte 1, and the shift below is 8 - 2 - 2 =
                    // 4: the leftmost pixel sits in the highest bits, as PNG packs them. At depth
                    // 8 the shift is 0.
                    int bit = (x * channels + c) * depth;
                    if (depth == 16) {
                        // PNG stores 16-bit samples with the high byte first.
                        row[(size_t)bit / 8] = (unsigned char)(v >> 8);
                        row[(size_t)bit / 8 + 1] = (unsigned char)v;
                    } else {
                        row[(size_t)bit / 8] |= (unsigned char)(v << (8 - depth - bit % 8));
                    }
                }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The failure trace prints the kind as its number, counted from 0, so "JPEG kind 3" is CMYK.
enum JpegKind { BASELINE, PROGRESSIVE, GREY, CMYK, FULL_CHROMA_RESTARTS };

// A w x h JPEG of smooth gradients with noise, of the kind given.
Bytes makejpeg(int w, int h, JpegKind kind)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and enlarges it as needed.
    // mem and size can be relied on only after jpeg_finish_compress, and the caller has to free
    // mem.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = kind == GREY ? 1 : kind == CMYK ? 4 : 3;
    c.in_color_space = kind == GREY ? JCS_GRAYSCALE : kind == CMYK ? JCS_CMYK : JCS_RGB;
    // Derives the component setup from in_color_space, so that must be set first. The progression
    // and sampling changes below must come after it, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    if (kind == PROGRESSIVE)
        jpeg_simple_progression(&c);
    if (kind == FULL_CHROMA_RESTARTS) {
        // For RGB input the defaults give the luma component factors of 2 by 2, which halves the
        // chroma both ways. Factor 1 puts all three components at full resolution.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
        // Asks for a restart marker after every row of MCUs, so the decoder also has to
        // resynchronise in the middle of the picture.
        c.restart_in_rows = 1;
    }
    jpeg_start_compress(&c, TRUE);
    Noise noise(3);
    Bytes row((size_t)(w * c.input_components));
    // jpeg_write_scanlines advances next_scanline, and that is what ends this loop.
    while (c.next_scanline < c.image_height) {
        int y = (int)c.next_scanline;
        // Each component k climbs at its own rate down the picture: at x = 10, y = 5, k = 1 the
        // value is 30 + 20 plus noise, so 50 to 74. Sums above 255 wrap to dark values and make a
        // hard edge; at 37 x 21 only the fourth CMYK component gets that far, up to 108 + 160 + 24
        // = 292.
        for (int x = 0; x < w; x++)
            for (int k = 0; k < c.input_components; k++)
                row[(size_t)(x * c.input_components + k)] =
                    (unsigned char)((x * 3 + y * (k + 1) * 2 + noise.range(0, 24)) & 255);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied before the free below, since mem is the buffer libjpeg allocated with malloc.
    Bytes out(mem, mem + size);
    free(mem);
    return out;
}

// Both libraries' IMG_Load_RW over the same bytes.
void loadsalike(const Bytes &bytes, const std::string &what)
{
    SCOPED_TRACE(what);
    // ASSERT returns from this helper only; the calling test goes on with its next case.
    ASSERT_FALSE(bytes.empty());
    // Each library gets a stream of its own, so neither sees a position the other has moved. The 1
    // tells the loader to close the stream, which is why nothing is freed here.
    Surface want = own(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), (int)bytes.size()), 1));
    Surface got = own(port_IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), (int)bytes.size()), 1));
    // Two nulls would pass as alike in differ, so the real library must have decoded the picture
    // for the comparison to mean anything.
    ASSERT_NE(want, nullptr) << IMG_GetError();
    EXPECT_EQ(differ(want.get(), got.get()), "");
}

class PortTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The fonts opened in the text test depend on
    // both TTF_Init and port_TTF_Init having succeeded.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0);
        ASSERT_EQ(port_TTF_Init(), 0);
    }
    static void TearDownTestSuite()
    {
        // Undone in the reverse order of the setup, with SDL itself last.
        port_TTF_Quit();
        TTF_Quit();
        SDL_Quit();
    }
};

TEST_F(PortTest, PngOfEveryKindDecodesAlike)
{
    struct Case {
        int type, depth;
        bool interlace;
        int trns;
    };
    // Each row is type, depth, interlacing and the trns code of makepng. A code above 1 has a
    // meaning only for palettes; for grey and RGB any non-zero code selects the same transparent
    // colour.
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, 0},     {PNG_COLOR_TYPE_GRAY, 2, true, 0},
        {PNG_COLOR_TYPE_GRAY, 4, false, 0},     {PNG_COLOR_TYPE_GRAY, 8, false, 0},
        {PNG_COLOR_TYPE_GRAY, 16, false, 0},    {PNG_COLOR_TYPE_GRAY, 8, false, 1},
        {PNG_COLOR_TYPE_GRAY, 4, false, 1},     {PNG_COLOR_TYPE_GRAY, 16, true, 1},
        {PNG_COLOR_TYPE_RGB, 8, false, 0},      {PNG_COLOR_TYPE_RGB, 16, false, 0},
        {PNG_COLOR_TYPE_RGB, 8, true, 0},       {PNG_COLOR_TYPE_RGB, 8, false, 1},
        {PNG_COLOR_TYPE_RGB, 16, false, 1},     {PNG_COLOR_TYPE_PALETTE, 1, false, 0},
        {PNG_COLOR_TYPE_PALETTE, 2, false, 0},  {PNG_COLOR_TYPE_PALETTE, 4, true, 0},
        {PNG_COLOR_TYPE_PALETTE, 8, false, 0},  {PNG_COLOR_TYPE_PALETTE, 8, false, 1},
        {PNG_COLOR_TYPE_PALETTE, 8, false, 2},  {PNG_COLOR_TYPE_PALETTE, 4, false, 3},
        {PNG_COLOR_TYPE_PALETTE, 8, false, 4},  {PNG_COLOR_TYPE_PALETTE, 2, false, 5},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 0},
    };
    // 13 pixels don't fill whole bytes at depths 1, 2 and 4, so the last byte of a row is only
    // partly used: at depth 2 the row has 26 bits in 4 bytes.
    for (const Case &c : cases)
        loadsalike(makepng(13, 7, c.type, c.depth, c.interlace, c.trns),
                   "PNG type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) +
                       (c.interlace ? " interlaced" : "") + " tRNS " + std::to_string(c.trns));
}

TEST_F(PortTest, JpegOfEveryKindDecodesAlike)
{
    const JpegKind kinds[] = {BASELINE, PROGRESSIVE, GREY, CMYK, FULL_CHROMA_RESTARTS};
    // 37 x 21 is a multiple of neither 8 nor 16, so the blocks at the right and bottom edges are
    // only partly inside the picture and the decoder has to crop them.
    for (JpegKind k : kinds)
        loadsalike(makejpeg(37, 21, k), "JPEG kind " + std::to_string(k));
}

// Real tiles and the program's own pictures, a BMP as the overlay tests write them, and
// files that are no picture at all (both libraries refuse them).
TEST_F(PortTest, FilesDecodeAlike)
{
    const char *files[] = {
        "tests/data/tiles/osm_0_0_0.png",         "tests/data/tiles/osm_5_5_12.png",
        "tests/data/tiles/stamen-labels_4_8_4.png", "tests/data/tiles/nyc_15_9648_20447.jpg",
        "tests/data/tiles/satellite_2_1_1.jpg",   "data/logo.png",
        "data/na.png",                            "data/zoom.png",
        "data/marker.png",                        "data/keys_s_c.png",
    };
    for (const char *f : files) {
        SCOPED_TRACE(f);
        // Goes through the loaders that take a path, where loadsalike covers those that take a
        // stream.
        Surface want = own(IMG_Load(source(f).c_str()));
        Surface got = own(port_IMG_Load(source(f).c_str()));
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(differ(want.get(), got.get()), "");
    }

    // BMPs as SDL writes them: 24-bit, and 8-bit with a palette.
    SDL_Surface *markers[] = {
        SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, 24, 0xFF0000, 0xFF00, 0xFF, 0),
        SDL_CreateRGBSurface(SDL_SWSURFACE, 7, 2, 8, 0, 0, 0, 0),
    };
    for (SDL_Surface *marker : markers) {
        SDL_FillRect(marker, nullptr, 0x336699);
        SDL_Rect corner = {0, 0, 2, 1};
        SDL_FillRect(marker, &corner, 0x99);
        // Room for the larger of the two files: 54 bytes of headers, 256 palette entries of 4
        // bytes and 2 rows of 8 bytes make 1094.
        Bytes bmp(4096);
        SDL_RWops *out = SDL_RWFromMem(bmp.data(), (int)bmp.size());
        // The 0 keeps the stream open after saving, because its position is read next.
        ASSERT_EQ(SDL_SaveBMP_RW(marker, out, 0), 0);
        // The position after saving is the length of the file; the unused rest of the buffer is
        // cut off so that the loaders see just the BMP.
        bmp.resize((size_t)SDL_RWtell(out));
        SDL_FreeRW(out);
        loadsalike(bmp, "BMP of " + std::to_string(marker->format->BitsPerPixel) + " bits");
        SDL_FreeSurface(marker);
    }

    // Plain text, the first three bytes of the PNG signature, and the first byte of a JPEG marker.
    // loadsalike can't be used for these, as it insists on a picture from the real library.
    const Bytes junk[] = {Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{0x89, 'P', 'N'}, Bytes{0xFF}};
    for (const Bytes &b : junk) {
        Surface got = own(port_IMG_Load_RW(SDL_RWFromConstMem(b.data(), (int)b.size()), 1));
        EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(port_IMG_Load(source("tests/data/no-such-file.png").c_str()), nullptr);
}

// A body cut short anywhere: the format checks agree and leave the stream where it was,
// and the decoders agree on whether there is a picture and what it shows (a JPEG decodes
// as far as it goes, a PNG not at all).
TEST_F(PortTest, CutShortBodiesAgree)
{
    struct Case {
        const char *file;
        int step;
    };
    const Case cases[] = {
        {"tests/data/tiles/nyc_15_9648_20447.jpg", 1},
        {"tests/data/tiles/satellite_2_1_1.jpg", 11},
        {"tests/data/tiles/osm_0_0_0.png", 13},
    };
    for (const Case &c : cases) {
        Bytes all = readfile(source(c.file));
        ASSERT_FALSE(all.empty());
        // Lengths start at 1. A step of 1 tries every length up to the complete file, while the
        // larger steps take samples.
        for (size_t n = 1; n <= all.size(); n += (size_t)c.step) {
            SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(n));
            SDL_RWops *a = SDL_RWFromConstMem(all.data(), (int)n);
            SDL_RWops *b = SDL_RWFromConstMem(all.data(), (int)n);
            // ASSERT rather than EXPECT, so that one disagreement ends the test instead of being
            // reported again for thousands of lengths.
            ASSERT_EQ(IMG_isPNG(a), port_IMG_isPNG(b));
            ASSERT_EQ(IMG_isJPG(a), port_IMG_isJPG(b));
            // The checks must put the position back to the start, because the decoder below reads
            // from wherever b stands.
            ASSERT_EQ(SDL_RWtell(b), 0);
            // The real library's answer picks the decoder for both, which is sound since the
            // answers were just found equal. When neither format is recognised, as with a single
            // byte, only the checks have been compared.
            if (IMG_isJPG(a)) {
                Surface want = own(IMG_LoadJPG_RW(a)), got = own(port_IMG_LoadJPG_RW(b));
                // Unlike in loadsalike, want may be null here: if both decoders give up, differ
                // returns "" and the length passes.
                ASSERT_EQ(differ(want.get(), got.get()), "");
            } else if (IMG_isPNG(a)) {
                Surface want = own(IMG_LoadPNG_RW(a)), got = own(port_IMG_LoadPNG_RW(b));
                ASSERT_EQ(differ(want.get(), got.get()), "");
            }
            // These loaders take no flag for closing the stream, so both streams are still owned
            // here.
            SDL_FreeRW(a);
            SDL_FreeRW(b);
        }
    }
}

TEST_F(PortTest, XpmArraysReadAlike)
{
    // The first string gives width, height, number of colours and characters per pixel: 4 x 3 with
    // 3 colours of one character. The space is itself a colour name here, standing for None, so
    // blanks in the rows are transparent pixels.
    static const char *few[] = {
        "4 3 3 1", "  c None", ". c #FF8000", "x c black", " .x.", "xx  ", "..x ",
    };
    // Two characters per pixel: the row "abcdab" is the three pixels ab, cd, ab.
    static const char *wide[] = {
        "3 2 2 2", "ab c #123456", "cd c white", "abcdab", "cdcdab",
    };
    // The casts are there only to fit the char ** parameter; the string literals behind the arrays
    // must not be written to.
    char **arrays[] = {const_cast<char **>(icon_xpm), const_cast<char **>(few),
                       const_cast<char **>(wide)};
    for (char **xpm : arrays) {
        SCOPED_TRACE(xpm[0]);
        Surface want = own(IMG_ReadXPMFromArray(xpm));
        Surface got = own(port_IMG_ReadXPMFromArray(xpm));
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(differ(want.get(), got.get()), "");
    }
}

// ---- text --------------------------------------------------------------------------

TEST_F(PortTest, TextSizesAndDrawsAlike)
{
    const char *texts[] = {
        "",
        "A",
        "LOADING...",
        "Hello, World! 0123456789",
        " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
        "AVATAR Ty Wo LT ff fi",  // kerning pairs
        "jgq_yp",                 // below the baseline, and a first glyph left of the pen
        "  two leading spaces",
        "\xe9t\xe9 M\xfcnchen \xdf \xa9 \xbf \xc5ngstr\xf6m \xff\xd7",  // Latin-1 letters
        "tab\there\x01\x7f\x80\x9f",  // control characters
        "Z: 16  x: 32768.50  y: 21845.25  Mapnik (OpenStreetMap)",
        " ",  // nothing to draw but the width of a space
    };
    const std::string wide(300, 'W');  // far wider than the screen
    const int sizes[] = {11, 7, 16};
    const SDL_Color colours[] = {{255, 255, 255, 0}, {26, 115, 232, 0}};
    for (int points : sizes) {
        TTF_Font *real = TTF_OpenFont(source("data/font.ttf").c_str(), points);
        PortFont *port = port_TTF_OpenFont(source("data/font.ttf").c_str(), points);
        ASSERT_NE(real, nullptr);
        ASSERT_NE(port, nullptr);
        std::vector<const char *> all(std::begin(texts), std::end(texts));
        all.push_back(wide.c_str());
        for (const char *t : all) {
            SCOPED_TRACE(std::to_string(points) + " points, \"" + t + "\"");
            // The starting values differ between the libraries, so if neither writes a size the
            // comparisons below fail instead of matching by chance.
            int w1 = -1, h1 = -1, w2 = -2, h2 = -2;
            EXPECT_EQ(TTF_SizeText(real, t, &w1, &h1), port_TTF_SizeText(port, t, &w2, &h2));
            EXPECT_EQ(w1, w2);
            EXPECT_EQ(h1, h2);
            for (const SDL_Color &c : colours) {
                // A text for which both libraries return null passes as alike, so null is not
                // ruled out here.
                Surface want = own(TTF_RenderText_Blended(real, t, c));
                Surface got = own(port_TTF_RenderText_Blended(port, t, c));
                EXPECT_EQ(differ(want.get(), got.get()), "");
            }
        }
        // UTF-8, as attribution lines are (cleaned first, so always well formed): Latin-1
        // letters, letters past it, a dash and quotes.
        const char *utf8[] = {
            "\u00a9 OpenStreetMap contributors",
            "GSHHG 2.3.7, DCW \u00a9 The GMT Team (LGPL); names \u00a9 GeoNames (CC BY 4.0)",
            "M\u00fcnchen \u0141\u00f3d\u017a \u2013 \u201cquoted\u201d \u00c5",
        };
        for (const char *t : utf8) {
            SCOPED_TRACE(std::to_string(points) + " points, UTF-8 \"" + t + "\"");
            int w1 = -1, h1 = -1, w2 = -2, h2 = -2;
            EXPECT_EQ(TTF_SizeUTF8(real, t, &w1, &h1), port_TTF_SizeUTF8(port, t, &w2, &h2));
            EXPECT_EQ(w1, w2);
            EXPECT_EQ(h1, h2);
            // One colour is enough for these; the texts above have already been drawn in both.
            Surface want = own(TTF_RenderUTF8_Blended(real, t, colours[0]));
            Surface got = own(port_TTF_RenderUTF8_Blended(port, t, colours[0]));
            EXPECT_EQ(differ(want.get(), got.get()), "");
        }
        EXPECT_EQ(TTF_FontLineSkip(real), port_TTF_FontLineSkip(port));
        TTF_CloseFont(real);
        port_TTF_CloseFont(port);
    }
    EXPECT_EQ(port_TTF_OpenFont(source("data/no-such-font.ttf").c_str(), 11), nullptr);
}

// ---- drawing -----------------------------------------------------------------------

// One library's primitives, so a drawing can be made with either.
struct Primitives {
    // Takes x1, x2, y, so both columns come before the row, unlike the x1, y1, x2, y2 of the
    // entries below.
    int (*hline)(SDL_Surface *, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);
    int (*rectangle)(SDL_Surface *, Sint16, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);
    int (*box)(SDL_Surface *, Sint16, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);
    // This and the two after it take the colour as one number, 0xRRGGBBAA, where the three above
    // take four separate bytes.
    int (*line)(SDL_Surface *, Sint16, Sint16, Sint16, Sint16, Uint32);
    int (*circle)(SDL_Surface *, Sint16, Sint16, Sint16, Uint32);
    int (*disc)(SDL_Surface *, Sint16, Sint16, Sint16, Uint32);
};
// Filled by position. rectangle and box have the same type, and so do circle and disc, so swapping
// two of them here or in PORT would compile and compare different shapes.
const Primitives REAL = {hlineRGBA, rectangleRGBA, boxRGBA, lineColor, circleColor,
                         filledCircleColor};
const Primitives PORT = {port_hlineRGBA, port_rectangleRGBA, port_boxRGBA, port_lineColor,
                         port_circleColor, port_filledCircleColor};

struct Format {
    const char *name;
    int bpp;
    // Masks of the channels. All zero with 8 bits means a palette surface, and a zero alpha mask
    // means no alpha channel.
    Uint32 r, g, b, a;
};
// The screen's format first, then what pictures and text come in.
const Format FORMATS[] = {
    {"RGB565", 16, 0xF800, 0x07E0, 0x001F, 0},
    {"RGB555", 15, 0x7C00, 0x03E0, 0x001F, 0},
    {"ARGB4444", 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {"ARGB8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {"ABGR8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {"XRGB8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {"RGB888", 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {"indexed", 8, 0, 0, 0, 0},
};

// A 64 x 48 surface of the format full of noise, the same for the same seed.
SDL_Surface *noisy(const Format &f, uint32_t seed)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, f.bpp, f.r, f.g, f.b, f.a);
    Noise noise(seed);
    // Palette and pixels come from one generator, palette first, so an indexed surface is
    // repeatable as well. The values inside the braces are evaluated from left to right, which
    // fixes the order of red, green and blue.
    if (s->format->palette)
        for (int i = 0; i < 256; i++) {
            SDL_Color c = {(Uint8)noise.next(), (Uint8)noise.next(), (Uint8)noise.next(), 0};
            SDL_SetColors(s, &c, i, 1);
        }
    // Fills raw bytes up to the pitch regardless of the format, so the alpha bytes and the bits no
    // mask covers hold noise too.
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->pitch; x++)
            ((Uint8 *)s->pixels)[y * s->pitch + x] = (Uint8)noise.next();
    return s;
}

// Each drawing made with both libraries on every format, with and without a clip
// rectangle.
using Drawing = std::function<void(const Primitives &, SDL_Surface *)>;

// Calls draw twice, once for each library, so it must do exactly the same both times: anything
// random has to be created inside it from a fixed seed.
void drawsalike(const std::string &what, const Drawing &draw)
{
    // The first covers the whole surface; the second leaves columns 9 to 38 and rows 5 to 35.
    const SDL_Rect clips[] = {{0, 0, 64, 48}, {9, 5, 30, 31}};
    for (const Format &f : FORMATS)
        for (const SDL_Rect &clip : clips) {
            SCOPED_TRACE(what + " on " + f.name + (clip.w < 64 ? ", clipped" : ""));
            // Both start from the same noise, so pixels that should stay untouched are checked as
            // well, and blending has varied colours to work on.
            Surface want = own(noisy(f, 1)), got = own(noisy(f, 1));
            SDL_Rect c = clip;
            SDL_SetClipRect(want.get(), &c);
            SDL_SetClipRect(got.get(), &c);
            draw(REAL, want.get());
            draw(PORT, got.get());
            EXPECT_EQ(differ(want.get(), got.get()), "");
        }
}

// From opaque to fully transparent, with 1 as the smallest alpha that isn't zero, where rounding
// in the blend matters most.
const Uint8 ALPHAS[] = {255, 200, 170, 128, 1, 0};

TEST_F(PortTest, BoxesAndFramesDrawAlike)
{
    // Corners in order and reversed, across the edges, past them, and a single row.
    const Sint16 boxes[][4] = {{3, 4, 20, 30},  {20, 30, 3, 4},  {-5, -5, 70, 10},
                               {60, 40, 100, 100}, {-10, 20, -1, 30}, {10, 12, 40, 12},
                               {0, 0, 320, 15}, {25, 2, 25, 46}};
    for (Uint8 a : ALPHAS)
        drawsalike("alpha " + std::to_string(a), [&](const Primitives &p, SDL_Surface *s) {
            // The shapes pile up on one surface, so the later ones blend over the results of the
            // earlier ones and a difference can carry forward.
            for (const auto &b : boxes) {
                p.box(s, b[0], b[1], b[2], b[3], 200, 100, 50, a);
                // A frame around the box, one pixel out at the first corner and two at the other:
                // 3, 4, 20, 30 becomes 2, 3, 22, 32. For a reversed box the same sums move the
                // corners inwards.
                p.rectangle(s, (Sint16)(b[0] - 1), (Sint16)(b[1] - 1), (Sint16)(b[2] + 2),
                            (Sint16)(b[3] + 2), 255, 255, 255, a);
                p.hline(s, b[0], b[2], b[3], 10, 250, 90, a);
            }
            // Frames two rows or columns wide, one wide, and a single pixel.
            const Sint16 frames[][4] = {
                {5, 5, 15, 6}, {40, 30, 41, 44}, {50, 3, 50, 20}, {3, 40, 3, 40}};
            for (const auto &f : frames)
                p.rectangle(s, f[0], f[1], f[2], f[3], 90, 20, 240, a);
        });
}

TEST_F(PortTest, LinesDrawAlike)
{
    // The last byte is the alpha: 170, 255 and 1.
    const Uint32 colours[] = {0x0000FFAA, 0xFF8040FF, 0x12345601};
    for (Uint32 colour : colours)
        drawsalike("colour " + std::to_string(colour), [&](const Primitives &p, SDL_Surface *s) {
            // Created inside the drawing, so both libraries get the same 200 lines. C++ leaves
            // open which argument of a call draws its number first, so the lines may vary between
            // compilers, but both libraries go through the same call.
            Noise noise(colour);
            // Steep and shallow, both directions, many crossing or lying past the edges.
            for (int i = 0; i < 200; i++)
                p.line(s, (Sint16)noise.range(-40, 100), (Sint16)noise.range(-40, 90),
                       (Sint16)noise.range(-40, 100), (Sint16)noise.range(-40, 90), colour);
            p.line(s, 5, 5, 5, 40, colour);    // vertical
            p.line(s, 2, 9, 60, 9, colour);    // horizontal
            p.line(s, 7, 7, 7, 7, colour);     // one point
            p.line(s, 0, 0, 63, 47, colour);   // corner to corner
            p.line(s, 63, 0, 0, 47, colour);
        });
}

TEST_F(PortTest, CirclesAndDiscsDrawAlike)
{
    const Uint32 colours[] = {0x1A73E8C0, 0xFFFFFFFF, 0x1A73E8FF, 0x80808080};
    for (Uint32 colour : colours)
        drawsalike("colour " + std::to_string(colour), [&](const Primitives &p, SDL_Surface *s) {
            // Centre and radius. Besides ordinary rings there are radius 0 and -1, centres on or
            // beyond the edges, one lying wholly to the right, and radius 100, whose ring passes
            // outside the surface while its disc covers all of it.
            const Sint16 rings[][3] = {{32, 24, 0}, {32, 24, 1}, {32, 24, 2}, {20, 20, 5},
                                       {32, 24, 19}, {0, 0, 10}, {63, 47, 30}, {-5, 24, 8},
                                       {32, 24, 100}, {200, 24, 5}, {10, 10, -1}};
            for (const auto &r : rings) {
                p.circle(s, r[0], r[1], r[2], colour);
                // Shifted 7 to the right, so the disc covers part of the ring and blends over it.
                p.disc(s, (Sint16)(r[0] + 7), r[1], r[2], colour);
            }
        });
}

// ---- scaling -----------------------------------------------------------------------

TEST_F(PortTest, ZoomedSurfacesAlike)
{
    // The zoom transition's factors in its own float steps, then shrinking, mirroring and
    // odd sizes.
    std::vector<double> factors;
    // Adding 0.1 as a double and rounding to float at each step gives factors slightly off the
    // decimals, and such small errors can decide which source pixel is picked. The limit 2.05 lies
    // between two steps, so rounding can't drop the factor near 2.0; 0.95 does the same on the way
    // down.
    for (float f = 1.0f; f < 2.05f; f = (float)((double)f + 0.1))
        factors.push_back(f);
    for (float f = 2.0f; f > 0.95f; f = (float)((double)f - 0.1))
        factors.push_back(f);
    // 0.0001 makes 64 pixels come to 0.0064, far below one, so it tests the smallest size a result
    // can have. The negative factors mirror.
    const double more[] = {0.5, 0.33, 3.0, 2.5, -1.0, -1.5, 0.0001, 7.0 / 3.0};
    factors.insert(factors.end(), std::begin(more), std::end(more));
    for (const Format &f : FORMATS) {
        // One source serves all the factors and both libraries, so zooming must leave it
        // unchanged.
        Surface from = own(noisy(f, 5));
        // Makes index 7 the colour key; differ then also compares the key and the flag that the
        // two results carry.
        if (f.bpp == 8)
            SDL_SetColorKey(from.get(), SDL_SRCCOLORKEY, 7);
        for (double factor : factors) {
            if (factor < 0 && f.bpp == 8)
                continue;  // SDL_gfx reads outside an 8-bit source it mirrors and crashes
            SCOPED_TRACE(std::string(f.name) + " by " + std::to_string(factor));
            Surface want = own(zoomSurface(from.get(), factor, factor, SMOOTHING_OFF));
            Surface got = own(port_zoomSurface(from.get(), factor, factor, SMOOTHING_OFF));
            EXPECT_EQ(differ(want.get(), got.get()), "");
        }
        // Everywhere else both factors are equal, so mixing up the axes wouldn't show. Here 64 x
        // 48 scales to about 108 x 28, while swapped factors would give about 38 x 81.
        Surface want = own(zoomSurface(from.get(), 1.7, 0.6, SMOOTHING_OFF));
        Surface got = own(port_zoomSurface(from.get(), 1.7, 0.6, SMOOTHING_OFF));
        EXPECT_EQ(differ(want.get(), got.get()), "") << f.name << " by 1.7 x 0.6";
    }
    EXPECT_EQ(port_zoomSurface(nullptr, 2, 2, SMOOTHING_OFF), nullptr);
}

}  // namespace
