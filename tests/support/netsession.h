// The scripted session whose connections the connection tests and the benchmark count:
// 30 map frames of pans, a zoom and view changes (frames 10 to 14 one tile at a time),
// a preload of one level, an address search and a route. Header only, so that the
// benchmark, which links no test support, runs the very same session.
#pragma once
#include "core/mapview.h"
#include "display/transition.h"
#include "display/view.h"
#include "tiles/fetch.h"
#include "ui/menu.h"
#include "ui/preload.h"
#include "ui/search.h"

// Left Alt on each frame of the session's preload: it would go on past the question of a
// preload larger than the disk cache, and takes away the panel that tells the tiles a
// server without them (a bare HTTP/2 server) failed; the walk drops it.
inline void netsession_answer()
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_LALT;
    SDL_PushEvent(&e);
}

// Runs the session from the urls.txt and services.txt already read; after(i) is called
// after frame i is shown.
template <typename After> void netsession(After after)
{
    mapview.x = 20.5f, mapview.y = 30.5f, mapview.z = 10, mapview.s = 4;
    for (int i = 0; i < 30; i++) {
        prefetch_on = i < 10 || i >= 15;
        if (i == 8)
            mapview.z = 9, mapview.x = 10.25f, mapview.y = 15.25f;
        if (i == 12)
            mapview.s = 0;  // server digits
        if (i == 20)
            mapview.s = 2;  // view 1 under view 2
        if (i == 18) {
            prefetch_on = 1;
            cache_levels = 1;
            void (*hook)() = flip_hook;
            flip_hook = netsession_answer;
            preload();
            flip_hook = hook;
        }
        if (i == 24)
            geocode();
        if (i == 26)
            directions();
        mapview.x += 0.5f;
        display(KIND_NONE);
        after(i);
    }
}
