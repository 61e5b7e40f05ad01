// Shared parts of the benchmark binary: the allocation counter, the warm frame set-ups
// with their reference, and the scripted sessions run outside Google Benchmark.
#pragma once
#include <SDL/SDL.h>

extern long bench_allocs;  // malloc, calloc and realloc calls in this process, count

// The warm frame set-ups, by index: 4 tiles, 9 tiles, view 2 and view 10 over their bases.
enum { WARM_CASES = 4 };
extern const char *const warm_name[WARM_CASES];

// Starts SDL on the dummy driver with the window, once.
void bench_video();

// Puts the position of case c and fills the memory ring with its tiles, in the screen's
// format as decoded tiles are kept (32-bit with alpha for the overlay views).
void warm_setup(int c);
// Makes the next warm_setup fill the ring again (after a benchmark that used it).
void warm_forget();

extern "C" {
// n frames of display(0) with every tile in memory.
void bench_warm_frames(int n);
// n warm frames of case 0 with the overlays on (and the GPX track when set up with it).
void bench_gpx_frames(int n);
// n frames of only what such a frame must do: next onto prev, the same tiles onto next
// at the same places, next onto screen, the flip.
void bench_reference_frames(int n);
}

// Writes urls.txt with every view at BASE/vN/..., taking all its view's arguments
// (views 2 and 10 under /alpha/), each path after prefix, but view (when 0..22) at the
// whole template tmpl, and reads it. Returns readurls' result, or -1 when it cannot write.
int writeurls(const char *base, const char *prefix, int view = -1, const char *tmpl = nullptr);
// Makes a fresh run directory with data/, cache/ and kml/ (removed when the benchmark
// ends) and moves into it, starts SDL, turns the disk cache on (1,600 slots) and opens
// the session's handle. Returns 0, or -1.
int netsetup();

// Modes of the binary besides the benchmarks; each returns the process exit status.
int session_callgrind(int argc, char **argv);  // --frames warm|reference CASE N
int session_cold(int argc, char **argv);       // --cold BASE LOG
int session_rss(int argc, char **argv);        // --rss baseline | --rss session DIR
int session_gpxframes(int argc, char **argv);  // --gpx-frames 0|1 N (without, with the track)
int session_trackappends(int argc, char **argv);  // --track-appends N (callgrind: bench_track_appends)
int session_preload(int argc, char **argv);    // --preload BASE
int session_net(int argc, char **argv);        // --session BASE CAFILE|-
int session_fresh(int argc, char **argv);      // --fresh BASE LOG (nginx, expires 7d)
int session_stale(int argc, char **argv);      // --stale BASE LOG SECONDS (its lifetime)
int session_paused(int argc, char **argv);     // --paused BASE LOG (nginx, rate-limited)
int session_latency(int argc, char **argv);    // --latency BASE (a server whose /stall/ never answers)
