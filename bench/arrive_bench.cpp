// Key-to-picture latency with a tile server that never answers: keys pushed from a
// thread of their own at times the main loop does not know, the real main loop turning
// (app/loop.h), and the time from each key to the flip that first shows its move.
#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/loop.h"
#include "bench.h"
#include "core/config.h"
#include "core/mapview.h"
#include "display/transition.h"
#include "tiles/arrive.h"
#include "tiles/fetch.h"

// ---- constants ---------------------------------------------------------------------
static const int KEYS = 20;            // keys measured
static const Uint32 KEY_GAP_MS = 230;  // between two keys; each key's first flip comes well before
// The keys in turn: pans and zooms, each moving to tiles the server never gives.
static const SDLKey SEQUENCE[] = {SDLK_RIGHT, SDLK_DOWN, SDLK_BACKSPACE, SDLK_LEFT, SDLK_TAB,
                                  SDLK_UP, SDLK_RIGHT, SDLK_BACKSPACE, SDLK_DOWN, SDLK_TAB};

// ---- state shared with the key thread ------------------------------------------------
static double pushed[KEYS];   // monotonic microseconds of each key's push
static volatile int npushed;  // keys pushed, count
static double shown[KEYS];    // monotonic microseconds of the first flip after each key
static int nshown;            // keys whose flip came, count

static double nowus()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static int pushkeys(void *)
{
    for (int i = 0; i < KEYS; i++) {
        SDL_Delay(KEY_GAP_MS + (Uint32)(i * 7 % 23));  // not in step with the loop's waits
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SEQUENCE[i % (sizeof SEQUENCE / sizeof SEQUENCE[0])];
        pushed[i] = nowus();
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        npushed = i + 1;
    }
    return 0;
}

// The first flip after a key not yet shown is its picture.
static void onflip()
{
    if (nshown < npushed)
        shown[nshown++] = nowus();
}

int session_latency(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (netsetup() != 0)
        return 1;
    arrive_on = 1;
    config.effect = 1;  // the slides and zooms as a user has them
    if (writeurls(argv[2], "/stall") != 0)
        return 1;
    mapview = MapView{40.5f, 60.5f, 8, 4};
    flip_hook = onflip;
    SDL_Thread *keys = SDL_CreateThread(pushkeys, nullptr);
    if (!keys)
        return 1;
    Uint32 end = SDL_GetTicks() + KEYS * (KEY_GAP_MS + 30) + 2000;
    while (nshown < KEYS && SDL_GetTicks() < end)
        loop_step();
    SDL_WaitThread(keys, nullptr);
    flip_hook = nullptr;
    std::vector<double> ms;
    for (int i = 0; i < nshown; i++)
        ms.push_back((shown[i] - pushed[i]) / 1000.0);
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return 1;
    // Median and worst (ms), keys, and the downloads still waiting for the server.
    printf("latency\t%.1f\t%.1f\t%d\t%d\n", ms[ms.size() / 2], ms.back(), (int)ms.size(),
           fetch_later_running());
    fetch_cleanup();
    return 0;
}
