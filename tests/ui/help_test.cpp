// The help screen: its pages come from the screens' own key tables, Left and Right turn
// them, any other key leaves, and a quit request leaves and is kept for the caller; the
// last page gives the view's whole attribution.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>
#include <vector>

#include "core/screen.h"
#include "display/transition.h"
#include "support/support.h"
#include "ui/events.h"
#include "tiles/viewopts.h"
#include "ui/help.h"
#include "ui/measure.h"
#include "ui/menu.h"
#include "ui/textinput.h"
#include "ui/trail.h"

namespace {

const KeyHelp MAP[] = {{KEY_DPAD, "pan"}, {SDLK_RETURN, "the menu"}};

struct HelpTest : ::testing::Test {
    void SetUp() override
    {
        video_start();
        drain();
        int n = 0;
        const KeyHelp *menu = menu_keys(&n);
        help_tables(MAP, 2, menu, n);
    }
    void TearDown() override { drain(); }
};

}  // namespace

TEST_F(HelpTest, PagesTurnAndAnyOtherKeyLeaves)
{
    struct Case {
        std::vector<int> keys;  // pressed after the first page, the last one leaves
        int frames;
    } cases[] = {
        {{SDLK_RETURN}, 1},
        {{SDLK_RIGHT, SDLK_RIGHT, SDLK_LEFT, SDLK_ESCAPE}, 4},
        {{SDLK_LEFT, SDLK_LALT}, 2},
    };
    for (const Case &k : cases) {
        for (int key : k.keys)
            pushkey(key);
        int before = flips;
        help();
        EXPECT_EQ(flips - before, k.frames);
        EXPECT_EQ(drain(), 0);  // the key that left was taken
    }
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    help();
    SDL_Event e;
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    EXPECT_EQ(e.type, SDL_QUIT);
}

// The menu, the trail screen and the measure list every key they act on, and the entries' pages are the lines the
// entries themselves show.
TEST_F(HelpTest, TablesNameEveryKeyAsAButton)
{
    const KeyHelp *(*const tables[])(int *) = {menu_keys, trail_keys, measure_keys};
    for (auto table : tables) {
        int n = 0;
        const KeyHelp *keys = table(&n);
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; i++) {
            if (keys[i].sym != KEY_DPAD) {
                EXPECT_NE(keybutton(keys[i].sym), nullptr) << keys[i].what;
            }
            EXPECT_TRUE(keys[i].what && keys[i].what[0]);
        }
    }
    EntryLines arcade = textinput_keys(0), danzeff = textinput_keys(1);
    EXPECT_STREQ(arcade.line[1], "Start (Return): done   Select (Esc): cancel");
    EXPECT_STREQ(danzeff.line[danzeff.n - 2], "Start (Return): done");
    EXPECT_STREQ(danzeff.line[danzeff.n - 1], "Select (Esc): cancel");
}

// The last page gives the view's whole attribution, which the map cuts to one line: its
// name first, then whole words a line no wider than the screen, the copyright sign kept
// and what Latin-1 has not shown as "?"; a view without one says so.
TEST_F(HelpTest, SourcesPageHoldsTheWholeAttribution)
{
    RunDir dir(false);
    writefile("views.txt",
              "4 name Topo\n"
              "4 attribution \xc2\xa9 OpenStreetMap contributors, SRTM | Map style: \xc2\xa9 OpenTopoMap "
              "(CC-BY-SA) | Kartendaten \xe2\x80\x93 M\xc3\xbcnchen "
              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
    viewopts_load("views.txt");
    char lines[15][HELP_LINE];
    int n = help_sources(4, lines, 15);
    ASSERT_GE(n, 4);
    EXPECT_STREQ(lines[0], "Topo");
    std::string joined;
    for (int i = 1; i < n; i++) {
        SCOPED_TRACE(lines[i]);
        int w = 0, h = 0;
        ASSERT_EQ(TTF_SizeText(media_font, lines[i], &w, &h), 0);
        EXPECT_LE(w, 320 - 16);
        EXPECT_NE(lines[i][0], ' ');
        joined += (i > 1 ? " " : "") + std::string(lines[i]);
    }
    EXPECT_EQ(joined.find("\xa9 OpenStreetMap contributors, SRTM | Map style: \xa9 OpenTopoMap (CC-BY-SA) | "
                          "Kartendaten ? M\xfcnchen AAAA"), 0u)
        << joined;
    EXPECT_EQ(help_sources(4, lines, 2), 2);  // no more lines than asked for

    viewopts_load("no views.txt");
    ASSERT_EQ(help_sources(4, lines, 15), 2);
    EXPECT_STREQ(lines[1], "This view names no sources.");
}
