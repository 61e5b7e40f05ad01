// The wait that ends every panel: the key it answers, a quit request put back for the
// screen under the panel, and the time it gives up at.
#include <gtest/gtest.h>

#include "support/support.h"
#include "ui/events.h"
#include "ui/notice.h"

namespace {

SDL_Event event(Uint8 type, int value)
{
    SDL_Event e{};
    e.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP)
        e.key.keysym.sym = (SDLKey)value;
    if (type == SDL_JOYBUTTONDOWN || type == SDL_JOYBUTTONUP)
        e.jbutton.button = (Uint8)value;
    return e;
}

TEST(NoticeTest, KeyAnswersTheFirstPressAndPutsAQuitBack)
{
    video_start();
    drain();
    static const struct {
        const char *what;
        SDL_Event events[3];
        int answer;
        bool quitpending;  // a quit request still waits for the screen under the panel
    } cases[] = {
        {"key", {event(SDL_KEYUP, SDLK_LALT), event(SDL_KEYDOWN, SDLK_LALT)}, SDLK_LALT, false},
        {"button", {event(SDL_JOYBUTTONUP, 2), event(SDL_JOYBUTTONDOWN, 13)}, 13, false},
        {"quit", {event(SDL_JOYAXISMOTION, 0), event(SDL_QUIT, 0)}, NOTICE_QUIT, true},
        {"quit behind a key", {event(SDL_KEYDOWN, SDLK_RETURN), event(SDL_QUIT, 0)}, SDLK_RETURN, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const SDL_Event &e : c.events)
            if (e.type != 0) {
                SDL_Event copy = e;
                SDL_PushEvent(&copy);
            }
        EXPECT_EQ(notice_key(0), c.answer);
        SDL_Event left{};
        bool quit = false;
        while (SDL_PollEvent(&left))
            quit = quit || left.type == SDL_QUIT;
        EXPECT_EQ(quit, c.quitpending);
    }
    Uint32 start = SDL_GetTicks();
    EXPECT_EQ(notice_key(start + 30), -1);
    EXPECT_GE(SDL_GetTicks() - start, 30u);
}

}  // namespace
