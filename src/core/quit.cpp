// quit() and fail(): the roof's savers (quit_leave), the screen, SDL, "quit!", the
// status. Owns no state.
#include "core/quit.h"

#include <SDL/SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/screen.h"

// The way out of quit() and fail(): the roof's savers, the media layer, "quit!", status.
[[noreturn]] static void finish(int status)
{
    status = quit_leave(status);
    screen_close();
    SDL_Quit();
    fputs("quit!\n", stdout);
    fflush(stdout);
    exit(status);
}

void quit()
{
    finish(0);
}

int quit_asked(const SDL_Event &event)
{
    return event.type == SDL_QUIT;
}

void quit_on(const SDL_Event &event)
{
    if (quit_asked(event))
        quit();
}

void quit_waiting()
{
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0)
        quit_on(event);
}

void fail(const char *format, ...)
{
    if (format) {
        va_list args;
        va_start(args, format);
        vfprintf(stderr, format, args);
        va_end(args);
        fputc('\n', stderr);
        fflush(stderr);
    }
    finish(1);
}
