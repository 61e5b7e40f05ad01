// The list screens' shared part: the cursor's round trip, the keys on the selected line
// (and on a selection outside the table), the scrolled window, and the wait for a key
// that skips other events, gives up at its time and answers a quit held behind keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/support.h"
#include "ui/events.h"
#include "ui/listscreen.h"

namespace {

void pushquit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// What the lines' actions were called with, in order.
std::vector<std::string> calls;
const char *tenvalue() { return "10"; }
void sideone(int by) { calls.push_back("side " + std::to_string(by)); }
int altone() { calls.push_back("alt"); return LIST_LEAVE; }

const ListLine LINES[] = {
    {"Plain", nullptr, nullptr, nullptr},
    {"Value: ", tenvalue, sideone, altone},
    {"Last", nullptr, nullptr, nullptr},
};
const ListKey KEYS[] = {
    {{SDLK_UP, "up"}, list_up},       {{SDLK_DOWN, "down"}, list_down},
    {{SDLK_LEFT, "left"}, list_left}, {{SDLK_RIGHT, "right"}, list_right},
    {{SDLK_LALT, "run"}, list_run},   {{SDLK_RETURN, "leave"}, list_leave},
};
const int NKEYS = sizeof KEYS / sizeof KEYS[0];

class ListScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { video_start(); }
    void SetUp() override
    {
        calls.clear();
        drain();
    }
    void TearDown() override { drain(); }
    int item = 0;
    ListScreen screen = {LINES, 3, &item};
};

TEST_F(ListScreenTest, MoveGoesRoundAtEitherEnd)
{
    static const struct {
        int at, n, by, to;
    } cases[] = {
        {0, 3, 1, 1}, {2, 3, 1, 0}, {1, 3, -1, 0}, {0, 3, -1, 2},
        {0, 1, 1, 0}, {0, 1, -1, 0},
        {5, 3, 1, 0},   // a selection set from outside comes back to the ends
        {-1, 3, -1, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(list_move(c.at, c.n, c.by), c.to) << c.at << " of " << c.n << " by " << c.by;
}

TEST_F(ListScreenTest, KeysActOnTheSelectedLineOnly)
{
    static const struct {
        int item, key;
        int answer, after;
        const char *called;  // "" for none
    } cases[] = {
        {0, SDLK_DOWN, LIST_REDRAW, 1, ""},
        {0, SDLK_UP, LIST_REDRAW, 2, ""},
        {1, SDLK_LEFT, LIST_REDRAW, 1, "side -1"},
        {1, SDLK_RIGHT, LIST_REDRAW, 1, "side 1"},
        {1, SDLK_LALT, LIST_LEAVE, 1, "alt"},
        {0, SDLK_LEFT, LIST_REDRAW, 0, ""},    // a line without a side action redraws
        {0, SDLK_LALT, LIST_REDRAW, 0, ""},    // nor an alt action
        {2, SDLK_RETURN, LIST_LEAVE, 2, ""},
        {1, SDLK_SPACE, LIST_IGNORED, 1, ""},  // a key the table lacks
        {1, -1, LIST_IGNORED, 1, ""},
        {7, SDLK_LALT, LIST_REDRAW, 7, ""},    // outside the table: no line's actions
        {-3, SDLK_RIGHT, LIST_REDRAW, -3, ""},
        {7, SDLK_DOWN, LIST_REDRAW, 0, ""},
    };
    for (const auto &c : cases) {
        calls.clear();
        item = c.item;
        SCOPED_TRACE(std::to_string(c.item) + " key " + std::to_string(c.key));
        EXPECT_EQ(list_key(screen, KEYS, NKEYS, c.key), c.answer);
        EXPECT_EQ(item, c.after);
        EXPECT_EQ(calls.empty() ? "" : calls[0], c.called);
        EXPECT_LE(calls.size(), 1u);
    }
}

TEST_F(ListScreenTest, LinesAndHelpRowsComeFromTheTables)
{
    char buf[64];
    const char *want[] = {"", "Plain", "Value: 10", "Last", ""};
    for (int i = -1; i <= 3; i++) {
        list_line(screen, i, buf, sizeof buf);
        EXPECT_STREQ(buf, want[i + 1]) << i;
    }
    char tiny[6];
    list_line(screen, 1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Value");

    KeyHelp rows[NKEYS];
    list_keyhelp(KEYS, NKEYS, rows);
    for (int i = 0; i < NKEYS; i++) {
        EXPECT_EQ(rows[i].sym, KEYS[i].key.sym);
        EXPECT_STREQ(rows[i].what, KEYS[i].key.what);
    }
}

TEST_F(ListScreenTest, WindowScrollsOnlyPastItsLastRow)
{
    static const struct {
        int at, rows, first;
    } cases[] = {{0, 10, 0}, {9, 10, 0}, {10, 10, 1}, {64, 10, 55}, {0, 1, 0}, {3, 1, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(list_first(c.at, c.rows), c.first) << c.at << " in " << c.rows;
}

TEST_F(ListScreenTest, WaitSkipsOtherEventsAndGivesUpAtItsTime)
{
    pushkey(SDLK_LALT, SDL_KEYUP);
    SDL_Event motion{};
    motion.type = SDL_JOYAXISMOTION;
    SDL_PushEvent(&motion);
    pushbutton(13);
    pushkey(SDLK_DOWN);
    EXPECT_EQ(list_nextkey(0), 13);  // a button comes as its number
    EXPECT_EQ(list_nextkey(0), SDLK_DOWN);
    Uint32 start = SDL_GetTicks();
    EXPECT_EQ(list_nextkey(start + 30), -1);
    EXPECT_GE(SDL_GetTicks() - start, 30u);
    pushkey(SDLK_UP);
    EXPECT_EQ(list_nextkey(SDL_GetTicks()), SDLK_UP);  // a pending key beats the time
}

// A quit request held behind keys ends the program at the first of them, before the
// screen acts on it.
TEST_F(ListScreenTest, QuitBehindKeysEndsTheProgramAtOnce)
{
    RunDir dir;
    EXPECT_EXIT(
        {
            pushkey(SDLK_DOWN);
            pushkey(SDLK_DOWN);
            pushquit();
            int key = list_nextkey(0);
            printf("returned %d\n", key);
            fflush(stdout);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
