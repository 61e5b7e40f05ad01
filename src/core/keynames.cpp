// The one table of the console's buttons and the SDL key symbols they send (the
// OpenDingux layout: the face buttons sit as X top, Y left, B bottom, A right, the
// order the on-screen keyboard picks its four characters in). Read-only.
#include "core/keynames.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>

static const struct {
    int sym;
    const char *button;   // printed on the console
    const char *desktop;  // the key of a desktop keyboard
} names[] = {
    // sym           button    desktop
    {SDLK_UP,        "Up",     "Up"},
    {SDLK_DOWN,      "Down",   "Down"},
    {SDLK_LEFT,      "Left",   "Left"},
    {SDLK_RIGHT,     "Right",  "Right"},
    {SDLK_LCTRL,     "A",      "Ctrl"},
    {SDLK_LALT,      "B",      "Alt"},
    {SDLK_SPACE,     "X",      "Space"},
    {SDLK_LSHIFT,    "Y",      "Shift"},
    {SDLK_TAB,       "L",      "Tab"},
    {SDLK_BACKSPACE, "R",      "Backspace"},
    {SDLK_RETURN,    "Start",  "Return"},
    {SDLK_ESCAPE,    "Select", "Esc"},
    {SDLK_PAGEUP,    "L2",     "PgUp"},
    {SDLK_PAGEDOWN,  "R2",     "PgDn"},
};

const char *keybutton(int sym)
{
    for (const auto &n : names)
        if (n.sym == sym)
            return n.button;
    return nullptr;
}

const char *keydesktop(int sym)
{
    for (const auto &n : names)
        if (n.sym == sym)
            return n.desktop;
    return nullptr;
}

const char *keylabel(int sym, char *buf, size_t size)
{
    const char *b = keybutton(sym), *d = keydesktop(sym);
    if (!b)
        snprintf(buf, size, "?");
    else if (strcmp(b, d) == 0)  // the arrows: one name serves both
        snprintf(buf, size, "%s", b);
    else
        snprintf(buf, size, "%s (%s)", b, d);
    return buf;
}

int keypressed(const SDL_Event &event)
{
    if (event.type == SDL_KEYDOWN)
        return event.key.keysym.sym;
    if (event.type == SDL_JOYBUTTONDOWN)
        return event.jbutton.button;
    return -1;
}
