// The information bar: its text at known positions, and the zoom image, the rule, the
// bar and the text drawn where and in the order they belong.
#include <SDL/SDL_gfxPrimitives.h>
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/info.h"
#include "frames.h"
#include "support/support.h"

static const uint32_t MAP = 0x0000F8;  // colour under the bar, exact in 5-6-5

struct InfoTest : SurfaceTest {
    void SetUp() override
    {
        SurfaceTest::SetUp();
        savedzoom = media_zoom;
        savedfont = media_font;
    }
    void TearDown() override
    {
        media_zoom = savedzoom;
        media_font = savedfont;
        mapview.x = 1.0f;
        mapview.y = 1.0f;
        mapview.z = 16;
        SurfaceTest::TearDown();
    }
    // A 30 x 20 zoom image with a distinct corner, so its position shows.
    SDL_Surface *testzoom()
    {
        SDL_Surface *image = keep(solid(30, 20, 0xF800F8));
        SDL_Rect corner = {0, 0, 3, 3};
        SDL_FillRect(image, &corner, SDL_MapRGB(image->format, 255, 255, 0));
        return image;
    }
    SDL_Surface *savedzoom = nullptr;
    TTF_Font *savedfont = nullptr;
};

TEST_F(InfoTest, TextAtKnownPositions)
{
    struct Case {
        float x, y;
        int z;
        const char *text;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 16, "Lat:  -0.000005 | Lon:   0.000000 | Zoom: 1"},
        {1.0f, 1.0f, 15, "Lat:  66.513260 | Lon: -90.000000 | Zoom: 2"},
        // A longitude of -100 or less widens its field by one column.
        {1.0f, 1.0f, -4, "Lat:  85.051117 | Lon: -179.999832 | Zoom: 21"},
    };
    for (const Case &k : cases) {
        mapview.x = k.x;
        mapview.y = k.y;
        mapview.z = k.z;
        char buf[INFO_TEXT_SIZE];
        infotext(buf, sizeof buf);
        EXPECT_STREQ(buf, k.text) << "z " << k.z;
    }
    char tiny[10];
    infotext(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Lat:  85.");
}

TEST_F(InfoTest, ZoomImageRuleBarAndText)
{
    media_zoom = testzoom();
    fill(video_screen, MAP);
    drawinfo();

    // The rule: all of row 16 opaque white.
    for (int c = 0; c < 320; c++)
        ASSERT_EQ(pixel(video_screen, c, 16), shown(0xFFFFFF)) << "column " << c;

    // The bar: rows 0-15 darkened to about 55/255 where no text lies.
    for (int r = 0; r < 16; r++)
        for (int c : {0, 1, 2, 3, 4, 319}) {
            uint32_t got = pixel(video_screen, c, r);
            EXPECT_EQ(channel(got, 0), 0);
            EXPECT_EQ(channel(got, 1), 0);
            EXPECT_NEAR(channel(got, 2), channel(shown(MAP), 2) * 55 / 255, 9) << c << "," << r;
        }

    // The text over the bar, its corner at (5, 0).
    char line[INFO_TEXT_SIZE];
    infotext(line, sizeof line);
    SDL_Surface *want = keep(solid(320, 240, MAP));
    boxRGBA(want, 0, 0, 320, 15, 0, 0, 0, 200);
    drawtext(want, 5, 0, line);
    EXPECT_EQ(diff(video_screen, want, 0, 0, 320, 16), "");
    SDL_Surface *bare = keep(solid(320, 240, MAP));
    boxRGBA(bare, 0, 0, 320, 15, 0, 0, 0, 200);
    EXPECT_NE(diff(video_screen, bare, 0, 0, 320, 16), "") << "no text was drawn";

    // Below the rule: the zoom image, unscaled, its top-left at (40, 52); lower down the
    // level's mark on the slider (level 1 at its bottom), the centre mark and the scale.
    fill(want, MAP);
    blitat(media_zoom, want, 40, 52);
    EXPECT_EQ(diff(video_screen, want, 0, 17, 320, 93), "");
    EXPECT_EQ(pixel(video_screen, 44, 52 + 22 + 3 * 20), shown(0xFFA000));
    EXPECT_EQ(pixel(video_screen, 163, 120), shown(0xFFFFFF));  // an arm of the centre mark
    EXPECT_EQ(pixel(video_screen, 160, 120), shown(MAP));       // its gap
    EXPECT_EQ(pixel(video_screen, 8, 228), shown(0xFFFFFF));    // the scale bar's left end
    EXPECT_EQ(pixel(video_screen, 40, 52), shown(0xFFFF00));
    EXPECT_EQ(pixel(video_screen, 39, 52), shown(MAP));
    EXPECT_EQ(pixel(video_screen, 69, 71), shown(0xF800F8));
    EXPECT_EQ(pixel(video_screen, 70, 72), shown(MAP));
}

TEST_F(InfoTest, BarAndRuleWithoutFontOrZoomImage)
{
    media_zoom = nullptr;
    media_font = nullptr;
    fill(video_screen, MAP);
    drawinfo();
    SDL_Surface *want = keep(solid(320, 240, MAP));
    boxRGBA(want, 0, 0, 320, 15, 0, 0, 0, 200);
    hlineRGBA(want, 0, 319, 16, 255, 255, 255, 255);
    EXPECT_EQ(diff(video_screen, want, 0, 0, 320, 110), "");  // above the centre mark
}
