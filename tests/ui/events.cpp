// Events the screens' tests push, and the drain after them.
#include "ui/events.h"

void pushkey(int sym, Uint8 type)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = (SDLKey)sym;
    SDL_PushEvent(&e);
}

void pushbutton(int n, Uint8 type)
{
    SDL_Event e{};
    e.type = type;
    e.jbutton.type = type;
    e.jbutton.button = (Uint8)n;
    SDL_PushEvent(&e);
}

int drain()
{
    SDL_Event e;
    int n = 0;
    while (SDL_PollEvent(&e))
        n++;
    return n;
}
