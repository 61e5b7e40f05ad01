// Navigation: the dispatch table, joystick buttons, the stick's dead zone and scale,
// and the quit request, on the real view with every tile failing at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "app/loop.h"
#include "app/state.h"
#include "core/config.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/transition.h"
#include "support/support.h"
#include "tiles/fetch.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/trail.h"

namespace {

struct LoopTest : ::testing::Test {
    RunDir dir;
    void SetUp() override
    {
        video_start();
        config_defaults();
        writefile("urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
        ASSERT_EQ(readurls("urls.txt"), 0);
        fetch_open();
        mapview.x = 1.0f, mapview.y = 1.0f, mapview.z = 16, mapview.s = 4;
    }
    void TearDown() override { config_defaults(); }
};

struct View {
    float x, y;
    int z, s;
};

SDL_Event keydown(int sym)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = (SDLKey)sym;
    return e;
}

SDL_Event button(int n)
{
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = (Uint8)n;
    return e;
}

}  // namespace

TEST_F(LoopTest, DispatchTableMovesTheView)
{
    struct Case {
        const char *what;
        int key;
        int sky;
        View before, after;
        int frames;  // animation frames: 26 slide or fade, 10 zoom, 0 none, -1 no redraw at all
    } cases[] = {
        {"up", SDLK_UP, 0, {2, 2, 15, 4}, {2, 1.5f, 15, 4}, 26},
        {"down", SDLK_DOWN, 0, {2, 2, 15, 4}, {2, 2.5f, 15, 4}, 26},
        {"right", SDLK_RIGHT, 0, {1, 2, 15, 4}, {1.5f, 2, 15, 4}, 26},
        {"left", SDLK_LEFT, 0, {2, 2, 15, 4}, {1.5f, 2, 15, 4}, 26},
        {"right at the world's zoom stops at its east end", SDLK_RIGHT, 0, {1, 1, 16, 4}, {1.375f, 1, 16, 4}, 0},
        {"zoom in", SDLK_BACKSPACE, 0, {1, 1, 16, 4}, {2, 2, 15, 4}, 10},
        {"zoom in at the deepest level", SDLK_BACKSPACE, 0, {3, 3, -4, 4}, {3, 3, -4, 4}, -1},
        {"zoom out", SDLK_TAB, 0, {3, 5, 10, 4}, {1.5f, 2.5f, 11, 4}, 10},
        {"zoom out then clamped", SDLK_TAB, 0, {1.0f, 0.5f, 10, 4}, {0.625f, 0.46875f, 11, 4}, 0},
        {"zoom out at the world", SDLK_TAB, 0, {1, 1, 16, 4}, {1, 1, 16, 4}, -1},
        {"next view", SDLK_LCTRL, 0, {1, 1, 16, 4}, {1, 1, 16, 5}, 26},
        {"next view wraps", SDLK_LCTRL, 0, {1, 1, 16, 12}, {1, 1, 16, 0}, 26},
        {"next sky view wraps", SDLK_LCTRL, 1, {1, 1, 16, 22}, {1, 1, 16, 14}, 26},
        {"next sky view from 12 skips 13", SDLK_LCTRL, 1, {1, 1, 16, 12}, {1, 1, 16, 14}, 26},
        {"next view from the sky set", SDLK_LCTRL, 0, {1, 1, 16, 15}, {1, 1, 16, 0}, 26},
        {"previous view wraps", SDLK_SPACE, 0, {1, 1, 16, 0}, {1, 1, 16, 12}, 26},
        {"previous sky view wraps", SDLK_SPACE, 1, {1, 1, 16, 14}, {1, 1, 16, 22}, 26},
        {"previous view from 14 skips 13", SDLK_SPACE, 0, {1, 1, 16, 14}, {1, 1, 16, 12}, 26},
        {"previous sky view from the normal set", SDLK_SPACE, 1, {1, 1, 16, 5}, {1, 1, 16, 22}, 26},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        config.sky = k.sky;
        mapview.x = k.before.x, mapview.y = k.before.y, mapview.z = k.before.z, mapview.s = k.before.s;
        int before = flips;
        EXPECT_EQ(dispatch(k.key), 1);
        int shown = flips - before;  // the frames, the final flip and maybe the panel's
        if (k.frames < 0)
            EXPECT_EQ(shown, 0);
        else
            EXPECT_TRUE(shown == k.frames + 1 || shown == k.frames + 2) << shown;
        EXPECT_FLOAT_EQ(mapview.x, k.after.x);
        EXPECT_FLOAT_EQ(mapview.y, k.after.y);
        EXPECT_EQ(mapview.z, k.after.z);
        EXPECT_EQ(mapview.s, k.after.s);
    }
}

TEST_F(LoopTest, ZoomInStopsAtTheViewsMaxzoom)
{
    writefile("views.txt", "4 maxzoom 3\n11 maxzoom 19\n");
    viewopts_load("views.txt");
    struct Case {
        const char *what;
        int key;
        View before, after;
    } cases[] = {
        {"down to the view's deepest", SDLK_BACKSPACE, {2, 2, 15, 4}, {4, 4, 14, 4}},
        {"no further", SDLK_BACKSPACE, {4, 4, 14, 4}, {4, 4, 14, 4}},
        {"out again", SDLK_TAB, {4, 4, 14, 4}, {2, 2, 15, 4}},
        {"another view is not held", SDLK_BACKSPACE, {4, 4, 14, 5}, {8, 8, 13, 5}},
        {"standard zoom 19", SDLK_BACKSPACE, {3, 3, -1, 11}, {6, 6, -2, 11}},
        {"not 20", SDLK_BACKSPACE, {6, 6, -2, 11}, {6, 6, -2, 11}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        mapview.x = k.before.x, mapview.y = k.before.y, mapview.z = k.before.z, mapview.s = k.before.s;
        int before = flips;
        EXPECT_EQ(dispatch(k.key), 1);
        EXPECT_EQ(flips == before, k.before.z == k.after.z);  // a refused zoom draws nothing
        EXPECT_FLOAT_EQ(mapview.x, k.after.x);
        EXPECT_FLOAT_EQ(mapview.y, k.after.y);
        EXPECT_EQ(mapview.z, k.after.z);
        EXPECT_EQ(mapview.s, k.after.s);
    }
    viewopts_load("no views.txt");
}

TEST_F(LoopTest, LeftShiftTogglesTheInformationBar)
{
    EXPECT_EQ(config.info, 0);
    int before = flips;
    dispatch(SDLK_LSHIFT);
    EXPECT_EQ(config.info, 1);
    EXPECT_LE(flips - before, 2);  // redrawn without animation
    EXPECT_GE(flips - before, 1);
    dispatch(SDLK_LSHIFT);
    EXPECT_EQ(config.info, 0);
    config.info = 7;  // any non-zero value counts as on
    dispatch(SDLK_LSHIFT);
    EXPECT_EQ(config.info, 0);
}

// Select (Escape) opens the trail screen, where Down picks the next line and Return
// leaves; L2 (Page Up) opens the help screen, which any key but Left/Right leaves, so the
// trail screen's selection stays. Each screen takes its keys and the map is drawn anew.
TEST_F(LoopTest, SelectOpensTheTrailScreenAndL2TheHelp)
{
    struct Case {
        int key;       // pressed on the map
        int item;      // the trail screen's selection after it
    } cases[] = {
        {SDLK_ESCAPE, 1},
        {SDLK_PAGEUP, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        trail_item = 0;
        SDL_Event down = keydown(SDLK_DOWN), back = keydown(SDLK_RETURN);
        SDL_PushEvent(&down);
        SDL_PushEvent(&back);
        EXPECT_EQ(dispatch(k.key), 1);
        EXPECT_EQ(trail_item, k.item);
        SDL_Event left;
        int queued = 0;
        while (SDL_PollEvent(&left))
            queued++;
        EXPECT_EQ(queued, k.key == SDLK_PAGEUP ? 1 : 0);  // the help left at Down
    }
    trail_item = 0;
}

TEST_F(LoopTest, OnlySomeJoystickButtonsActAsKeys)
{
    mapview.x = 2, mapview.y = 2, mapview.z = 15, mapview.s = 4;
    for (int b = 0; b <= 7; b++)
        handle(button(b));
    handle(keydown('a'));
    EXPECT_FLOAT_EQ(mapview.x, 2);
    EXPECT_EQ(mapview.z, 15);
    EXPECT_EQ(mapview.s, 4);
    EXPECT_EQ(dispatch('a'), 0);

    handle(button(8));  // as Backspace: zoom in
    EXPECT_EQ(mapview.z, 14);
    EXPECT_FLOAT_EQ(mapview.x, 4);
    handle(button(9));  // as Tab: zoom out
    EXPECT_EQ(mapview.z, 15);
    EXPECT_FLOAT_EQ(mapview.x, 2);
    handle(button(32));  // as Space: previous view
    EXPECT_EQ(mapview.s, 3);

    // Key releases and other events are ignored.
    SDL_Event up = keydown(SDLK_UP);
    up.type = SDL_KEYUP;
    handle(up);
    EXPECT_FLOAT_EQ(mapview.y, 2);
}

TEST_F(LoopTest, StickDeadZoneAndScale)
{
    const double scale = 1.0 / 455360.0;
    struct Case {
        int axis;
        float speed;
    } cases[] = {
        {0, 0},
        {9999, 0},
        {-9999, 0},
        {10000, 0},
        {10001, (float)(1.0 * scale)},
        {-10001, (float)(-1.0 * scale)},
        {32767, (float)(22767.0 * scale)},
        {-32768, (float)(-22768.0 * scale)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.axis);
        EXPECT_EQ(stickspeed(k.axis), k.speed);
    }
    EXPECT_EQ(stickspeed(-32768), -0.05f);

    // No joystick: the stick reads as centred and nothing moves.
    mapview.x = 2.5f, mapview.y = 2.5f, mapview.z = 15;
    idlestep();
    EXPECT_EQ(loop_dx, 0.0f);
    EXPECT_EQ(loop_dy, 0.0f);
    EXPECT_FLOAT_EQ(mapview.x, 2.5f);
}

TEST_F(LoopTest, QuitRequestWritesTheStateFiles)
{
    state_loaded = 1;
    config.info = 1;
    SDL_Event e{};
    e.type = SDL_QUIT;
    EXPECT_EXIT(handle(e), ::testing::ExitedWithCode(0), "");
    std::string saved = readfile("data/config.dat");
    ASSERT_EQ(saved.size(), 28u);
    EXPECT_EQ(saved[8], 1);  // info
    EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
    state_loaded = 0;
}

TEST_F(LoopTest, QuitRequestIsAnsweredBeforeTheKeysAheadOfIt)
{
    // Keys pressed during a slow frame wait in the queue; a quit request behind them
    // ends the program before any of them draws its frame (a flip ends it with 3).
    state_loaded = 1;
    for (SDLKey k : {SDLK_DOWN, SDLK_DOWN, SDLK_TAB, SDLK_RIGHT}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
    }
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    flip_hook = [] { _exit(3); };
    EXPECT_EXIT(loop(), ::testing::ExitedWithCode(0), "");
    flip_hook = nullptr;
    state_loaded = 0;
    EXPECT_EQ(readfile("data/config.dat").size(), 28u);
    EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
}

TEST_F(LoopTest, AFurtherQuitRequestEndsTheNotSavedPanel)
{
    // data/config.dat cannot be written: the panel says so for up to 5 s, or until a key
    // or, as a firmware sends SIGTERM again, a further quit request.
    ASSERT_EQ(mkdir("data/config.dat", 0755), 0);
    state_loaded = 1;
    flip_hook = [] {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    };
    Uint32 start = SDL_GetTicks();
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(1), "");
    EXPECT_LT(SDL_GetTicks() - start, 4000u);  // the panel's own end is at 5 s
    flip_hook = nullptr;
    state_loaded = 0;
    rmdir("data/config.dat");
    EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
}

// A held key's repeats that piled up while frames were drawn stand for one press: the
// picture stops when the key is let go. Separate presses each count.
TEST_F(LoopTest, HeldKeysDoNotQueueFrames)
{
    config.effect = 0;
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> events;  // (SDL_KEYDOWN or SDL_KEYUP, key)
        float dx;                                 // the view's move, tile units
    } cases[] = {
        {"three presses", {{SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYUP, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_RIGHT},
                           {SDL_KEYUP, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYUP, SDLK_RIGHT}}, 1.5f},
        {"held, four repeats queued", {{SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_RIGHT},
                                       {SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYUP, SDLK_RIGHT}}, 0.5f},
        // Right held, Left pressed meanwhile: Right once, Left once.
        {"held while another key", {{SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_LEFT}, {SDL_KEYUP, SDLK_LEFT},
                                    {SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYUP, SDLK_RIGHT}}, 0.0f},
        {"held, still down", {{SDL_KEYDOWN, SDLK_RIGHT}, {SDL_KEYDOWN, SDLK_RIGHT}}, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mapview.x = 3.0f, mapview.y = 3.0f, mapview.z = 14, mapview.s = 4;
        for (const auto &e : c.events) {
            SDL_Event ev = keydown(e.second);
            ev.type = (Uint8)e.first;
            SDL_PushEvent(&ev);
        }
        SDL_Event peek;
        while (SDL_PeepEvents(&peek, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0)
            loop_step();
        EXPECT_FLOAT_EQ(mapview.x, 3.0f + c.dx);
    }
}
