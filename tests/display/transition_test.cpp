// The transition effects: frames counted at every flip and compared pixel by pixel with
// the pictures each kind must show.
#include <SDL/SDL_rotozoom.h>
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/screen.h"
#include "display/transition.h"
#include "display/view.h"
#include "frames.h"
#include "support/support.h"

struct TransitionTest : SurfaceTest {
};

// A picture larger than the screen whose windows serve as prev and next.
static void window(SDL_Surface *world, SDL_Surface *to, int px, int py)
{
    SDL_Rect src = {(Sint16)px, (Sint16)py, 320, 240};
    SDL_UpperBlit(world, &src, to, nullptr);
}

// After a pan, next is prev moved by 128 pixels; every frame of the slide then shows the
// map moved by the frame's offset, the last one by 125 pixels.
TEST_F(TransitionTest, SlidesMoveTheMapFiveMorePixelsEachFrame)
{
    struct Case {
        int kind;
        int prevx, prevy, nextx, nexty;  // windows of the world
        int dx, dy;                      // window of frame o: (base + o * d)
        int basex, basey;
    };
    const Case cases[] = {
        // kind             prev      next      per o    at o = 0
        {KIND_SLIDE_LEFT, 128, 0, 0, 0, -1, 0, 128, 0},
        {KIND_SLIDE_RIGHT, 0, 0, 128, 0, 1, 0, 0, 0},
        {KIND_SLIDE_UP, 0, 128, 0, 0, 0, -1, 0, 128},
        {KIND_SLIDE_DOWN, 0, 0, 0, 128, 0, 1, 0, 0},
    };
    SDL_Surface *world = keep(noisy(448, 368, 7));
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind);
        window(world, video_prev, k.prevx, k.prevy);
        window(world, video_next, k.nextx, k.nexty);
        SDL_Surface *want = keep(screensurface(320, 240));
        Frames frames;
        transition(k.kind);
        ASSERT_EQ(frames.size(), 26u);
        EXPECT_EQ(flips, 26);
        for (int i = 0; i < 26; i++) {
            int o = 5 * i;
            window(world, want, k.basex + o * k.dx, k.basey + o * k.dy);
            if (k.kind == KIND_SLIDE_UP && o == 125) {
                // prev from row 125 down and next's 115 rows leave rows 115-124 as the
                // frame before had them; display's final copy covers them.
                EXPECT_EQ(diff(frames[i], frames[i - 1], 0, 115, 320, 10), "");
                SDL_Rect gap = {0, 115, 320, 10};
                SDL_UpperBlit(frames[i], &gap, want, &gap);
            }
            EXPECT_EQ(diff(frames[i], want), "") << "frame " << i + 1 << ", o = " << o;
        }
        // Neither source frame is touched.
        window(world, want, k.prevx, k.prevy);
        EXPECT_EQ(diff(video_prev, want), "");
        window(world, want, k.nextx, k.nexty);
        EXPECT_EQ(diff(video_next, want), "");
    }
}

// With unrelated prev and next, the regions drawn in the first and last frames show:
// before split the screen shows one surface at an offset, from split on the other.
TEST_F(TransitionTest, SlideRegionsOfFirstAndLastFrames)
{
    struct Part {
        int from;  // 0 prev, 1 next
        int shift; // source coordinate = screen coordinate + shift
    };
    struct Case {
        int kind, frame;  // frame 0 (o = 0) or 25 (o = 125)
        bool rows;        // the split runs across rows (vertical slides)
        int split;
        Part before, after;
        int gap = 0;      // lines from split on left as the frame before had them
    };
    const Case cases[] = {
        {KIND_SLIDE_LEFT, 0, false, 192, {1, 128}, {0, 0}},
        {KIND_SLIDE_LEFT, 25, false, 195, {1, 3}, {0, -125}},  // next's columns 3..197
        {KIND_SLIDE_RIGHT, 0, false, 128, {0, 0}, {1, -128}},
        {KIND_SLIDE_RIGHT, 25, false, 3, {0, 125}, {1, -3}},   // prev's columns 125..
        {KIND_SLIDE_UP, 0, true, 112, {1, 128}, {0, 0}},       // next's rows 128..239
        {KIND_SLIDE_UP, 25, true, 115, {1, 3}, {0, -125}, 10},  // rows 115-124 not drawn
        {KIND_SLIDE_DOWN, 0, true, 128, {0, 0}, {1, -128}},
        {KIND_SLIDE_DOWN, 25, true, 3, {0, 125}, {1, -3}},
    };
    noise(video_prev, 1);
    noise(video_next, 2);
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " frame " << k.frame + 1);
        Frames frames;
        transition(k.kind);
        ASSERT_EQ(frames.size(), 26u);
        SDL_Surface *got = frames[k.frame];
        int bad = 0;
        for (int r = 0; r < 240; r++)
            for (int c = 0; c < 320; c++) {
                int along = k.rows ? r : c;
                const Part &p = along < k.split ? k.before : k.after;
                SDL_Surface *src = p.from ? video_next : video_prev;
                uint32_t want = along >= k.split && along < k.split + k.gap
                                    ? pixel(frames[k.frame - 1], c, r)
                                : k.rows ? pixel(src, c, r + p.shift)
                                         : pixel(src, c + p.shift, r);
                if (pixel(got, c, r) != want && bad++ == 0)
                    ADD_FAILURE() << "first difference at (" << c << ", " << r << ")";
            }
        EXPECT_EQ(bad, 0);
    }
}

// Zoom frames: scaled copies centred on (160, 120) at exactly these corners.
TEST_F(TransitionTest, ZoomFramesAtTheTenPositions)
{
    struct Case {
        int kind;
        float first;
        double step;
        int at[10][2];
    };
    const Case cases[] = {
        {KIND_ZOOM_IN, 1.0f, 0.1,
         {{0, 0}, {-16, -12}, {-32, -24}, {-48, -36}, {-64, -48}, {-80, -60}, {-96, -72},
          {-112, -84}, {-128, -96}, {-144, -108}}},
        {KIND_ZOOM_OUT, 2.0f, -0.1,
         {{-160, -120}, {-144, -108}, {-127, -95}, {-111, -83}, {-95, -71}, {-79, -59},
          {-63, -47}, {-47, -35}, {-31, -23}, {-15, -11}}},
    };
    noise(video_prev, 3);
    noise(video_next, 4);
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind);
        SDL_Surface *source = k.kind == KIND_ZOOM_IN ? video_prev : video_next;
        fill(video_screen, 0);
        Frames frames;
        transition(k.kind);
        ASSERT_EQ(frames.size(), 10u);
        float f = k.first;
        for (int i = 0; i < 10; i++) {
            SDL_Surface *scaled = keep(zoomSurface(source, f, f, SMOOTHING_OFF));
            SDL_Surface *want = keep(solid(320, 240, 0));
            blitat(scaled, want, k.at[i][0], k.at[i][1]);
            EXPECT_EQ(diff(frames[i], want), "") << "frame " << i + 1 << ", scale " << f;
            if (i == 2 && k.kind == KIND_ZOOM_OUT) {
                // The fixture tells a one-pixel error apart: (-128, -96) is wrong here.
                SDL_Surface *wrong = keep(solid(320, 240, 0));
                blitat(scaled, wrong, -128, -96);
                EXPECT_NE(diff(frames[i], wrong), "");
            }
            f = (float)((double)f + k.step);
        }
    }
}

// Fade: prev black, next white; frame n shows next at alpha 10 n over a fresh prev.
TEST_F(TransitionTest, FadeAlphaRisesByTenFromZero)
{
    fill(video_prev, 0x000000);
    fill(video_next, 0xFFFFFF);
    fill(video_screen, 0xFF0000);  // whatever was on screen must not show through
    Frames frames;
    transition(KIND_FADE);
    ASSERT_EQ(frames.size(), 26u);
    EXPECT_EQ(diff(frames[0], video_prev), "");  // alpha 0 shows prev
    SDL_Surface *white = keep(copyof(video_next));
    for (int i = 0; i < 26; i++) {
        int a = 10 * i;
        // The blend SDL makes of white at alpha a over black, and roughly a itself.
        SDL_Surface *want = keep(copyof(video_prev));
        SDL_SetAlpha(white, SDL_SRCALPHA, (Uint8)a);
        blitat(white, want, 0, 0);
        EXPECT_EQ(diff(frames[i], want), "") << "frame " << i + 1 << ", alpha " << a;
        for (int n = 0; n < 3; n++)
            EXPECT_NEAR(channel(pixel(frames[i], 200, 50), n), a, 16) << "frame " << i + 1;
    }
    EXPECT_EQ(pixel(video_prev, 5, 5), 0u);
    EXPECT_EQ(pixel(video_next, 5, 5), shown(0xFFFFFF));
}

// Kinds outside 1-7, and every kind with effects off, draw and flip nothing.
TEST_F(TransitionTest, NothingForKindsOutsideOneToSevenOrEffectsOff)
{
    noise(video_prev, 5);
    noise(video_next, 6);
    noise(video_screen, 7);
    SDL_Surface *before = keep(copyof(video_screen));
    for (int kind : {(int)KIND_NONE, 8, -1, 1000}) {
        Frames frames;
        transition(kind);
        EXPECT_EQ(flips, 0) << "kind " << kind;
        EXPECT_EQ(diff(video_screen, before), "") << "kind " << kind;
    }
    config.effect = 0;
    for (int kind = 1; kind <= 7; kind++) {
        Frames frames;
        transition(kind);
        EXPECT_EQ(flips, 0) << "kind " << kind;
        EXPECT_EQ(diff(video_screen, before), "") << "kind " << kind;
    }
}
