// The map view: clamping, the tile range, exact tile positions, the loading panel, the
// base tiles of the hybrid views, and what lands on screen in which order.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "display/view.h"
#include "frames.h"
#include "geo/coords.h"
#include "geo/kml.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/memory.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

static const uint32_t OLD = 0x0000F8;  // the frame shown before, exact in 5-6-5

struct ViewTest : SurfaceTest {
    void SetUp() override
    {
        dir = std::make_unique<RunDir>();
        SurfaceTest::SetUp();
        memory_clear();
        mapview.x = 1.0f;
        mapview.y = 1.0f;
        mapview.z = 16;
        mapview.s = 4;
        savedzoom = media_zoom;
    }
    void TearDown() override
    {
        memory_clear();
        mapview.x = 1.0f;
        mapview.y = 1.0f;
        mapview.z = 16;
        mapview.s = 4;
        media_zoom = savedzoom;
        kml_list = nullptr;
        SurfaceTest::TearDown();
        dir.reset();
    }
    // Puts a tile into the next free slot of the ring; the ring frees it.
    void put(int c, int r, int zz, int ss, SDL_Surface *tile)
    {
        memory_ring[used] = MemoryEntry{c, r, (int8_t)zz, (int8_t)ss, tile, nullptr, 0};
        used++;
        memory_next = used % MEMORY_SLOTS;
    }
    // A noise tile of its own for every (c, r, view).
    SDL_Surface *tile(int c, int r, int ss)
    {
        return noisy(256, 256, (uint32_t)(c * 7919 + r * 104729 + ss * 31 + 1));
    }
    // The ring filled with the noise tiles of columns c0.. and rows r0.. of view ss.
    void putrange(int c0, int cols, int r0, int rows, int zz, int ss)
    {
        for (int r = r0; r < r0 + rows; r++)
            for (int c = c0; c < c0 + cols; c++)
                put(c, r, zz, ss, tile(c, r, ss));
    }
    std::unique_ptr<RunDir> dir;
    SDL_Surface *savedzoom = nullptr;
    int used = 0;
};

// The centre stays half a screen (0.625 by 0.46875 tiles) inside the world's edges, so
// both ends of every zoom are reachable; a world smaller than the screen is centred.
TEST_F(ViewTest, ClampKeepsTheScreenOnTheWorld)
{
    struct Case {
        int z;
        float x, y;
        int kind;
        float wantx, wanty;
        int wantkind;
    };
    const Case cases[] = {
        {16, 1.5f, 1.0f, KIND_SLIDE_RIGHT, 1.375f, 1.0f, KIND_NONE},  // the world's east end
        {16, 1.0f, 0.25f, KIND_SLIDE_UP, 1.0f, 0.46875f, KIND_NONE},
        {16, 1.375f, 1.53125f, KIND_FADE, 1.375f, 1.53125f, KIND_FADE},  // at the ends: nothing moved
        {16, 0.625f, 0.46875f, KIND_FADE, 0.625f, 0.46875f, KIND_FADE},
        {10, 0.5f, 5.0f, KIND_SLIDE_LEFT, 0.625f, 5.0f, KIND_NONE},
        {10, 127.5f, 5.0f, KIND_SLIDE_RIGHT, 127.375f, 5.0f, KIND_NONE},
        {10, 60.0f, 127.75f, KIND_SLIDE_DOWN, 60.0f, 127.53125f, KIND_NONE},
        {10, 60.0f, -3.0f, KIND_ZOOM_IN, 60.0f, 0.46875f, KIND_NONE},
        {10, NAN, 5.0f, KIND_FADE, 0.625f, 5.0f, KIND_NONE},
        {15, 3.0f, 1.0f, KIND_ZOOM_OUT, 3.0f, 1.0f, KIND_ZOOM_OUT},
        {-4, 2097151.5f, 1.0f, KIND_SLIDE_RIGHT, 2097151.375f, 1.0f, KIND_NONE},
        {18, 3.0f, 3.0f, KIND_FADE, 0.25f, 0.25f, KIND_NONE},  // half a tile: centred
    };
    for (const Case &k : cases) {
        mapview.z = k.z;
        mapview.x = k.x;
        mapview.y = k.y;
        EXPECT_EQ(clampview(k.kind), k.wantkind) << "z " << k.z << " at " << k.x << "," << k.y;
        EXPECT_EQ(mapview.x, k.wantx);
        EXPECT_EQ(mapview.y, k.wanty);
    }
}

TEST_F(ViewTest, TileRangeOfTwoOrThreeRowsAndColumns)
{
    struct Case {
        float x, y;
        int z;
        int c0, cols, r0, rows;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 16, 0, 2, 0, 2},
        {2.0f, 3.0f, 14, 1, 2, 2, 2},
        {1.5f, 1.5f, 15, 0, 3, 0, 3},
        {2.0f, 3.5f, 14, 1, 2, 2, 3},  // row 4 lies wholly off screen and is needed all the same
        {1.3f, 1.0f, 15, 0, 3, 0, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " z " << k.z);
        mapview.x = k.x;
        mapview.y = k.y;
        mapview.z = k.z;
        mapview.s = 4;
        memory_clear();
        used = 0;
        putrange(k.c0, k.cols, k.r0, k.rows, k.z, 4);
        EXPECT_EQ(viewinmemory(), 1);
        // Every tile of the range counts: without any one of them the answer is 0.
        for (int i = 0; i < used; i++) {
            SDL_Surface *kept = memory_ring[i].surface;
            memory_ring[i].surface = nullptr;
            EXPECT_EQ(viewinmemory(), 0) << "without tile " << memory_ring[i].x << "," << memory_ring[i].y;
            memory_ring[i].surface = kept;
        }
        // Tiles of another zoom or view do not count.
        mapview.s = 5;
        EXPECT_EQ(viewinmemory(), 0);
        mapview.s = 4;
        mapview.z = k.z + 1;
        mapview.x = k.x;
        mapview.y = k.y;
        EXPECT_EQ(viewinmemory(), 0);
    }
}

// Every tile at exactly the corner given, later ones over earlier ones.
TEST_F(ViewTest, TilesBlittedAtExactPositions)
{
    struct Case {
        float x, y;
        int z;
        int c0, r0;
        std::vector<int> px, py;  // corners of the columns and of the rows
    };
    const Case cases[] = {
        {1.0f, 1.0f, 16, 0, 0, {-96, 160}, {-136, 120}},
        {2.0f, 3.0f, 14, 1, 2, {-96, 160}, {-136, 120}},
        {1.5f, 1.5f, 15, 0, 0, {-224, 32, 288}, {-264, -8, 248}},
        {1.3f, 1.0f, 15, 0, 0, {-172, 83, 339}, {-136, 120}},  // -172.8 truncates to -172
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " z " << k.z);
        mapview.x = k.x;
        mapview.y = k.y;
        mapview.z = k.z;
        memory_clear();
        used = 0;
        int cols = (int)k.px.size(), rows = (int)k.py.size();
        putrange(k.c0, cols, k.r0, rows, k.z, 4);
        noise(video_next, 99);
        SDL_Surface *old = keep(copyof(video_next));
        SDL_Surface *want = keep(copyof(video_next));
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                blitat(keep(tile(k.c0 + c, k.r0 + r, 4)), want, k.px[c], k.py[r]);
        Frames frames;
        display(KIND_NONE);
        EXPECT_EQ(flips, 1);  // no panel, no transition
        EXPECT_EQ(diff(video_next, want), "");
        EXPECT_EQ(diff(video_screen, want), "");
        EXPECT_EQ(diff(video_prev, old), "");  // the frame shown before
    }
}

TEST_F(ViewTest, ClampedMoveIsDrawnWithoutTransition)
{
    putrange(0, 2, 0, 2, 16, 4);
    mapview.x = 1.5f;
    Frames frames;
    display(KIND_SLIDE_RIGHT);
    EXPECT_EQ(mapview.x, 1.375f);
    EXPECT_EQ(flips, 1);
    EXPECT_EQ(diff(video_screen, video_next), "");
}

// A pan right: prev is the old frame, the slide runs its 26 frames, the final copy
// of next is the 27th flip.
TEST_F(ViewTest, TransitionBetweenTheTwoFrames)
{
    mapview.z = 15;
    putrange(0, 4, 0, 3, 15, 4);
    mapview.x = 1.5f;
    mapview.y = 1.5f;
    display(KIND_NONE);
    SDL_Surface *before = keep(copyof(video_next));
    mapview.x = 2.0f;
    Frames frames;
    display(KIND_SLIDE_RIGHT);
    ASSERT_EQ(flips, 27);
    EXPECT_EQ(diff(video_prev, before), "");
    EXPECT_EQ(diff(frames[0], before), "");  // o = 0 shows the old picture
    EXPECT_EQ(diff(frames[26], video_next), "");
    // Frame 26 shows the map moved by 125 of the 128 pixels.
    EXPECT_EQ(diff(frames[25], before, 0, 0, 195, 240).empty(), false);
    for (int r = 0; r < 240; r += 17)
        for (int c = 0; c < 317; c += 13)
            ASSERT_EQ(pixel(frames[25], c + 3, r), pixel(video_next, c, r)) << c << "," << r;
}

// Expected loading frame: the old frame, the panel and its two centred lines.
static void loadingframe(SDL_Surface *to, const char *name)
{
    drawbox(to, 160, 120, 200, 70, 200);
    int w, h;
    if (media_font && TTF_SizeText(media_font, "LOADING...", &w, &h) == 0)
        drawtext(to, 160 - w / 2, 110 - h / 2, "LOADING...");
    if (media_font && name && TTF_SizeText(media_font, name, &w, &h) == 0)
        drawtext(to, 160 - w / 2, 130 - h / 2, name);
}

TEST_F(ViewTest, LoadingPanelOnlyWhenAViewTileIsMissing)
{
    mapview.z = 15;
    mapview.x = 1.5f;
    mapview.y = 1.5f;
    struct Case {
        int missingc, missingr;  // -1: nothing missing
    };
    // (0, 0) lies wholly off screen and is looked for all the same.
    const Case cases[] = {{-1, -1}, {1, 1}, {0, 0}, {2, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "missing " << k.missingc << "," << k.missingr);
        memory_clear();
        used = 0;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                if (c != k.missingc || r != k.missingr)
                    put(c, r, 15, 4, tile(c, r, 4));
        fill(video_next, OLD);
        fill(video_screen, 0xF80000);  // the last frame with its bar: the panel does not keep it
        Frames frames;
        display(KIND_NONE);
        if (k.missingc < 0) {
            EXPECT_EQ(flips, 1);
            continue;
        }
        ASSERT_EQ(flips, 2);
        SDL_Surface *panel = frames[0];
        SDL_Surface *want = keep(solid(320, 240, OLD));
        loadingframe(want, viewname(4));
        EXPECT_EQ(diff(panel, want), "");
        // The panel's own corners: black at alpha 200 inside a white frame.
        for (int c : {60, 260})
            for (int r : {85, 155}) {
                EXPECT_NEAR(channel(pixel(panel, c, r), 2), channel(shown(OLD), 2) * 55 / 255, 9);
                EXPECT_EQ(channel(pixel(panel, c, r), 0), 0);
            }
        for (int c : {59, 261})
            for (int r : {84, 156})
                EXPECT_EQ(pixel(panel, c, r), shown(0xFFFFFF));
        EXPECT_EQ(pixel(panel, 58, 84), shown(OLD));
        EXPECT_EQ(pixel(panel, 262, 157), shown(OLD));
        // "LOADING..." is there: the panel differs from an empty one around row 110.
        SDL_Surface *empty = keep(solid(320, 240, OLD));
        drawbox(empty, 160, 120, 200, 70, 200);
        EXPECT_NE(diff(panel, empty, 60, 100, 201, 20), "");
        EXPECT_EQ(diff(frames[1], video_next), "");
    }
}

TEST_F(ViewTest, LoadingPanelWithoutFontHasNoText)
{
    TTF_Font *saved = media_font;
    media_font = nullptr;
    putrange(0, 1, 0, 2, 16, 4);  // column 1 missing
    fill(video_next, OLD);
    Frames frames;
    display(KIND_NONE);
    media_font = saved;
    ASSERT_EQ(flips, 2);
    SDL_Surface *want = keep(solid(320, 240, OLD));
    drawbox(want, 160, 120, 200, 70, 200);
    EXPECT_EQ(diff(frames[0], want), "");
}

// A tile transparent on its left half and red on its right, in the screen's format
// with per-pixel alpha, as the ring keeps tiles with transparent parts.
static SDL_Surface *halftransparent()
{
    SDL_Surface *rgba = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, 256, 256, 32,
                                             0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    SDL_Rect left = {0, 0, 128, 256}, right = {128, 0, 128, 256};
    SDL_FillRect(rgba, &left, SDL_MapRGBA(rgba->format, 0, 255, 255, 0));
    SDL_FillRect(rgba, &right, SDL_MapRGBA(rgba->format, 255, 0, 0, 255));
    SDL_Surface *out = SDL_DisplayFormatAlpha(rgba);
    SDL_FreeSurface(rgba);
    return out;
}

TEST_F(ViewTest, BaseTileUnderViewsTwoAndTen)
{
    struct Case {
        int view, base;  // base -1: the view gets no base tile
    };
    const Case cases[] = {{2, 1}, {10, 9}, {1, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "view " << k.view);
        memory_clear();
        used = 0;
        mapview.s = k.view;
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++) {
                put(c, r, 16, k.view, halftransparent());
                if (k.base >= 0)
                    put(c, r, 16, k.base, solid(256, 256, 0x00FC00));
                else  // neighbours at hand, to be left alone
                    for (int other : {0, 2, 9})
                        put(c, r, 16, other, solid(256, 256, 0x00FC00));
            }
        fill(video_next, OLD);
        Frames frames;
        display(KIND_NONE);
        EXPECT_EQ(flips, 1);
        uint32_t under = k.base >= 0 ? shown(0x00FC00) : shown(OLD);
        const int px[2] = {-96, 160}, py[2] = {-136, 120};
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++) {
                int ly = py[r] < 0 ? 200 : 20;
                EXPECT_EQ(pixel(video_screen, px[c] + 100, py[r] + ly), under) << "tile " << c << "," << r;
                EXPECT_EQ(pixel(video_screen, px[c] + 140, py[r] + ly), shown(0xFF0000));
            }
    }
}

// The pre-check looks at the view's own tiles only.
TEST_F(ViewTest, LoadingPanelIgnoresBaseTiles)
{
    mapview.s = 2;
    putrange(0, 2, 0, 2, 16, 2);  // no view-1 tiles: fetched, but no panel
    Frames frames;
    display(KIND_NONE);
    EXPECT_EQ(flips, 1);

    memory_clear();
    used = 0;
    putrange(0, 2, 0, 2, 16, 1);
    putrange(0, 2, 0, 1, 16, 2);  // view-2 row 1 missing: panel
    Frames again;
    display(KIND_NONE);
    EXPECT_EQ(flips, 2);
}

// Bar first, overlays over it, then a single flip; prev and next never get either.
TEST_F(ViewTest, InfoThenOverlaysThenOneFlip)
{
    putrange(0, 2, 0, 2, 16, 4);
    SDL_Surface *zoomimage = keep(solid(30, 20, 0xF800F8));
    media_zoom = zoomimage;
    // A red marker of 20 x 20 centred on (160, 8): y = 0.5625 at zoom 16, longitude 0.
    SDL_Surface *red = keep(solid(20, 20, 0xF80000));
    static float latlon[KML_POINT_FLOATS];
    latlon[0] = (float)(atan(sinh(M_PI * (1.0 - 0.5625))) * 180.0 / M_PI);
    latlon[1] = 0.0f;
    latlon2xy(latlon[0], latlon[1], &latlon[2], &latlon[3], GPX_ZOOM);
    static placemark node;
    node = placemark{nullptr, nullptr, red, KML_POINT, latlon, nullptr, 0, 0, 0};
    kml_list = &node;  // TearDown empties the list again

    struct Case {
        int info, kml;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "info " << k.info << " kml " << k.kml);
        config.info = k.info;
        config.kml = k.kml;
        Frames frames;
        display(KIND_NONE);
        ASSERT_EQ(flips, 1);
        SDL_Surface *want = keep(copyof(video_next));
        EXPECT_EQ(pixel(video_screen, 160, 8) == shown(0xF80000), k.kml == 1);
        EXPECT_EQ(pixel(video_screen, 160, 16) == shown(0xF80000), k.kml == 1);  // over the rule
        EXPECT_EQ(pixel(video_screen, 100, 16) == shown(0xFFFFFF), k.info == 1);
        EXPECT_EQ(pixel(video_screen, 45, 55) == shown(0xF800F8), k.info == 1);
        if (!k.info && !k.kml)
            EXPECT_EQ(diff(video_screen, want), "");
        else
            EXPECT_EQ(diff(video_screen, want, 60, 130, 260, 80), "");  // the map below untouched
        // next stays the bare map for the next frame's transition.
        EXPECT_EQ(diff(video_next, frames[0], 60, 130, 260, 80), "");
        EXPECT_NE(pixel(video_next, 160, 8), shown(0xF80000));
    }
}

// The attribution of views.txt: drawn in a small panel at the bottom right over the
// finished frame, on one line (a long one cut down to its names, or its first words); a
// view without one draws exactly the bare frame.
TEST_F(ViewTest, AttributionOnlyInTheBottomRightCorner)
{
    putrange(0, 2, 0, 2, 16, 4);
    putrange(0, 2, 0, 2, 16, 5);
    std::string longtext = "Map data: © OpenStreetMap contributors, SRTM | Map style: © OpenTopoMap (CC-BY-SA)";
    std::string words;
    for (int i = 0; i < 30; i++)
        words += "word" + std::to_string(i) + " ";
    writefile("views.txt", "4 attribution © OpenStreetMap contributors\n5 attribution " + longtext +
                               "\n7 attribution " + words + "\n");
    viewopts_load("views.txt");
    putrange(0, 2, 0, 2, 16, 7);
    struct Case {
        int view;
        int lines;  // text lines the attribution takes, 0: none
    } cases[] = {{4, 1}, {5, 1}, {4, 1}, {7, 1}, {6, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.view);
        mapview.s = k.view;
        if (k.view == 6)
            putrange(0, 2, 0, 2, 16, 6);
        Frames frames;
        display(KIND_NONE);
        ASSERT_EQ(flips, 1);
        if (k.lines == 0) {
            EXPECT_EQ(diff(video_screen, video_next), "");
            continue;
        }
        // The box of changed pixels: flush with the bottom right corner, a line of small
        // text high per line, narrower than the screen.
        int left = SCREEN_W, top = SCREEN_H, white = 0;
        for (int py = 0; py < SCREEN_H; py++)
            for (int px = 0; px < SCREEN_W; px++)
                if (pixel(video_screen, px, py) != pixel(video_next, px, py)) {
                    left = std::min(left, px);
                    top = std::min(top, py);
                    white += as565(pixel(video_screen, px, py)) == 0xF8FCF8;
                }
        EXPECT_GT(white, 20);
        int height = SCREEN_H - top;
        EXPECT_GE(height, k.lines * 9);
        EXPECT_LE(height, k.lines * 13 + 6);
        EXPECT_GT(left, k.view == 4 ? 120 : 0);
        // Nothing changes outside the box; inside it, the panel and the text.
        EXPECT_EQ(diff(video_screen, video_next, 0, 0, SCREEN_W, top), "");
        EXPECT_EQ(diff(video_screen, video_next, 0, top, left, height), "");
        EXPECT_NE(diff(video_screen, video_next, left, top, SCREEN_W - left, height), "");
        // next stays the bare map for the next frame's transition.
        EXPECT_EQ(diff(video_next, frames[0], 0, 0, SCREEN_W, top), "");
    }
    viewopts_load("no views.txt");
}
