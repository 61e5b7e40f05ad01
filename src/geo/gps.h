// The position from gpsd: the connection kept while the gps setting is on, the newest
// fix read from its reports, the marker on the map and the view following the fix.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

enum { GPS_NONE = 0, GPS_NOFIX = 1, GPS_2D = 2, GPS_3D = 3 };  // fix modes, as gpsd's

// The newest position report of gpsd.
struct GpsFix {
    int mode;       // GPS_NONE before any report, else the mode of the newest one
    double lat;     // degrees, valid when mode is GPS_2D or GPS_3D
    double lon;     // degrees, valid when mode is GPS_2D or GPS_3D
    double eph;     // horizontal error, metres; 0 when gpsd gave none
    double time;    // the report's UTC time, seconds since 1970; 0 when it gave none
    Uint32 at;      // gps_clock() when it arrived, ms
    unsigned seq;   // reports with a position taken so far
};

extern GpsFix gps_fix;  // written by gps_feed alone
extern int gps_fd;      // socket to gpsd, or -1
// The clock of the fix ages, the retries and the following, in ms: SDL_GetTicks unless a
// test puts its own there.
extern Uint32 (*gps_clock)();

// Keeps the connection to gpsd while config.gps is on and reads what it has sent; with
// gps off closes it and forgets the fix. Never waits: a gpsd that is absent, refuses or
// goes away is tried again 3 s after the last attempt, silently.
void gps_poll();

// Takes len bytes of gpsd's stream: complete lines are read as reports, a line longer
// than the line buffer is dropped whole. Bytes that are no report change nothing.
void gps_feed(const char *bytes, size_t len);

// The seconds since 1970 of an ISO 8601 UTC time "YYYY-MM-DDTHH:MM:SS[.fff]Z" that
// starts at text and ends at end (or at its NUL); 0 when it is no such time.
double gps_parsetime(const char *text, const char *end);

// Forgets the fix and any part line (a new connection starts its stream afresh).
void gps_reset();

// At most once a second: while gps is on and following is not paused, moves the view
// centre onto a new fix when that moves it a pixel or more (after clamping to the
// world). Returns 1 when the frame must be redrawn (without a transition): the view
// moved, or the marker would be drawn elsewhere than on the last frame, or no more.
int gps_follow();

// A pan or a jump elsewhere: following stops until gps_resume().
void gps_pause();

// Following starts again (the menu's gps line calls it when it is switched).
void gps_resume();

// 1 while following is paused.
int gps_paused();

// Draws the marker of a 2D or 3D fix at most 10 s old (a dot, and a circle of the
// horizontal error when gpsd gave one) for the view centre (x, y) at zoom z; else nothing.
void gps_draw(SDL_Surface *surface, float x, float y, int z);
