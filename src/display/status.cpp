// The trail's lines over the map, drawn from the GPS fix, the recording and the followed
// line's progress; owns no state.
#include "display/status.h"

#include <SDL/SDL_gfxPrimitives.h>

#include <cstdio>

#include "core/config.h"
#include "core/keynames.h"
#include "display/draw.h"
#include "geo/coords.h"
#include "geo/follow.h"
#include "geo/gps.h"
#include "geo/measure.h"
#include "geo/track.h"

// ---- constants ---------------------------------------------------------------------
static const int CORNER_X = 232, CORNER_Y = 18;     // the GPS text's panel, pixels
static const int CORNER_W = 86, CORNER_H = 15;
static const int FOLLOW_Y = 200, FOLLOW_H = 15;     // the progress line's panel, pixels
static const int MESSAGE_Y = 182;                   // the recording's message, pixels
static const int MEASURE_HELP_Y = 34;               // the measure's keys, two lines, pixels
static const Uint32 MESSAGE_MS = 6000;              // how long a message stays, ms
static const Uint32 GPS_STALE_MS = 10000;           // a fix older than this is no fix, ms
static const int PANEL_ALPHA = 170;
static const Uint32 RED = 0xE60000FF;               // RGBA: REC and the alert mark
enum { TEXT_SIZE = 128 };

void statustext(char *buf, size_t size, Uint32 now)
{
    // The GPS is told of once gpsd has said something in this run: a console without a
    // receiver is not reminded of it on every frame.
    const char *gps = "";
    if (config.gps && (gps_fix.mode != GPS_NONE || gps_fix.seq > 0)) {
        bool fix = (gps_fix.mode == GPS_2D || gps_fix.mode == GPS_3D) && now - gps_fix.at <= GPS_STALE_MS;
        if (gps_fd < 0)
            gps = "GPS: no gpsd";
        else if (!fix)
            gps = "GPS: no fix";
        else
            gps = gps_fix.mode == GPS_3D ? "GPS 3D" : "GPS 2D";
    }
    snprintf(buf, size, "%s%s%s", gps, track_state.on && *gps ? " " : "", track_state.on ? "REC" : "");
}

// A panel of w x h with its top-left at (x, y) and the text in it.
static void panel(SDL_Surface *surface, int x, int y, int w, int h, const char *text)
{
    boxRGBA(surface, (Sint16)x, (Sint16)y, (Sint16)(x + w - 1), (Sint16)(y + h - 1), 0, 0, 0, PANEL_ALPHA);
    drawtext(surface, x + 3, y, text);
}

void drawstatus(SDL_Surface *surface)
{
    if (!surface)
        return;
    Uint32 now = SDL_GetTicks();
    char text[TEXT_SIZE];
    statustext(text, sizeof text, now);
    // Shown with the information bar, and while recording or following.
    if (text[0] && (config.info || track_state.on || follow_state.on)) {
        panel(surface, CORNER_X, CORNER_Y, CORNER_W, CORNER_H, text);
        if (track_state.on)
            filledCircleColor(surface, (Sint16)(CORNER_X + CORNER_W - 6), (Sint16)(CORNER_Y + 7), 3, RED);
    }
    if (follow_state.on) {
        if (follow_state.known) {
            snprintf(text, sizeof text, "%s", follow_state.line);
        } else {
            snprintf(text, sizeof text, "Following %s", follow_state.name);
        }
        panel(surface, 0, FOLLOW_Y, surface->w, FOLLOW_H, text);
        if (follow_state.alert) {
            // The mark: a red disc with a white bar, at the right of the line.
            Sint16 cx = (Sint16)(surface->w - 10), cy = (Sint16)(FOLLOW_Y + FOLLOW_H / 2);
            filledCircleColor(surface, cx, cy, 6, RED);
            boxRGBA(surface, (Sint16)(cx - 1), (Sint16)(cy - 4), (Sint16)(cx + 1), (Sint16)(cy + 1), 255, 255, 255, 255);
        }
    }
    if (measure_on) {
        char total[24], leg[24];
        distancetext(total, sizeof total, measure_total(), trail_settings.miles != 0);
        distancetext(leg, sizeof leg, measure_leg(), trail_settings.miles != 0);
        snprintf(text, sizeof text, "Total %s  Leg %s  (%u points)", total, leg, (unsigned)measure_count());
        panel(surface, 0, FOLLOW_Y, surface->w, FOLLOW_H, text);
        // The measure's keys (ui/measure.cpp), as the console's buttons.
        char a[KEYLABEL_SIZE], b[KEYLABEL_SIZE];
        snprintf(text, sizeof text, "%s: point   %s: undo", keylabel(SDLK_LALT, a, sizeof a),
                 keylabel(SDLK_LCTRL, b, sizeof b));
        panel(surface, 0, MEASURE_HELP_Y, surface->w, FOLLOW_H, text);
        snprintf(text, sizeof text, "%s: save   %s: end", keylabel(SDLK_SPACE, a, sizeof a),
                 keylabel(SDLK_RETURN, b, sizeof b));
        panel(surface, 0, MEASURE_HELP_Y + FOLLOW_H, surface->w, FOLLOW_H, text);
    }
    if (track_state.message[0] && now - track_state.message_at < MESSAGE_MS)
        panel(surface, 0, MESSAGE_Y, surface->w, FOLLOW_H, track_state.message);
}
