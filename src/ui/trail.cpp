// The trail screen: its table of lines (name, value, what Left/Right and Left Alt do) and
// its loop, and the map's key that centres on the position. Only this file writes
// trail_item and trail_choice.
#include "ui/trail.h"

#include <cstdio>
#include <cstring>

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
#include "ui/listscreen.h"
#include "ui/measure.h"

// ---- trail state -------------------------------------------------------------------
int trail_item;          // selected line
// An index into the list candidates() builds, which is rebuilt at each use, so every reader checks
// it against the current count first.
int trail_choice = -1;   // candidate shown on the follow line, -1: none

// ---- constants ---------------------------------------------------------------------
enum { LINES = 9, LINE_SIZE = 128, CANDIDATES = 64, PICK_LINES = 10 };
static const int LINE_X = 24, CURSOR_X = 4;  // pixels
static const int LINES_TOP = 56, LINE_SKIP = 18;  // pixels
// The steps of each setting, smallest first.
static const int DISTANCE_STEPS[] = {1, 2, 5, 10, 20, 50, 100};       // metres
static const int STILL_STEPS[] = {5, 10, 30, 60, 120, 300};           // seconds
static const int ALERT_STEPS[] = {10, 20, 50, 100, 200, 500, 1000};   // metres

// distancevalue, stillvalue, followvalue and alertvalue share this buffer: a returned pointer
// holds its text until the next of them formats a value, so use or copy it before that.
static char value_buf[LINE_SIZE];  // the last value formatted

// The next (by 1) or previous (by -1) step after value, wrapping at the ends.
template <size_t N> static void step(int32_t &value, const int (&steps)[N], int by)
{
    // A value between two steps moves to its neighbour: with DISTANCE_STEPS, 30 stops at index 5,
    // so by 1 gives 50 and by -1 gives 20.
    size_t at = 0;
    while (at < N && steps[at] < value)
        at++;
    // N is added so that the unsigned index never goes below zero: adding N - 1 more steps back by
    // one, and from index 0 it lands on the last step.
    if (at < N && steps[at] == value)
        at = (at + N + (size_t)(by > 0 ? 1 : N - 1)) % N;
    else if (by < 0)
        at = (at + N - 1) % N;
    // at is still N when value lies above the last step and by is 1; the remainder then wraps it
    // to the smallest step.
    value = steps[at % N];
}

// The array at out must have room for CANDIDATES pointers, the limit passed on here.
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
    // With no candidate chosen, or one the list no longer reaches, the line shows what is being
    // followed now.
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
    // Left and Right both toggle the recording, so the direction is ignored; altrecord relies on
    // this when it passes 1.
    if (track_state.on)
        track_stop();
    else
        track_start(gps_fix.time);
}
static void sidedistance(int by) { step(trail_settings.min_metres, DISTANCE_STEPS, by); }
static void sidestill(int by) { step(trail_settings.still_seconds, STILL_STEPS, by); }
static void sidealert(int by) { step(trail_settings.alert_metres, ALERT_STEPS, by); }
static void sideunits(int) { trail_settings.miles = !trail_settings.miles; }
// Changes just the candidate shown; the following itself changes in altfollow. The choice runs
// through -1 to n - 1 and wraps: with 3 candidates, Right from 2 gives -1 and Left from -1 gives
// 2. With none it stays at -1.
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

static int altrecord() { siderecord(1); return LIST_REDRAW; }

// The list of the lines to follow over the trail screen, "None" first: Up and Down
// choose, Left Alt picks, Return or Select goes back. Returns the line picked (-1 for
// None), or -2 when none was picked.
static int picklist(const placemark *const *list, int n, int start)
{
    // Rows are numbered one above the candidates, so list[i - 1] belongs to row i, there are n + 1
    // rows, and an empty list still offers None.
    int at = start + 1;  // 0 is None
    for (;;) {
        // Without a surface nothing is drawn, but keys are still read, so the list can be left.
        if (video_next) {
            SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 0, 0, 0));
            drawtext(video_next, 8, 8, "Follow which line?");
            int first = list_first(at, PICK_LINES);  // the window shown
            for (int i = first; i <= n && i < first + PICK_LINES; i++) {
                char name[LINE_SIZE] = "None";
                if (i > 0)
                    follow_nodename(list[i - 1], i - 1, name, sizeof name);
                // The first row is at y 36 and the tenth, the last in the window, at 36 + 9 * 18 =
                // 198.
                int y = LINES_TOP - 20 + (i - first) * LINE_SKIP;
                drawtext(video_next, LINE_X, y, name);
                if (i == at)
                    drawtext(video_next, CURSOR_X, y, ">");
            }
            flip_next();
        }
        int key = list_nextkey(0);
        if (key == SDLK_DOWN || key == SDLK_UP)
            at = list_move(at, n + 1, key == SDLK_DOWN ? 1 : -1);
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
    // The list opens on the candidate shown on the follow line, or on None when there is no valid
    // one.
    int picked = picklist(list, n, trail_choice >= 0 && trail_choice < n ? trail_choice : -1);
    // Going back leaves both the following and trail_choice as they were.
    if (picked == -2)
        return LIST_REDRAW;
    trail_choice = picked;
    if (trail_choice >= 0 && trail_choice < n) {
        // The name is formatted before follow_node runs and copied into the state just when that
        // returns 0.
        char name[sizeof follow_state.name];
        follow_nodename(list[trail_choice], trail_choice, name, sizeof name);
        if (follow_node(list[trail_choice]) == 0)
            snprintf(follow_state.name, sizeof follow_state.name, "%s", name);
    } else {
        follow_clear();
    }
    // Dropping the candidate makes followvalue show the name in follow_state again.
    trail_choice = -1;
    return LIST_LEAVE;
}
static int altmeasure() { measure(); return LIST_LEAVE; }
static int altcentre() { centreonfix(); return LIST_LEAVE; }
static int leave() { return LIST_LEAVE; }

// The row order numbers the lines for trail_item. A row beyond LINES does not compile, while a
// missing one would leave a zeroed entry, so change LINES together with the table.
static const ListLine lines[LINES] = {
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

static const ListScreen screen = {lines, LINES, &trail_item};

void trailline(int i, char *buf, size_t size) { list_line(screen, i, buf, size); }

// One table serves both trailkey and the help rows of trail_keys, so a key's text and its action
// are changed together here.
static const ListKey trailkeys[] = {
    // key                                        action
    {{SDLK_UP, "the line above"},                 list_up},
    {{SDLK_DOWN, "the line below"},               list_down},
    {{SDLK_LEFT, "change the line's value"},      list_left},
    {{SDLK_RIGHT, "change it the other way"},     list_right},
    {{SDLK_LALT, "run the line (measure, pick)"}, list_run},
    {{SDLK_RETURN, "back to the map"},            list_leave},
    {{SDLK_ESCAPE, "back to the map"},            list_leave},
};
enum { TRAIL_KEYS = sizeof trailkeys / sizeof trailkeys[0] };

const KeyHelp *trail_keys(int *n)
{
    // Static, so the rows outlive the call; the caller does not free them, and each call fills the
    // same array again.
    static KeyHelp rows[TRAIL_KEYS];
    list_keyhelp(trailkeys, TRAIL_KEYS, rows);
    *n = TRAIL_KEYS;
    return rows;
}

int trailkey(int key) { return list_key(screen, trailkeys, TRAIL_KEYS, key); }

static void drawtrail()
{
    if (!video_next)
        return;
    SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 0, 0, 0));
    // Twice LINE_SIZE, so the title's 8 characters and a full gps text of 127 fit uncut.
    char text[2 * LINE_SIZE];
    char gps[LINE_SIZE];
    statustext(gps, sizeof gps, SDL_GetTicks());
    snprintf(text, sizeof text, "Trail   %s", gps);
    drawtext(video_next, 8, 8, text);
    if (track_state.on) {
        unsigned left = track_state.rejected[0] + track_state.rejected[1] + track_state.rejected[2];
        // Skips the first 7 characters, so the path must start with the folder name while a
        // recording is on.
        snprintf(text, sizeof text, "%s: %u points, %u left out", track_state.path + strlen("tracks/"),
                 track_state.points, left);
    } else {
        snprintf(text, sizeof text, "%s", track_state.message);
    }
    drawtext(video_next, 8, 26, text);
    list_draw(video_next, screen, LINE_X, CURSOR_X, LINES_TOP, (LINES - 1) * LINE_SKIP);
    flip_next();
}

int trail()
{
    // Holds the settings as last saved, or as found on entry. It moves on just when trail_save
    // returns 0, so after a failure the comparison differs again at the next key and the save is
    // repeated.
    TrailSettings before = trail_settings;
    // The loop draws only after a key that asks for it, so the first picture is drawn here.
    drawtrail();
    for (;;) {
        int done = trailkey(list_nextkey(0));
        // Written at each change, so that a quit from here or from the measure keeps it.
        if (memcmp(&before, &trail_settings, sizeof before) != 0 && trail_save() == 0)
            before = trail_settings;
        // Checked after the save above, so a key that leaves the screen does not skip it.
        if (done == LIST_LEAVE)
            break;
        if (done == LIST_REDRAW)
            drawtrail();
    }
    // Still different here means the last save failed; this is one more try, and its result is not
    // looked at.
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
