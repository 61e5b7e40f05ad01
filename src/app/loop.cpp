// The main event loop and navigation. Keys, joystick buttons and the analog stick move
// the view record (mapview) and end in display() with the matching transition.
#include "app/loop.h"

#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/banner.h"
#include "display/view.h"
#include "geo/follow.h"
#include "geo/gps.h"
#include "geo/track.h"
#include "tiles/arrive.h"
#include "tiles/revalidate.h"
#include "tiles/viewopts.h"
#include "tiles/viewpick.h"
#include "tiles/views.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/search.h"
#include "ui/trail.h"

// ---- navigation state --------------------------------------------------------------
float loop_dx;  // stick speed of the last idle step, tile units per step
float loop_dy;  // stick speed of the last idle step, tile units per step

static const float PAN_STEP = 0.5f;                // tile units per key press
static const int STICK_DEAD = 9999;                // axis units read as centred
static const float STICK_OFFSET = 10000.0f;        // axis units taken off past the dead zone
static const double STICK_SCALE = 1.0 / 455360.0;  // tile units per axis unit and step
static const Uint32 IDLE_MS = 50;                  // rest after an idle step, ms
static const int IDLE_SLICE_MS = 10;               // longest wait between looks for events, ms

// Each action returns 1 when the view changed and must be redrawn. A pan pauses the
// following of the GPS fix.
static int panup() { mapview_pan(0.0f, -PAN_STEP); gps_pause(); return 1; }
static int pandown() { mapview_pan(0.0f, PAN_STEP); gps_pause(); return 1; }
static int panright() { mapview_pan(PAN_STEP, 0.0f); gps_pause(); return 1; }
static int panleft() { mapview_pan(-PAN_STEP, 0.0f); gps_pause(); return 1; }

static int zoomin()
{
    // A view may stop sooner, where its server's tiles end (views.txt).
    if (mapview.z <= view_deepest(mapview.s))
        return 0;
    return mapview_zoom(-1);
}
static int zoomout() { return mapview_zoom(1); }

// Views without a usable template are passed over; the name of the new one is shown.
static int stepview(int by)
{
    mapview_setview(view_next(mapview.s, by, config.sky));
    banner_view(mapview.s);
    return 1;
}
static int nextview() { return stepview(1); }
static int previousview() { return stepview(-1); }

// The bar off and on again with the scale it had (metric the first time).
static int toggleinfo()
{
    static int32_t shown = 1;  // config.info the bar was last shown with
    if (config.info != 0)
        shown = config.info;
    config.info = config.info == 0 ? shown : 0;
    return 1;
}

// The address search and the menu run screens of their own; the map is drawn anew
// whatever they did.
static int search()
{
    geocode();
    return 1;
}

static int openmenu()
{
    menu();
    return 1;
}

static int showhelp();

struct Key {
    int value;        // SDL key symbol, or joystick button number
    int (*action)();  // returns 1 when the view must be redrawn
    int kind;         // transition kind of the redraw
    const char *what; // what it does, as the help screen lists it (NULL: said by another row)
};

static const Key keys[] = {
    // value         action         transition         what
    {SDLK_UP,        panup,         KIND_SLIDE_UP,     "pan (to both ends of the world)"},
    {SDLK_DOWN,      pandown,       KIND_SLIDE_DOWN,   nullptr},
    {SDLK_RIGHT,     panright,      KIND_SLIDE_RIGHT,  nullptr},
    {SDLK_LEFT,      panleft,       KIND_SLIDE_LEFT,   nullptr},
    {SDLK_BACKSPACE, zoomin,        KIND_ZOOM_IN,      "zoom in"},
    {SDLK_TAB,       zoomout,       KIND_ZOOM_OUT,     "zoom out"},
    {SDLK_LCTRL,     nextview,      KIND_FADE,         "next map"},
    {SDLK_SPACE,     previousview,  KIND_FADE,         "previous map"},
    {SDLK_LSHIFT,    toggleinfo,    KIND_NONE,         "information bar, scale"},
    {SDLK_LALT,      search,        KIND_FADE,         "search a place"},
    {SDLK_RETURN,    openmenu,      KIND_FADE,         "the menu"},
    {SDLK_ESCAPE,    trail,         KIND_FADE,         "trail, follow, measure"},
    {SDLK_PAGEDOWN,  centreonfix,   KIND_NONE,         "centre on the GPS position"},
    {SDLK_PAGEUP,    showhelp,      KIND_FADE,         "this help"},
};
enum { KEYS = sizeof keys / sizeof keys[0] };

// Gives the help screen the map's and the menu's own tables (the arrows as one row).
static void givehelp()
{
    static KeyHelp rows[KEYS];
    int n = 0;
    for (const Key &k : keys)
        if (k.what)
            rows[n++] = KeyHelp{k.value == SDLK_UP ? KEY_DPAD : k.value, k.what};
    int nmenu = 0;
    const KeyHelp *menu = menu_keys(&nmenu);
    help_tables(rows, n, menu, nmenu);
}

static int showhelp()
{
    givehelp();
    help();
    return 1;
}

int dispatch(int key)
{
    for (const Key &k : keys) {
        if (k.value != key)
            continue;
        if (k.action())
            display(k.kind);
        return 1;
    }
    return 0;
}

float stickspeed(int axis)
{
    float f = axis;
    float d = 0.0f;
    if (axis < -STICK_DEAD || axis > STICK_DEAD)
        d = f - STICK_OFFSET * (f > 0 ? 1.0f : -1.0f);
    return (float)((double)d * STICK_SCALE);
}

void idlestep()
{
    loop_dx = stickspeed(SDL_JoystickGetAxis(media_joystick, 0));
    loop_dy = stickspeed(SDL_JoystickGetAxis(media_joystick, 1));
    mapview_pan(loop_dx, loop_dy);
    if (loop_dx != 0.0f || loop_dy != 0.0f) {
        gps_pause();
        display(KIND_NONE);
    }
}

void gpsstep()
{
    gps_poll();
    track_step();
    follow_step();
    if (gps_follow())
        display(KIND_NONE);
}

// 1 when the queue holds another press of the key of event before its release: a held
// key's repeats that piled up while frames were drawn, which stand for this one.
static int repeated(const SDL_Event &event)
{
    enum { LOOK = 64 };  // queued events looked at, most
    SDL_Event ahead[LOOK];
    int n = SDL_PeepEvents(ahead, LOOK, SDL_PEEKEVENT, SDL_KEYDOWNMASK | SDL_KEYUPMASK);
    for (int i = 0; i < n; i++)
        if (ahead[i].key.keysym.sym == event.key.keysym.sym)
            return ahead[i].type == SDL_KEYDOWN;
    return 0;
}

void handle(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        if (!repeated(event))
            dispatch(event.key.keysym.sym);
        break;
    case SDL_JOYBUTTONDOWN:
        dispatch(event.jbutton.button);
        break;
    default:
        quit_on(event);
        break;
    }
}

// Sleeps until the next idle step is due (IDLE_MS after the last one ended), in slices
// that end early on network activity, drawing the tiles that land meanwhile; returns as
// soon as an event waits.
static void idlewait(Uint32 due)
{
    for (;;) {
        display_arrivals();
        SDL_Event next;
        SDL_PumpEvents();
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0)
            return;
        Sint32 left = (Sint32)(due - SDL_GetTicks());
        if (left <= 0)
            return;
        arrive_wait(left < IDLE_SLICE_MS ? (int)left : IDLE_SLICE_MS);
    }
}

void loop_step()
{
    static Uint32 idleat;  // SDL ticks the last idle step ended at, ms
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
        quit_waiting();  // before the keys ahead of it draw their frames
        handle(event);
        display_arrivals();
        return;
    }
    // The stick moves the view by its speed per idle step: a step, then IDLE_MS of
    // rest, however many events come between.
    if ((Uint32)(SDL_GetTicks() - idleat) >= IDLE_MS) {
        idlestep();
        gpsstep();
        // A stale tile on screen that came back changed is drawn anew.
        if (revalidate_poll())
            display(KIND_NONE);
        if (banner_over())
            display(KIND_NONE);
        idleat = SDL_GetTicks();
    }
    idlewait(idleat + IDLE_MS);
}

void loop()
{
    givehelp();  // the menu's help lists the map's keys too
    for (;;)
        loop_step();
}
