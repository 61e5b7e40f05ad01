// Track recording: the fixes of gpsd appended to one GPX 1.1 file in tracks/ per
// recording, the filter that keeps bad fixes out, the repair of a file a power cut left
// unfinished, and the recorded line drawn as it grows. track.cpp alone writes the
// recording, its file and track_settings.
#pragma once
#include <SDL/SDL.h>
#include <cstdint>

// The recording and following settings, data/trail.dat byte for byte (little-endian).
struct TrailSettings {
    char magic[4];         // "OVTR"
    int32_t version;       // 1
    int32_t min_metres;    // a fix is recorded once it lies this far from the last one
    int32_t still_seconds; // ... or once this long has passed without such a move
    int32_t alert_metres;  // following: the alert is raised this far off the line
    int32_t miles;         // distances shown in miles and feet, else metres and km
};
static_assert(sizeof(TrailSettings) == 24, "trail.dat is 24 bytes");

extern TrailSettings trail_settings;  // the settings in use, written by track.cpp alone

// Why a fix is not recorded; each kind is counted and said once per recording.
enum { REJECT_BAD = 0, REJECT_JUMP = 1, REJECT_BACK = 2, REJECTS = 3 };

// The recording's state, for the status line and the tests.
struct TrackState {
    bool on;                   // a recording runs
    char path[64];             // its file, "tracks/YYYY-MM-DD_HH-MM-SS.gpx", or ""
    unsigned points;           // fixes written to it
    unsigned rejected[REJECTS];// fixes left out, by reason
    char message[96];          // the last thing said about recording, or ""
    Uint32 message_at;         // SDL_GetTicks() when it was said, ms
};
extern TrackState track_state;  // written by track.cpp alone
// The UTC clock, seconds since 1970: the system's unless a test puts its own there.
extern double (*track_clock)();

// Reads data/trail.dat over the defaults (5 m, 30 s, 50 m, metres); a missing, short
// or foreign file leaves the defaults. trail_save() writes it whole; -1 on failure.
void trail_load();
int trail_save();

// Starts a recording into a new file of tracks/ (made when missing) named by the UTC
// time: the clock's when it is set, else the fix time given (seconds since 1970; 0:
// none). Returns 0, or -1 when the folder or the file cannot be written: the message
// says why (also on standard error) and nothing else changes.
int track_start(double fixtime);

// Ends the recording: the file is synced and closed, and put on the overlay list; a
// recording that kept no point leaves no file.
void track_stop();

// Offers one fix (degrees, seconds since 1970) at clock now (ms). Returns 1 when it was
// appended; 0 when it is too near the last one, was rejected (counted), or no recording
// runs. A write that fails (a full card) stops the recording with a message; the file
// keeps every point before it.
int track_offer(double lat, double lon, double time, Uint32 now);

// One step of the main loop: offers gpsd's newest fix when it is new, and syncs the
// file when data written more than a second ago is not on the card yet.
void track_step();

// Mends a track file a power cut or a full card left unfinished: everything after its
// last whole point goes and the closing tags are written. A file of another program is
// left alone. Returns 1 when it mended it, 0 when it was whole or not ours, -1 when it
// could not be written.
int track_repair(const char *path);

// At start and after the overlays were read again: mends the files of tracks/ and puts
// every one on the overlay list (after kml/'s files), in the order of their names.
void track_loadall();

// Draws the line being recorded for the view centre (x, y) at zoom z.
void track_draw(SDL_Surface *surface, float x, float y, int z);
