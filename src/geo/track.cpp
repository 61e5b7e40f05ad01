// Track recording: the open GPX file of tracks/ and its append, the filter of bad fixes,
// the mending of unfinished files, the line drawn as it grows, and data/trail.dat. Only
// this file writes the recording, the files of tracks/ and trail_settings.
#include "geo/track.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/files.h"
#include "geo/coords.h"
#include "geo/gps.h"
#include "geo/gpx.h"
#include "geo/kml.h"

// ---- constants ---------------------------------------------------------------------
static const char FOLDER[] = "tracks";
static const char TRAIL_FILE[] = "data/trail.dat";
static const TrailSettings TRAIL_DEFAULTS = {{'O', 'V', 'T', 'R'}, 1, 5, 30, 50, 0};
// Our files start so; a file that does not is another program's and is never mended.
static const char HEAD[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Orvista\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
static const char SEGMENT[] = "<trkseg>\n";          // ends the header
static const char FOOT[] = "</trkseg></trk></gpx>\n";  // closes every file
static const char POINT_OPEN[] = "<trkpt ";
static const char POINT_CLOSE[] = "</trkpt>";
static const Uint32 SYNC_MS = 1000;          // longest written data waits for the card, ms
static const double JUMP_MPS = 250.0;        // faster than this between two fixes: a jump
static const int JUMP_RESET = 5;             // jumps in a row that make the new place count
static const double CLOCK_SET = 1577836800.0;  // 2020-01-01: an earlier clock is unset, s
static const long REPAIR_MAX = 256L << 20;   // largest file mended, bytes
enum { DRAW_MAX = 4096 };                    // points of the drawn line kept, at most
static const gpx_box EMPTY_BOX = {3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f};  // holds nothing
enum { POINT_BYTES = 160 };                     // bytes of one point line with the foot

// ---- recording state ---------------------------------------------------------------
TrailSettings trail_settings = TRAIL_DEFAULTS;  // data/trail.dat
TrackState track_state;         // what the status line shows
static double wallclock()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + tv.tv_usec / 1e6;
}
double (*track_clock)() = wallclock;  // seconds since 1970
static int fd = -1;             // the open track file, or -1
static off_t foot_at;           // offset of the foot in it, bytes
static bool unsynced;           // written since the last sync
static Uint32 synced_at;        // clock of the last sync, ms
static bool have_last;          // a point was recorded in this recording
static double last_lat, last_lon, last_time;  // the last recorded fix, degrees and s
static int jumps;               // jumps in a row since the last recorded fix
static unsigned seen_seq;       // gps_fix.seq last offered
// The drawn line: points in zoom-16 tile units, one kept of every stride recorded, the
// newest always at the end; the block gpx_drawtrack takes is made when it is drawn.
static float drawn[2 * (DRAW_MAX + 1)];  // x, y pairs
static unsigned drawn_count;    // pairs kept, the newest not counted
static unsigned stride = 1;     // recorded points per kept one
static unsigned since_kept;     // recorded points since the last kept one
static bool has_newest;         // drawn[2 * drawn_count] holds the newest point
// Its chunk boxes are widened as points come (a replaced newest point leaves the box a
// little wider than it must be, which only costs a box not passed over), so that making
// the block is copying; the boxes are made again only when the points are thinned.
static gpx_box boxes[DRAW_MAX / GPX_CHUNK + 1];  // zoom-16 tile units
static gpx_box bounds;          // of every box
static gpx_track *block;        // the drawn line as gpx_drawtrack wants it, or NULL
static bool block_stale;        // the block is older than the points

// ---- settings ----------------------------------------------------------------------

void trail_load()
{
    trail_settings = TRAIL_DEFAULTS;
    TrailSettings t;
    if (file_read(TRAIL_FILE, &t, sizeof t) != (long)sizeof t)
        return;
    if (memcmp(t.magic, TRAIL_DEFAULTS.magic, 4) != 0 || t.version != 1)
        return;
    if (t.min_metres < 1 || t.still_seconds < 1 || t.alert_metres < 1)
        return;
    trail_settings = t;
}

int trail_save()
{
    return savefile(TRAIL_FILE, &trail_settings, sizeof trail_settings);
}

// ---- saying ------------------------------------------------------------------------

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(track_state.message, sizeof track_state.message, format, args);
    va_end(args);
    track_state.message_at = SDL_GetTicks();
    fprintf(stderr, "%s\n", track_state.message);
}

// ---- formatting --------------------------------------------------------------------

// Writes v (at most 10 digits) at p; returns the end.
static char *putuint(char *p, unsigned long v, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width)
        digits[n++] = '0';
    while (n)
        *p++ = digits[--n];
    return p;
}

// Degrees as a decimal with 7 places, from its count of 1e-7 degrees.
static char *putdegrees(char *p, long e7)
{
    if (e7 < 0)
        *p++ = '-', e7 = -e7;
    p = putuint(p, (unsigned long)e7 / 10000000ul, 1);
    *p++ = '.';
    return putuint(p, (unsigned long)e7 % 10000000ul, 7);
}

// Y-M-D of a day count from 1970 (proleptic Gregorian).
static void civil(long days, long *y, long *m, long *d)
{
    days += 719468;
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long doe = days - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// The UTC time of ms milliseconds since 1970 in ISO 8601 ("2027-01-05T00:26:33Z", with
// ".mmm" when there are milliseconds); date and time apart by sep, fields by colon.
static char *puttime(char *p, long long ms, char sep, char colon, bool fraction)
{
    long long s = ms / 1000;
    long days = (long)(s / 86400), rest = (long)(s % 86400), y, m, d;
    civil(days, &y, &m, &d);
    p = putuint(p, (unsigned long)y, 4);
    *p++ = '-';
    p = putuint(p, (unsigned long)m, 2);
    *p++ = '-';
    p = putuint(p, (unsigned long)d, 2);
    *p++ = sep;
    p = putuint(p, (unsigned long)(rest / 3600), 2);
    *p++ = colon;
    p = putuint(p, (unsigned long)(rest / 60 % 60), 2);
    *p++ = colon;
    p = putuint(p, (unsigned long)(rest % 60), 2);
    if (fraction && ms % 1000) {
        *p++ = '.';
        p = putuint(p, (unsigned long)(ms % 1000), 3);
    }
    return p;
}

// One point's line and the foot after it; returns its length.
static size_t pointline(char *buf, double lat, double lon, double time)
{
    char *p = buf;
    memcpy(p, "<trkpt lat=\"", 12), p += 12;
    p = putdegrees(p, lround(lat * 1e7));
    memcpy(p, "\" lon=\"", 7), p += 7;
    p = putdegrees(p, lround(lon * 1e7));
    memcpy(p, "\"><time>", 8), p += 8;
    p = puttime(p, llround(time * 1000.0), 'T', ':', true);
    memcpy(p, "Z</time></trkpt>\n", 17), p += 17;
    memcpy(p, FOOT, sizeof FOOT - 1), p += sizeof FOOT - 1;
    return (size_t)(p - buf);
}

// ---- the file ----------------------------------------------------------------------


static bool writeall(int f, const char *data, size_t len, off_t at)
{
    while (len) {
        ssize_t n = pwrite(f, data, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n, len -= (size_t)n, at += n;
    }
    return true;
}

// The folder's entry of a new file reaches the card with it.
static void syncfolder()
{
    int d = open(FOLDER, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
}

static void syncfile(Uint32 now)
{
    if (fd >= 0 && unsynced)
        fsync(fd);
    unsynced = false;
    synced_at = now;
}

static void drawreset()
{
    drawn_count = 0;
    stride = 1;
    since_kept = 0;
    has_newest = false;
    bounds = EMPTY_BOX;
    free(block);
    block = nullptr;
    block_stale = false;
}

int track_start(double fixtime)
{
    if (track_state.on)
        return 0;
    if (mkdir(FOLDER, 0755) != 0 && errno != EEXIST) {
        say("%s: %s: no track is recorded", FOLDER, strerror(errno));
        return -1;
    }
    double now = track_clock();
    double start = now >= CLOCK_SET || fixtime <= 0.0 ? now : fixtime;
    char stamp[32];
    *puttime(stamp, (long long)start * 1000, '_', '-', false) = 0;
    char path[sizeof track_state.path];
    int f = -1;
    for (int n = 1; n < 100 && f < 0; n++) {
        if (n == 1)
            snprintf(path, sizeof path, "%s/%s.gpx", FOLDER, stamp);
        else
            snprintf(path, sizeof path, "%s/%s-%d.gpx", FOLDER, stamp, n);
        f = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
        if (f < 0 && errno != EEXIST)
            break;
    }
    std::string head = std::string(HEAD) + "<trk><name>" + stamp + "</name>" + SEGMENT;
    bool ok = f >= 0 && writeall(f, head.data(), head.size(), 0) &&
              writeall(f, FOOT, sizeof FOOT - 1, (off_t)head.size()) && fsync(f) == 0;
    if (!ok) {
        say("%s: %s: no track is recorded", f >= 0 ? path : FOLDER, strerror(errno));
        if (f >= 0) {
            close(f);
            unlink(path);
        }
        return -1;
    }
    syncfolder();
    fd = f;
    foot_at = (off_t)head.size();
    track_state.on = true;
    snprintf(track_state.path, sizeof track_state.path, "%s", path);
    track_state.points = 0;
    memset(track_state.rejected, 0, sizeof track_state.rejected);
    have_last = false;
    jumps = 0;
    seen_seq = gps_fix.seq;
    unsynced = false;
    synced_at = SDL_GetTicks();
    drawreset();
    return 0;
}

// Closes the file and puts it on the overlay list; a recording without a point leaves
// no file.
static void finish()
{
    if (!track_state.on)
        return;
    syncfile(SDL_GetTicks());
    close(fd);
    fd = -1;
    track_state.on = false;
    drawreset();
    if (track_state.points == 0)
        unlink(track_state.path);
    else
        gpx_loadfile(track_state.path);
}

void track_stop()
{
    finish();
}

// A write into the file failed: the foot goes back where it was, the recording stops.
static void writefailed()
{
    int err = errno;
    if (ftruncate(fd, foot_at + (off_t)(sizeof FOOT - 1)) == 0)
        writeall(fd, FOOT, sizeof FOOT - 1, foot_at);
    if (err == ENOSPC || err == EFBIG || err == EDQUOT)
        say("Card full: recording stopped (%u points kept)", track_state.points);
    else
        say("%s: %s: recording stopped", track_state.path, strerror(err));
    finish();
}

// ---- the filter --------------------------------------------------------------------

static const char *const REJECT_TEXT[REJECTS] = {
    "a fix without a valid position",
    "a fix too far from the last one",
    "a fix older than the last one",
};

static void reject(int why)
{
    if (track_state.rejected[why]++ == 0)
        say("Not recorded: %s (more are counted)", REJECT_TEXT[why]);
}

// Metres between the last recorded fix and (lat, lon), flat-earth: fixes a second apart
// are metres apart, and a jump need only be told from a walk.
static double flatmetres(double lat, double lon)
{
    const double per_degree = 111195.0;  // metres per degree of a great circle
    double dy = (lat - last_lat) * per_degree;
    double dlon = lon - last_lon;
    if (dlon > 180.0)
        dlon -= 360.0;
    else if (dlon < -180.0)
        dlon += 360.0;
    double dx = dlon * per_degree * cos(last_lat * (3.141592653589793 / 180.0));
    return sqrt(dx * dx + dy * dy);
}

// ---- the drawn line ----------------------------------------------------------------

static void widen(gpx_box &b, float x, float y)
{
    if (x < b.left) b.left = x;
    if (x > b.right) b.right = x;
    if (y < b.top) b.top = y;
    if (y > b.bottom) b.bottom = y;
}

// Point i at (x, y) into the boxes of the chunks that hold it: chunk k holds points
// k * GPX_CHUNK up to and with (k + 1) * GPX_CHUNK.
static void boxpoint(unsigned i, float x, float y)
{
    unsigned k = i / GPX_CHUNK;
    if (i % GPX_CHUNK == 0) {
        boxes[k] = EMPTY_BOX;
        if (k > 0)
            widen(boxes[k - 1], x, y);
    }
    widen(boxes[k], x, y);
    widen(bounds, x, y);
}

static void drawpush(double lat, double lon)
{
    float x, y;
    latlon2xy((float)lat, (float)lon, &x, &y, 16);
    if (drawn_count == DRAW_MAX) {
        // Full: every other point goes, and from now on half as many are kept.
        for (unsigned i = 0; i < DRAW_MAX / 2; i++) {
            drawn[2 * i] = drawn[4 * i];
            drawn[2 * i + 1] = drawn[4 * i + 1];
        }
        drawn_count = DRAW_MAX / 2;
        stride *= 2;
        bounds = EMPTY_BOX;
        for (unsigned i = 0; i < drawn_count; i++)
            boxpoint(i, drawn[2 * i], drawn[2 * i + 1]);
    }
    boxpoint(drawn_count, x, y);
    if (drawn_count == 0 || ++since_kept >= stride) {
        drawn[2 * drawn_count] = x;
        drawn[2 * drawn_count + 1] = y;
        drawn_count++;
        since_kept = 0;
        has_newest = false;
    } else {
        drawn[2 * drawn_count] = x;
        drawn[2 * drawn_count + 1] = y;
        has_newest = true;
    }
    block_stale = true;
}

void track_draw(SDL_Surface *surface, float x, float y, int z)
{
    if (!track_state.on)
        return;
    unsigned count = drawn_count + (has_newest ? 1 : 0);
    if (block_stale && count >= 2) {
        // The block as gpx_maketrack lays it out, made by copying.
        uint32_t chunks = (count - 2) / GPX_CHUNK + 1;
        size_t size = sizeof(gpx_track) + count * 2 * sizeof(float) + chunks * sizeof(gpx_box);
        gpx_track *grown = (gpx_track *)realloc(block, size);
        if (grown) {
            block = grown;
            block->count = count;
            block->chunks = chunks;
            block->bounds = bounds;
            memcpy((float *)(block + 1), drawn, count * 2 * sizeof(float));
            memcpy((gpx_box *)gpx_boxes(block), boxes, chunks * sizeof(gpx_box));
            block_stale = false;
        }
    }
    if (count < 2 || block_stale)
        return;
    gpx_drawtrack(surface, block, x, y, z);
}

// ---- appending ---------------------------------------------------------------------

int track_offer(double lat, double lon, double time, Uint32 now)
{
    if (!track_state.on)
        return 0;
    if (!std::isfinite(lat) || !std::isfinite(lon) || fabs(lat) > 90.0 || fabs(lon) > 180.0 ||
        !std::isfinite(time)) {
        reject(REJECT_BAD);
        return 0;
    }
    if (time <= 0.0)
        time = track_clock();
    if (have_last) {
        double dt = time - last_time;
        if (dt < 0.0) {
            reject(REJECT_BACK);
            return 0;
        }
        if (dt == 0.0)
            return 0;  // the same fix again
        double metres = flatmetres(lat, lon);
        if (metres > JUMP_MPS * (dt > 1.0 ? dt : 1.0) && ++jumps < JUMP_RESET) {
            reject(REJECT_JUMP);
            return 0;
        }
        if (metres < trail_settings.min_metres && dt < trail_settings.still_seconds) {
            jumps = 0;
            return 0;
        }
    }
    char buf[POINT_BYTES];
    size_t len = pointline(buf, lat, lon, time);
    if (!writeall(fd, buf, len, foot_at)) {
        writefailed();
        return 0;
    }
    foot_at += (off_t)(len - (sizeof FOOT - 1));
    unsynced = true;
    if (now - synced_at >= SYNC_MS)
        syncfile(now);
    have_last = true;
    last_lat = lat, last_lon = lon, last_time = time;
    jumps = 0;
    track_state.points++;
    drawpush(lat, lon);
    return 1;
}

void track_step()
{
    if (!track_state.on)
        return;
    Uint32 now = SDL_GetTicks();
    if (gps_fix.seq != seen_seq) {
        seen_seq = gps_fix.seq;
        if (gps_fix.mode == GPS_2D || gps_fix.mode == GPS_3D)
            track_offer(gps_fix.lat, gps_fix.lon, gps_fix.time, now);
    }
    if (unsynced && now - synced_at >= SYNC_MS)
        syncfile(now);
}

// ---- mending -----------------------------------------------------------------------

// True when [p, end) is one whole point line without its newline.
static bool pointok(const char *p, const char *end)
{
    size_t n = (size_t)(end - p);
    if (n < sizeof POINT_OPEN + sizeof POINT_CLOSE ||
        memcmp(p, POINT_OPEN, sizeof POINT_OPEN - 1) != 0 ||
        memcmp(end - (sizeof POINT_CLOSE - 1), POINT_CLOSE, sizeof POINT_CLOSE - 1) != 0)
        return false;
    for (const char *q = p; q < end; q++)
        if ((unsigned char)*q < 0x20)
            return false;
    return true;
}

int track_repair(const char *path)
{
    size_t size;
    int f = file_open(path, &size);
    if (f < 0)
        return 0;
    std::vector<char> text;
    bool ours = size >= sizeof HEAD - 1 && size <= (size_t)REPAIR_MAX;
    if (ours) {
        text.resize(size);
        ours = readfull(f, text.data(), size) == size &&
               memcmp(text.data(), HEAD, sizeof HEAD - 1) == 0;
    }
    close(f);
    if (!ours)
        return 0;
    const char *start = text.data(), *end = start + size;
    const char *seg = std::search(start, end, SEGMENT, SEGMENT + sizeof SEGMENT - 1);
    std::string keep;
    if (seg == end) {
        // Cut inside its header: it never held a point.
        keep = std::string(HEAD) + "<trk>" + SEGMENT;
    } else {
        const char *p = seg + sizeof SEGMENT - 1;
        for (;;) {
            const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
            if (!nl || !pointok(p, nl))
                break;
            p = nl + 1;
        }
        if ((size_t)(end - p) == sizeof FOOT - 1 && memcmp(p, FOOT, sizeof FOOT - 1) == 0)
            return 0;
        keep.assign(start, p);
    }
    keep += FOOT;
    int w = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool ok = w >= 0 && writeall(w, keep.data(), keep.size(), 0) &&
              ftruncate(w, (off_t)keep.size()) == 0 && fsync(w) == 0;
    if (w >= 0)
        close(w);
    if (!ok) {
        fprintf(stderr, "%s: %s: unfinished track not mended\n", path, strerror(errno));
        return -1;
    }
    fprintf(stderr, "%s: unfinished track mended\n", path);
    return 1;
}

void track_loadall()
{
    DIR *d = opendir(FOLDER);
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        size_t n = strlen(e->d_name);
        if (n > 4 && strcasecmp(e->d_name + n - 4, ".gpx") == 0)
            names.push_back(std::string(FOLDER) + "/" + e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &path : names) {
        if (track_state.on && path == track_state.path)
            continue;  // drawn as it grows
        track_repair(path.c_str());
        gpx_loadfile(path.c_str());
    }
}
