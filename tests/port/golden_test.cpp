// The pictures, text, primitives and zooms the program asks of SDL_image, SDL_ttf and
// SDL_gfx, checked against digests of what the real libraries give on Debian 12. Built
// with either the real libraries or port/'s stand-ins, so a device build (under
// emulation) proves its stand-ins draw what the desktop draws.
#include <SDL/SDL.h>
#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

std::string source(const std::string &relative)
{
    return std::string(ORVISTA_SOURCE_DIR) + "/" + relative;
}

// FNV-1a over the size, the format and the pixels of each row (not the padding), as
// 16 hex digits; "NULL" for no surface.
std::string digest(SDL_Surface *s)
{
    if (!s)
        return "NULL";
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    const SDL_PixelFormat *f = s->format;
    add((uint32_t)s->w), add((uint32_t)s->h), add(f->BitsPerPixel), add(s->flags);
    add(f->Rmask), add(f->Gmask), add(f->Bmask), add(f->Amask), add(f->colorkey);
    if (f->palette)
        for (int i = 0; i < f->palette->ncolors; i++) {
            const SDL_Color &c = f->palette->colors[i];
            add((uint32_t)(c.r << 16 | c.g << 8 | c.b));
        }
    for (int y = 0; y < s->h; y++) {
        const Uint8 *row = (const Uint8 *)s->pixels + y * s->pitch;
        for (int x = 0; x < s->w * f->BytesPerPixel; x++) {
            h ^= row[x];
            h *= 1099511628211ull;
        }
    }
    char out[17];
    snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
    return out;
}

// The screen's format, 64 x 48, every pixel a different colour.
SDL_Surface *canvas()
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 16, 0xF800, 0x07E0, 0x001F, 0);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            ((Uint16 *)((Uint8 *)s->pixels + y * s->pitch))[x] = (Uint16)(x * 1031 + y * 97);
    return s;
}

struct Case {
    const char *what;
    const char *want;  // digest of the real libraries' result
};

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0);
    }
    static void TearDownTestSuite()
    {
        TTF_Quit();
        SDL_Quit();
    }
};

TEST_F(Golden, PicturesDecodeAsSdlImage)
{
    const Case cases[] = {
        {"tests/data/tiles/osm_5_5_12.png", "188b995f47489b32"},
        {"tests/data/tiles/stamen-labels_4_8_4.png", "21d257cf0b38e168"},
        {"tests/data/tiles/nyc_15_9648_20447.jpg", "b1a7c7a5d4f211ad"},
        {"tests/data/tiles/satellite_2_1_1.jpg", "52d4e330fd230de8"},
        {"data/logo.png", "acf3f9699214f648"},
        {"data/zoom.png", "e90866ec4ef1f21a"},
    };
    for (const Case &c : cases) {
        Surface s(IMG_Load(source(c.what).c_str()), SDL_FreeSurface);
        EXPECT_EQ(digest(s.get()), c.want) << c.what;
    }
}

TEST_F(Golden, TextDrawsAsSdlTtf)
{
    const Case cases[] = {
        {"LOADING...", "04ea1d1889c0fe84"},
        {"Z: 16  x: 32768.50  Mapnik (OpenStreetMap)", "844b1fde34135391"},
        {"jgq_yp AVATAR", "508ab57dac6549c4"},
        {"\xe9t\xe9 M\xfcnchen \xdf", "3c4174d005a989c8"},
    };
    TTF_Font *font = TTF_OpenFont(source("data/font.ttf").c_str(), 11);
    ASSERT_NE(font, nullptr);
    for (const Case &c : cases) {
        Surface s(TTF_RenderText_Blended(font, c.what, SDL_Color{255, 255, 255, 0}),
                  SDL_FreeSurface);
        EXPECT_EQ(digest(s.get()), c.want) << c.what;
    }
    TTF_CloseFont(font);
}

TEST_F(Golden, PrimitivesAndZoomDrawAsSdlGfx)
{
    Surface s(canvas(), SDL_FreeSurface);
    SDL_Surface *d = s.get();
    boxRGBA(d, 0, 0, 320, 15, 0, 0, 0, 200);  // the info bar
    hlineRGBA(d, 0, 63, 16, 255, 255, 255, 255);
    rectangleRGBA(d, 9, 19, 41, 35, 255, 255, 255, 255);  // a framed panel
    boxRGBA(d, 10, 20, 40, 34, 0, 0, 0, 128);
    for (int i = 0; i < 12; i++)  // overlay lines, some leaving the surface
        lineColor(d, (Sint16)(i * 9 - 20), (Sint16)(i * 7 - 5), (Sint16)(70 - i * 5),
                  (Sint16)(50 - i * 3), 0x0000FFAA);
    circleColor(d, 50, 30, 14, 0x1A73E8C0);  // the GPS dot and its error circle
    filledCircleColor(d, 50, 30, 5, 0xFFFFFFFF);
    filledCircleColor(d, 50, 30, 4, 0x1A73E8FF);
    EXPECT_EQ(digest(d), "9d6fd0dbdd2eeed3") << "drawing";
    Surface zoomed(zoomSurface(d, 1.3, 1.3, SMOOTHING_OFF), SDL_FreeSurface);
    EXPECT_EQ(digest(zoomed.get()), "508288cfb775a13c") << "zoom by 1.3";
    Surface halved(zoomSurface(d, 0.5, 0.5, SMOOTHING_OFF), SDL_FreeSurface);
    EXPECT_EQ(digest(halved.get()), "7da3be10e6e99548") << "zoom by 0.5";
}

}  // namespace
