// The picture on a display larger than 320x240: the whole factor chosen for a display,
// and every pixel of the display after a flip, picture and border, against a plain
// reference; at 320x240 the drawn surface is the video surface as before.
#include <gtest/gtest.h>

#include "app/init.h"
#include "core/screen.h"
#include "display/scale.h"
#include "display/transition.h"
#include "support/support.h"

TEST(Scale, LargestWholeFactorThatFits)
{
    struct Case {
        int w, h, k;
    } cases[] = {
        {320, 240, 1},   {0, 0, 1},       {319, 480, 1},  {480, 320, 1}, {639, 480, 1},
        {640, 480, 2},   {800, 480, 2},   {640, 960, 2},  {960, 720, 3}, {1280, 800, 3},
        {1280, 960, 4},  {1920, 1080, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scale_factor(c.w, c.h), c.k) << c.w << "x" << c.h;
}

// A picture no two neighbouring pixels of which are alike, so a block one pixel off or a
// row copied from the wrong place shows.
static void drawpattern(SDL_Surface *s)
{
    SDL_LockSurface(s);
    for (int py = 0; py < s->h; py++) {
        Uint16 *row = (Uint16 *)((Uint8 *)s->pixels + py * s->pitch);
        for (int px = 0; px < s->w; px++)
            row[px] = (Uint16)(px * 37 + py * 1009 + 1) | 0x0821;  // never black
    }
    SDL_UnlockSurface(s);
}

static Uint16 at(SDL_Surface *s, int px, int py)
{
    return ((const Uint16 *)((const Uint8 *)s->pixels + py * s->pitch))[px];
}

TEST(Scale, FlipShowsThePictureCentredAndScaledWithABlackBorder)
{
    video_start();
    struct Case {
        int w, h, k, left, top;
    } cases[] = {
        {640, 480, 2, 0, 0},
        {1280, 800, 3, 160, 40},
        {400, 300, 1, 40, 30},  // larger, but not twice: centred, unscaled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SDL_Surface *drawn = scale_open(c.w, c.h, 16, SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF);
        ASSERT_NE(drawn, nullptr);
        SDL_Surface *video = SDL_GetVideoSurface();
        ASSERT_EQ(video->w, c.w);
        ASSERT_EQ(video->h, c.h);
        ASSERT_EQ(video->format->BitsPerPixel, 16);
        EXPECT_EQ(drawn->w, 320);
        EXPECT_EQ(drawn->h, 240);
        EXPECT_NE(drawn, video);
        drawpattern(drawn);
        video_screen = drawn;
        int before = flips;
        flip();
        EXPECT_EQ(flips, before + 1);
        SDL_LockSurface(video);
        int wrong = 0;
        for (int py = 0; py < c.h; py++) {
            for (int px = 0; px < c.w; px++) {
                int sx = px - c.left, sy = py - c.top;
                bool inside = sx >= 0 && sy >= 0 && sx < 320 * c.k && sy < 240 * c.k;
                Uint16 want = inside ? at(drawn, sx / c.k, sy / c.k) : 0;
                if (at(video, px, py) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << ": " << at(video, px, py)
                                  << ", want " << want;
            }
        }
        SDL_UnlockSurface(video);
        EXPECT_EQ(wrong, 0);
    }
    // Back at 320x240 the drawn surface is the video surface itself, as it always was.
    SDL_Surface *plain = scale_open(320, 240, 16, SDL_HWSURFACE | SDL_ANYFORMAT | SDL_DOUBLEBUF);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain, SDL_GetVideoSurface());
    SDL_FreeSurface(video_prev);
    SDL_FreeSurface(video_next);
    ASSERT_EQ(init_video(), 0);
    EXPECT_EQ(video_screen, SDL_GetVideoSurface());
}
