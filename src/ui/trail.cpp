// The trail screen: its table of lines (name, value, what Left/Right and Left Alt do) and
// its loop, and the map's key that centres on the position. Only this file writes
// trail_item and trail_choice.
#include "ui/trail.h"

#include <cstdio>
#include <cstring>

#include "core/quit.h"
#include "core/screen.h"
#include "core/keynames.h"
#include "display/draw.h"
#include "display/status.h"
#include "display/transition.h"
#include "display/view.h"
#include "geo/follow.h"
#include "geo/gps.h"
#include "geo/overlay.h"
#include "geo/track.h"
#include "ui/measure.h"

// ---- trail state -------------------------------------------------------------------
int trail_item;          // selected line
int trail_choice = -1;   // candidate shown on the follow line, -1: none

// ---- constants ---------------------------------------------------------------------
enum { LINES = 9, LINE_SIZE = 128, CANDIDATES = 64, PICK_LINES = 10 };
enum { IGNORED, REDRAW, LEAVE };
static const int LINE_X = 24, CURSOR_X = 4;  // pixels
static const int LINES_TOP = 56, LINE_SKIP = 18;  // pixels
static const Uint32 IDLE_MS = 10;            // wait when no event is pending, ms
// The steps of each setting, smallest first.
static const int DISTANCE_STEPS[] = {1, 2, 5, 10, 20, 50, 100};       // metres
static const int STILL_STEPS[] = {5, 10, 30, 60, 120, 300};           // seconds
static const int ALERT_STEPS[] = {10, 20, 50, 100, 200, 500, 1000};   // metres

static char value_buf[LINE_SIZE];  // the last value formatted

// The next (by 1) or previous (by -1) step after value, wrapping at the ends.
template <size_t N> static void step(int32_t &value, const int (&steps)[N], int by)
{
    size_t at = 0;
    while (at < N && steps[at] < value)
        at++;
    if (at < N && steps[at] == value)
        at = (at + N + (size_t)(by > 0 ? 1 : N - 1)) % N;
    else if (by < 0)
        at = (at + N - 1) % N;
    value = steps[at % N];
}

static int candidates(const placemark **out) { return follow_candidates(out, CANDIDATES); }

// ---- values ------------------------------------------------------------------------
static const char *recordvalue() { return track_state.on ? "Yes" : "No"; }

static const char *distancevalue()
{
    snprintf(value_buf, sizeof value_buf, "%d m", (int)trail_settings.min_metres);
    return value_buf;
}

static const char *stillvalue()
{
    snprintf(value_buf, sizeof value_buf, "%d s", (int)trail_settings.still_seconds);
    return value_buf;
}

static const char *followvalue()
{
    const placemark *list[CANDIDATES];
    int n = candidates(list);
    if (trail_choice < 0 || trail_choice >= n)
        return follow_state.on ? follow_state.name : "None";
    follow_nodename(list[trail_choice], trail_choice, value_buf, sizeof value_buf);
    return value_buf;
}

static const char *alertvalue()
{
    snprintf(value_buf, sizeof value_buf, "%d m", (int)trail_settings.alert_metres);
    return value_buf;
}

static const char *unitsvalue() { return trail_settings.miles ? "Miles" : "Metres"; }

// ---- actions -----------------------------------------------------------------------
static void siderecord(int)
{
    if (track_state.on)
        track_stop();
    else
        track_start(gps_fix.time);
}
static void sidedistance(int by) { step(trail_settings.min_metres, DISTANCE_STEPS, by); }
static void sidestill(int by) { step(trail_settings.still_seconds, STILL_STEPS, by); }
static void sidealert(int by) { step(trail_settings.alert_metres, ALERT_STEPS, by); }
static void sideunits(int) { trail_settings.miles = !trail_settings.miles; }
static void sidefollow(int by)
{
    const placemark *list[CANDIDATES];
    int n = candidates(list);
    trail_choice += by;
    if (trail_choice >= n)
        trail_choice = -1;
    if (trail_choice < -1)
        trail_choice = n - 1;
}

static int altrecord() { siderecord(1); return REDRAW; }

// The list of the lines to follow over the trail screen, "None" first: Up and Down
// choose, Left Alt picks, Return or Select goes back. Returns the line picked (-1 for
// None), or -2 when none was picked.
static int picklist(const placemark *const *list, int n, int start)
{
    int at = start + 1;  // 0 is None
    for (;;) {
        if (video_next) {
            SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 0, 0, 0));
            drawtext(video_next, 8, 8, "Follow which line?");
            int first = at < PICK_LINES ? 0 : at - PICK_LINES + 1;  // the window shown
            for (int i = first; i <= n && i < first + PICK_LINES; i++) {
                char name[LINE_SIZE] = "None";
                if (i > 0)
                    follow_nodename(list[i - 1], i - 1, name, sizeof name);
                int y = LINES_TOP - 20 + (i - first) * LINE_SKIP;
                drawtext(video_next, LINE_X, y, name);
                if (i == at)
                    drawtext(video_next, CURSOR_X, y, ">");
            }
            if (video_screen)
                SDL_BlitSurface(video_next, nullptr, video_screen, nullptr);
            flip();
        }
        SDL_Event event;
        while (!SDL_PollEvent(&event)) {
            gps_poll();
            track_step();
            SDL_Delay(IDLE_MS);
        }
        quit_on(event);
        int key = keypressed(event);
        if (key == SDLK_DOWN)
            at = at >= n ? 0 : at + 1;
        else if (key == SDLK_UP)
            at = at <= 0 ? n : at - 1;
        else if (key == SDLK_LALT)
            return at - 1;
        else if (key == SDLK_RETURN || key == SDLK_ESCAPE)
            return -2;
    }
}

static int altfollow()
{
    const placemark *list[CANDIDATES];
    int n = candidates(list);
    int picked = picklist(list, n, trail_choice >= 0 && trail_choice < n ? trail_choice : -1);
    if (picked == -2)
        return REDRAW;
    trail_choice = picked;
    if (trail_choice >= 0 && trail_choice < n) {
        char name[sizeof follow_state.name];
        follow_nodename(list[trail_choice], trail_choice, name, sizeof name);
        if (follow_node(list[trail_choice]) == 0)
            snprintf(follow_state.name, sizeof follow_state.name, "%s", name);
    } else {
        follow_clear();
    }
    trail_choice = -1;
    return LEAVE;
}
static int altmeasure() { measure(); return LEAVE; }
static int altcentre() { centreonfix(); return LEAVE; }
static int leave() { return LEAVE; }

struct Line {
    const char *name;        // the line's text, or its text before the value
    const char *(*value)();  // the value shown after the name, or NULL
    void (*side)(int by);    // Left (-1) or Right (1), or NULL
    int (*alt)();            // Left Alt, or NULL
};

static const Line lines[LINES] = {
    // name                    value           Left/Right     Left Alt
    {"Record track: ",         recordvalue,    siderecord,    altrecord},
    {"Record a point every: ", distancevalue,  sidedistance,  nullptr},
    {"... or when still: ",    stillvalue,     sidestill,     nullptr},
    {"Follow: ",               followvalue,    sidefollow,    altfollow},
    {"Alert when off by: ",    alertvalue,     sidealert,     nullptr},
    {"Distances in: ",         unitsvalue,     sideunits,     nullptr},
    {"Measure a distance",     nullptr,        nullptr,       altmeasure},
    {"Centre on my position",  nullptr,        nullptr,       altcentre},
    {"Back to the map",        nullptr,        nullptr,       leave},
};

void trailline(int i, char *buf, size_t size)
{
    if (i < 0 || i >= LINES) {
        snprintf(buf, size, "%s", "");
        return;
    }
    snprintf(buf, size, "%s%s", lines[i].name, lines[i].value ? lines[i].value() : "");
}

// What each key does on the screen, for the selected line l (a line of its own when the
// selection is outside the lines).
static int keydown(const Line &)
{
    trail_item = trail_item >= LINES - 1 ? 0 : trail_item + 1;
    return REDRAW;
}
static int keyup(const Line &)
{
    trail_item = trail_item <= 0 ? LINES - 1 : trail_item - 1;
    return REDRAW;
}
static int keyleave(const Line &) { return LEAVE; }
static int keyleft(const Line &l)
{
    if (l.side)
        l.side(-1);
    return REDRAW;
}
static int keyright(const Line &l)
{
    if (l.side)
        l.side(1);
    return REDRAW;
}
static int keyrun(const Line &l) { return l.alt ? l.alt() : REDRAW; }

static const struct {
    KeyHelp key;                 // the key and what it does, as the help screen lists it
    int (*act)(const Line &l);   // IGNORED, REDRAW or LEAVE
} trailkeys[] = {
    // key                                        action
    {{SDLK_UP, "the line above"},                 keyup},
    {{SDLK_DOWN, "the line below"},               keydown},
    {{SDLK_LEFT, "change the line's value"},      keyleft},
    {{SDLK_RIGHT, "change it the other way"},     keyright},
    {{SDLK_LALT, "run the line (measure, pick)"}, keyrun},
    {{SDLK_RETURN, "back to the map"},            keyleave},
    {{SDLK_ESCAPE, "back to the map"},            keyleave},
};
enum { TRAIL_KEYS = sizeof trailkeys / sizeof trailkeys[0] };

const KeyHelp *trail_keys(int *n)
{
    static KeyHelp rows[TRAIL_KEYS];
    for (int i = 0; i < TRAIL_KEYS; i++)
        rows[i] = trailkeys[i].key;
    *n = TRAIL_KEYS;
    return rows;
}

int trailkey(int key)
{
    static const Line none = {"", nullptr, nullptr, nullptr};
    const Line &l = trail_item >= 0 && trail_item < LINES ? lines[trail_item] : none;
    for (const auto &k : trailkeys)
        if (k.key.sym == key)
            return k.act(l);
    return IGNORED;
}

static void drawtrail()
{
    if (!video_next)
        return;
    SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 0, 0, 0));
    char text[2 * LINE_SIZE];
    char gps[LINE_SIZE];
    statustext(gps, sizeof gps, SDL_GetTicks());
    snprintf(text, sizeof text, "Trail   %s", gps);
    drawtext(video_next, 8, 8, text);
    if (track_state.on) {
        unsigned left = track_state.rejected[0] + track_state.rejected[1] + track_state.rejected[2];
        snprintf(text, sizeof text, "%s: %u points, %u left out", track_state.path + strlen("tracks/"),
                 track_state.points, left);
    } else {
        snprintf(text, sizeof text, "%s", track_state.message);
    }
    drawtext(video_next, 8, 26, text);
    drawtext(video_next, CURSOR_X, LINES_TOP + trail_item * LINE_SKIP, ">");
    for (int i = 0; i < LINES; i++) {
        trailline(i, text, sizeof text);
        drawtext(video_next, LINE_X, LINES_TOP + i * LINE_SKIP, text);
    }
    if (video_screen)
        SDL_BlitSurface(video_next, nullptr, video_screen, nullptr);
    flip();
}

int trail()
{
    TrailSettings before = trail_settings;
    drawtrail();
    for (;;) {
        SDL_Event event;
        if (!SDL_PollEvent(&event)) {
            gps_poll();
            track_step();
            SDL_Delay(IDLE_MS);
            continue;
        }
        quit_on(event);
        int key = keypressed(event);
        int done = trailkey(key);
        // Written at each change, so that a quit from here or from the measure keeps it.
        if (memcmp(&before, &trail_settings, sizeof before) != 0 && trail_save() == 0)
            before = trail_settings;
        if (done == LEAVE)
            break;
        if (done == REDRAW)
            drawtrail();
    }
    if (memcmp(&before, &trail_settings, sizeof before) != 0)
        trail_save();
    return 1;
}

int centreonfix()
{
    gps_resume();
    gps_follow();
    return 1;
}
