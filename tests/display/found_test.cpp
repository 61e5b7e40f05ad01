// The found-place mark: drawn centred on its place while the view stays where its first
// frame showed it (also when that frame clamped the view off the place), dropped for good
// by the first frame anywhere else.
#include <gtest/gtest.h>

#include "core/geometry.h"
#include "core/mapview.h"
#include "display/found.h"
#include "frames.h"

struct FoundTest : SurfaceTest {
    void TearDown() override
    {
        mapview = MAPVIEW_START;
        SurfaceTest::TearDown();
    }
    // The map under the mark: one colour, so the mark's pixels show.
    SDL_Surface *drawn()
    {
        SDL_Surface *s = keep(solid(SCREEN_W, SCREEN_H, 0x0000F8));
        found_draw(s);
        return s;
    }
};

TEST_F(FoundTest, MarkedUntilTheViewMoves)
{
    const uint32_t MAP = shown(0x0000F8), BLACK = shown(0), RED = shown(0xFF0000),
                   WHITE = shown(0xFFFFFF);
    struct Move {
        const char *name;
        void (*step)();
    } moves[] = {
        {"pan", [] { mapview_pan(0.01f, 0.0f); }},
        {"zoom", [] { mapview_zoom(1); }},
        {"view", [] { mapview_setview(5); }},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.name);
        mapview_jump(100.5f, 200.25f, 8, 4);
        found_mark(100.5f, 200.25f, 8);
        for (int frame = 0; frame < 2; frame++) {
            SDL_Surface *s = drawn();
            EXPECT_EQ(pixel(s, 160, 120), WHITE);                            // its centre
            EXPECT_EQ(pixel(s, 160 + FOUND_SIZE / 2 - 1, 120), RED);         // the red ring
            EXPECT_EQ(pixel(s, 160 - FOUND_SIZE / 2, 120 - FOUND_SIZE / 2), BLACK);  // its rim
            EXPECT_EQ(pixel(s, 160 + FOUND_SIZE / 2 + 1, 120), MAP);          // nothing past it
            EXPECT_EQ(found_shown(), 1);
        }
        m.step();
        EXPECT_EQ(pixel(drawn(), 160, 120), MAP);
        EXPECT_EQ(found_shown(), 0);
        // Back where it was: the mark stays gone.
        mapview_jump(100.5f, 200.25f, 8, 4);
        EXPECT_EQ(pixel(drawn(), 160, 120), MAP);
    }
}

TEST_F(FoundTest, FirstFrameFixesTheViewAndAnOffScreenPlaceIsNotDrawn)
{
    // The place 40 pixels right of a centre that a frame's clamp put there: the mark sits
    // on the place, not on the centre, and stays while the view does.
    mapview_jump(3.0f, 3.0f, 14, 4);
    found_mark(3.15625f, 3.0f, 14);
    SDL_Surface *s = drawn();
    EXPECT_EQ(pixel(s, 200, 120), shown(0xFFFFFF));
    EXPECT_EQ(pixel(s, 160, 120), shown(0x0000F8));
    EXPECT_EQ(pixel(drawn(), 200, 120), shown(0xFFFFFF));
    // A place far off the screen draws nothing and faults nowhere.
    found_mark(3000.0f, -4000.0f, 14);
    EXPECT_EQ(pixel(drawn(), 160, 120), shown(0x0000F8));
    EXPECT_EQ(found_shown(), 1);
}
