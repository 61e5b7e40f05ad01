// The console's button names: every key the program reads has one, no two keys share a
// button, and a label gives both names once.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <set>
#include <string>

#include "core/keynames.h"

TEST(KeyNames, EveryKeyHasItsOwnButton)
{
    const int keys[] = {SDLK_UP,    SDLK_DOWN,  SDLK_LEFT,      SDLK_RIGHT,  SDLK_LCTRL,  SDLK_LALT,
                        SDLK_SPACE, SDLK_LSHIFT, SDLK_TAB, SDLK_BACKSPACE, SDLK_RETURN, SDLK_ESCAPE};
    std::set<std::string> buttons, desktop;
    for (int k : keys) {
        SCOPED_TRACE(k);
        ASSERT_NE(keybutton(k), nullptr);
        ASSERT_NE(keydesktop(k), nullptr);
        EXPECT_TRUE(buttons.insert(keybutton(k)).second);
        EXPECT_TRUE(desktop.insert(keydesktop(k)).second);
    }
    for (const char *b : {"A", "B", "X", "Y", "L", "R", "Start", "Select"})
        EXPECT_EQ(buttons.count(b), 1u) << b;
}

TEST(KeyNames, Labels)
{
    struct Case {
        int sym;
        const char *label;
    } cases[] = {
        {SDLK_LALT, "B (Alt)"},
        {SDLK_RETURN, "Start (Return)"},
        {SDLK_ESCAPE, "Select (Esc)"},
        {SDLK_UP, "Up"},
        {SDLK_a, "?"},
    };
    for (const Case &k : cases) {
        char buf[KEYLABEL_SIZE];
        EXPECT_STREQ(keylabel(k.sym, buf, sizeof buf), k.label);
    }
    EXPECT_EQ(keybutton(SDLK_RALT), nullptr);
    char tiny[4];
    EXPECT_STREQ(keylabel(SDLK_RETURN, tiny, sizeof tiny), "Sta");  // cut, terminated
}
