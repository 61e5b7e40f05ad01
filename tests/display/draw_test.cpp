// The framed panel and the text line: exact geometry of both, the alpha of the panel,
// and text placed where asked or not at all without a font.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include "core/screen.h"
#include "display/draw.h"
#include "frames.h"
#include "support/support.h"

static const uint32_t GROUND = 0x00FC00;  // background, exact in 5-6-5

struct BoxCase {
    int cx, cy, w, h, alpha;
    int px1, py1, px2, py2;  // panel corners, inclusive
    int fx1, fy1, fx2, fy2;  // frame corners, inclusive
};

// Expected colour inside the panel for an alpha (low 8 bits): opaque black, the ground
// untouched, or the ground darkened.
static bool panelpixel(uint32_t got, int alpha)
{
    int a = alpha & 255;
    if (a == 255)
        return got == 0;
    if (a == 0)
        return got == shown(GROUND);
    for (int n = 0; n < 3; n++) {
        int want = channel(shown(GROUND), n) * (255 - a) / 255;
        if (abs(channel(got, n) - want) > 9)
            return false;
    }
    return true;
}

TEST(DrawBox, PanelInsideOnePixelFrame)
{
    video_start();
    const BoxCase cases[] = {
        // cx  cy   w    h  alpha  panel            frame
        {160, 120, 200, 70, 200, 60, 85, 260, 155, 59, 84, 261, 156},
        {160, 28, 314, 54, 200, 3, 1, 317, 55, 2, 0, 318, 56},
        {160, 120, 200, 70, 255, 60, 85, 260, 155, 59, 84, 261, 156},
        {160, 120, 200, 70, 0, 60, 85, 260, 155, 59, 84, 261, 156},
        {100, 100, 5, 3, 255, 98, 99, 102, 101, 97, 98, 103, 102},  // odd sizes: exactly w x h
        {100, 100, 5, 3, 511, 98, 99, 102, 101, 97, 98, 103, 102},  // only the low 8 bits
        {100, 100, 5, 3, 256, 98, 99, 102, 101, 97, 98, 103, 102},
    };
    for (const BoxCase &k : cases) {
        SCOPED_TRACE(testing::Message() << "box at " << k.cx << "," << k.cy << " " << k.w << "x"
                                        << k.h << " alpha " << k.alpha);
        SDL_Surface *surface = solid(320, 240, GROUND);
        drawbox(surface, k.cx, k.cy, k.w, k.h, k.alpha);
        int bad = 0;
        for (int r = 0; r < 240; r++) {
            for (int c = 0; c < 320; c++) {
                uint32_t got = pixel(surface, c, r);
                bool inpanel = c >= k.px1 && c <= k.px2 && r >= k.py1 && r <= k.py2;
                bool inframe = c >= k.fx1 && c <= k.fx2 && r >= k.fy1 && r <= k.fy2;
                bool ok = inpanel ? panelpixel(got, k.alpha)
                                  : inframe ? got == shown(0xFFFFFF) : got == shown(GROUND);
                if (!ok && bad++ == 0)
                    ADD_FAILURE() << "pixel (" << c << ", " << r << ") is " << std::hex << got;
            }
        }
        EXPECT_EQ(bad, 0);
        SDL_FreeSurface(surface);
    }
}

TEST(DrawBox, ClippedAtTheSurfaceEdges)
{
    video_start();
    SDL_Surface *surface = solid(320, 240, GROUND);
    drawbox(surface, 0, 0, 40, 40, 255);  // panel -20..20, frame -21..21
    EXPECT_EQ(pixel(surface, 0, 0), 0u);
    EXPECT_EQ(pixel(surface, 20, 20), 0u);
    EXPECT_EQ(pixel(surface, 21, 5), shown(0xFFFFFF));
    EXPECT_EQ(pixel(surface, 5, 21), shown(0xFFFFFF));
    EXPECT_EQ(pixel(surface, 22, 22), shown(GROUND));
    SDL_FreeSurface(surface);
}

TEST(DrawText, RenderedImageTopLeftAtThePoint)
{
    video_start();
    ASSERT_NE(media_font, nullptr);
    const char *text = "Lat: 66.513260 | Zoom:   5%";
    SDL_Surface *got = solid(320, 240, 0x0000F8);
    SDL_Surface *want = solid(320, 240, 0x0000F8);
    drawtext(got, 5, 0, text);

    SDL_Color white = {255, 255, 255, 0};
    SDL_Surface *image = TTF_RenderText_Blended(media_font, text, white);
    ASSERT_NE(image, nullptr);
    blitat(image, want, 5, 0);
    EXPECT_EQ(diff(got, want), "");

    // The text really is there, and nothing lies left of column 5.
    SDL_Surface *plain = solid(320, 240, 0x0000F8);
    EXPECT_NE(diff(got, plain), "");
    EXPECT_EQ(diff(got, plain, 0, 0, 5, 240), "");

    // Elsewhere the same image lands at the new corner, clipped at the edge.
    fill(got, 0x0000F8);
    fill(want, 0x0000F8);
    drawtext(got, 300, 230, text);
    blitat(image, want, 300, 230);
    EXPECT_EQ(diff(got, want), "");
    for (SDL_Surface *f : {got, want, image, plain})
        SDL_FreeSurface(f);
}

TEST(DrawText, NothingWithoutFontOrText)
{
    video_start();
    SDL_Surface *got = solid(320, 240, 0x0000F8);
    SDL_Surface *plain = solid(320, 240, 0x0000F8);
    TTF_Font *saved = media_font;
    media_font = nullptr;
    drawtext(got, 5, 0, "LOADING...");
    media_font = saved;
    EXPECT_EQ(diff(got, plain), "");
    drawtext(got, 5, 0, "");
    EXPECT_EQ(diff(got, plain), "");
    SDL_FreeSurface(got);
    SDL_FreeSurface(plain);
}
