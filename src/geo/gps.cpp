// The position from gpsd: a non-blocking TCP connection of our own (gps_open would wait
// on the connect), its JSON reports checked and read here (libgps' parser loops forever
// on some malformed ones), the newest fix, its marker and the following of it. Only this file writes the connection, the fix and the pause.
#include "geo/gps.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "geo/coords.h"
#include "geo/services.h"

// ---- gps state ---------------------------------------------------------------------
enum { LINE_SIZE = 4096 };        // longest line kept, bytes with its NUL (a TPV is far shorter)
GpsFix gps_fix;                   // newest report with a mode, ticks in ms
int gps_fd = -1;                  // socket to gpsd, or -1
Uint32 (*gps_clock)() = SDL_GetTicks;  // the time in ms
static bool connecting;           // gps_fd waits for its connect to finish
static Uint32 tried_at;           // gps_clock() of the last connect attempt, ms
static bool tried;                // an attempt was made since gps was switched on
static char line[LINE_SIZE];      // the report being received, bytes
static size_t line_len;           // bytes in line
static bool line_dropped;         // the current line overflowed: skip to its end
static bool paused;               // a pan stopped the following
static unsigned followed_seq;     // gps_fix.seq the view was last moved for
static Uint32 redrawn_at;         // gps_clock() of the last redraw asked for, ms
static bool redrawn;              // a redraw was asked for since following resumed

// ---- constants ---------------------------------------------------------------------
static const char *const DEFAULT_HOST = "127.0.0.1";
static const int DEFAULT_PORT = 2947;
static const Uint32 GPS_RETRY_MS = 3000;    // wait before a new connect attempt, ms
static const Uint32 CONNECT_MS = 5000;      // longest a connect may take, ms
static const Uint32 GPS_STALE_MS = 10000;   // oldest fix that is drawn, ms
static const Uint32 FOLLOW_MS = 1000;       // shortest time between two moves, ms
static const size_t READ_MAX = 65536;       // bytes read in one poll at most
static const char WATCH[] = "?WATCH={\"enable\":true,\"json\":true};\n";
static const int JSON_DEPTH = 8;                       // deepest nesting a report may have
static const double EQUATOR_M = 40075016.686;         // the Mercator world's width, metres
static const float RADIUS_MAX = 32000.0f;             // widest error circle drawn, pixels
static const Sint16 DOT_RADIUS = 3;                   // the position dot, pixels
static const Uint32 DOT_COLOUR = 0x1A73E8FF;          // RGBA: blue
static const Uint32 DOT_RIM = 0xFFFFFFFF;             // RGBA: white ring around the dot
static const Uint32 ERROR_COLOUR = 0x1A73E8C0;        // RGBA: translucent blue

// ---- the connection ----------------------------------------------------------------

static void disconnect()
{
    if (gps_fd >= 0)
        close(gps_fd);
    gps_fd = -1;
    connecting = false;
    line_len = 0;
    line_dropped = false;
}

// gpsd's address from services.txt, else 127.0.0.1:2947. Only numeric addresses are
// taken: a name lookup would block the thread.
static bool address(sockaddr_storage *out, socklen_t *len)
{
    const char *host = gpsd_host[0] ? gpsd_host : DEFAULT_HOST;
    long port = DEFAULT_PORT;
    if (gpsd_port[0]) {
        char *end;
        port = strtol(gpsd_port, &end, 10);
        if (*end || port < 1 || port > 65535)
            return false;
    }
    memset(out, 0, sizeof *out);
    sockaddr_in *v4 = (sockaddr_in *)out;
    sockaddr_in6 *v6 = (sockaddr_in6 *)out;
    if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)port);
        *len = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)port);
        *len = sizeof *v6;
        return true;
    }
    return false;
}

// Asks gpsd for its reports as JSON. A fresh socket takes the few bytes whole.
static bool watch()
{
    ssize_t n = send(gps_fd, WATCH, sizeof WATCH - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == (ssize_t)(sizeof WATCH - 1);
}

// Starts a connect; it completes now (a local socket) or later (connecting).
static void startconnect(Uint32 now)
{
    tried = true;
    tried_at = now;
    sockaddr_storage a;
    socklen_t alen;
    if (!address(&a, &alen))
        return;
    gps_fd = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (gps_fd < 0)
        return;
    if (connect(gps_fd, (sockaddr *)&a, alen) == 0) {
        if (!watch())
            disconnect();
        return;
    }
    if (errno == EINPROGRESS)
        connecting = true;
    else
        disconnect();
}

// Finishes a pending connect when the socket has become writable.
static void finishconnect(Uint32 now)
{
    pollfd p = {gps_fd, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) {
        if (now - tried_at >= CONNECT_MS)
            disconnect();
        return;
    }
    int err = 0;
    socklen_t elen = sizeof err;
    if (getsockopt(gps_fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0 || err != 0) {
        disconnect();
        return;
    }
    connecting = false;
    if (!watch())
        disconnect();
}

// Reads what waits on the socket, READ_MAX bytes at most; an end or an error closes it.
static void readsome()
{
    char buf[4096];
    size_t total = 0;
    while (total < READ_MAX) {
        ssize_t n = recv(gps_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            gps_feed(buf, (size_t)n);
            total += (size_t)n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        disconnect();
        return;
    }
}

void gps_poll()
{
    if (!config.gps) {
        if (gps_fd >= 0 || tried)
            gps_reset();
        disconnect();
        tried = false;
        return;
    }
    Uint32 now = gps_clock();
    if (gps_fd < 0 && (!tried || now - tried_at >= GPS_RETRY_MS))
        startconnect(now);
    if (gps_fd >= 0 && connecting)
        finishconnect(now);
    if (gps_fd >= 0 && !connecting)
        readsome();
}

// ---- the reports -------------------------------------------------------------------

// A JSON syntax check of one value from p (RFC 8259, nesting at most JSON_DEPTH deep):
// returns the byte after it, or NULL when it is not well-formed.
static const char *jsonvalue(const char *p, int depth);

static const char *jsonspace(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

static bool isdigit09(char c) { return c >= '0' && c <= '9'; }

static const char *jsonstring(const char *p)
{
    if (*p++ != '"')
        return nullptr;
    for (;;) {
        unsigned char c = (unsigned char)*p++;
        if (c == '"')
            return p;
        if (c < 0x20)
            return nullptr;  // the end of the line, or a control byte
        if (c != '\\')
            continue;
        c = (unsigned char)*p++;
        if (c == 'u') {
            for (int i = 0; i < 4; i++, p++)
                if (!isxdigit((unsigned char)*p))
                    return nullptr;
        } else if (!strchr("\"\\/bfnrt", c) || c == 0) {
            return nullptr;
        }
    }
}

static const char *jsonnumber(const char *p)
{
    if (*p == '-')
        p++;
    if (*p == '0')
        p++;
    else if (isdigit09(*p))
        while (isdigit09(*p))
            p++;
    else
        return nullptr;
    if (*p == '.') {
        if (!isdigit09(*++p))
            return nullptr;
        while (isdigit09(*p))
            p++;
    }
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-')
            p++;
        if (!isdigit09(*p))
            return nullptr;
        while (isdigit09(*p))
            p++;
    }
    return p;
}

// The members of an object (close '}', with names) or the elements of an array (']').
static const char *jsonitems(const char *p, char close, int depth)
{
    p = jsonspace(p + 1);
    if (*p == close)
        return p + 1;
    for (;;) {
        if (close == '}') {
            if (!(p = jsonstring(p)))
                return nullptr;
            p = jsonspace(p);
            if (*p++ != ':')
                return nullptr;
        }
        if (!(p = jsonvalue(jsonspace(p), depth + 1)))
            return nullptr;
        p = jsonspace(p);
        if (*p == close)
            return p + 1;
        if (*p++ != ',')
            return nullptr;
        p = jsonspace(p);
    }
}

static const char *jsonvalue(const char *p, int depth)
{
    if (depth > JSON_DEPTH)
        return nullptr;
    switch (*p) {
    case '{': return jsonitems(p, '}', depth);
    case '[': return jsonitems(p, ']', depth);
    case '"': return jsonstring(p);
    case 't': return strncmp(p, "true", 4) == 0 ? p + 4 : nullptr;
    case 'f': return strncmp(p, "false", 5) == 0 ? p + 5 : nullptr;
    case 'n': return strncmp(p, "null", 4) == 0 ? p + 4 : nullptr;
    default: return jsonnumber(p);
    }
}

// The members of a position report this program uses; has_ tells which it held.
struct Report {
    bool tpv;  // the last top-level "class" member is the string "TPV"
    bool has_mode, has_lat, has_lon, has_eph;
    int mode;
    double lat, lon, eph;  // degrees, degrees, metres
    double time;           // seconds since 1970, 0 without a time
};

// The next character of a well-formed JSON string's text at *p (between its quotes),
// escapes decoded; a \u escape outside ASCII gives 0x80, which no name here holds.
// Returns -1 at the closing quote.
static int jsonchar(const char **p)
{
    const char *q = *p;
    if (*q == '"')
        return -1;
    if (*q != '\\') {
        *p = q + 1;
        return (unsigned char)*q;
    }
    char e = q[1];
    *p = q + 2;
    switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': {
        *p = q + 6;
        unsigned v = 0;
        for (int i = 2; i < 6; i++)
            v = v * 16 + (unsigned)(isdigit09(q[i]) ? q[i] - '0' : (tolower((unsigned char)q[i]) - 'a' + 10));
        return v < 0x80 ? (int)v : 0x80;
    }
    default: return (unsigned char)e;  // '"', '\\' or '/'
    }
}

// True when the well-formed JSON string at p (its opening quote) is word, however its
// characters are escaped.
static bool jsonis(const char *p, const char *word)
{
    p++;
    for (;; word++) {
        int c = jsonchar(&p);
        if (c < 0 || *word == '\0')
            return c < 0 && *word == '\0';
        if (c != (unsigned char)*word)
            return false;
    }
}

// Reads the top-level members of a well-formed report object at p into r, in any order;
// members of other names, and nested values, are passed over. The last of two same
// names wins.
static void readreport(const char *p, Report *r)
{
    *r = Report{};
    p = jsonspace(p + 1);
    while (*p == '"') {
        const char *name = p;
        const char *end = jsonstring(p);
        p = jsonspace(jsonspace(end) + 1);  // past the ':'
        const char *after = jsonvalue(p, 1);
        bool number = *p == '-' || isdigit09(*p);
        double v = number ? strtod(p, nullptr) : 0.0;
        bool mode = v == 0.0 || v == 1.0 || v == 2.0 || v == 3.0;
        if (jsonis(name, "class"))
            r->tpv = *p == '"' && jsonis(p, "TPV");
        else if (number && mode && jsonis(name, "mode"))
            r->has_mode = true, r->mode = (int)v;
        else if (number && jsonis(name, "lat"))
            r->has_lat = true, r->lat = v;
        else if (number && jsonis(name, "lon"))
            r->has_lon = true, r->lon = v;
        else if (number && jsonis(name, "eph"))
            r->has_eph = true, r->eph = v;
        else if (*p == '"' && jsonis(name, "time"))
            r->time = gps_parsetime(p + 1, after - 1);
        p = jsonspace(after);
        if (*p == ',')
            p = jsonspace(p + 1);
    }
}

// Takes one complete line (NUL-terminated, in line) as a report: one well-formed JSON
// object, white space around it allowed, whose "class" is "TPV".
static void takeline(char *text, size_t len)
{
    const char *start = jsonspace(text);
    if (*start != '{')
        return;
    const char *end = jsonvalue(start, 0);
    if (!end || (size_t)(jsonspace(end) - text) != len)
        return;
    Report report;
    readreport(start, &report);
    if (!report.tpv || !report.has_mode)
        return;
    int mode = report.mode;
    if (mode != GPS_2D && mode != GPS_3D) {
        if (mode == GPS_NOFIX) {
            gps_fix.mode = GPS_NOFIX;
            gps_fix.at = gps_clock();
        }
        return;
    }
    double lat = report.lat, lon = report.lon;
    if (!report.has_lat || !report.has_lon || !std::isfinite(lat) || !std::isfinite(lon) ||
        fabs(lat) > 90.0 || fabs(lon) > 180.0)
        return;
    double eph = report.has_eph ? report.eph : 0.0;
    gps_fix.mode = mode;
    gps_fix.lat = lat;
    gps_fix.lon = lon;
    gps_fix.eph = std::isfinite(eph) && eph > 0.0 ? eph : 0.0;
    gps_fix.time = report.time;
    gps_fix.at = gps_clock();
    gps_fix.seq++;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
static long daysfrom1970(long y, long m, long d)
{
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

double gps_parsetime(const char *text, const char *end)
{
    // Fields of "YYYY-MM-DDTHH:MM:SS": offset, width and the character after each.
    static const struct { int at, width; char next; long low, high; } fields[6] = {
        {0, 4, '-', 1970, 9999}, {5, 2, '-', 1, 12}, {8, 2, 'T', 1, 31},
        {11, 2, ':', 0, 23}, {14, 2, ':', 0, 59}, {17, 2, 0, 0, 60},
    };
    size_t len = end ? (size_t)(end - text) : strlen(text);
    if (len < 20)
        return 0.0;
    long v[6];
    for (int f = 0; f < 6; f++) {
        v[f] = 0;
        for (int i = 0; i < fields[f].width; i++) {
            char c = text[fields[f].at + i];
            if (!isdigit09(c))
                return 0.0;
            v[f] = v[f] * 10 + (c - '0');
        }
        if (v[f] < fields[f].low || v[f] > fields[f].high)
            return 0.0;
        if (fields[f].next && text[fields[f].at + fields[f].width] != fields[f].next)
            return 0.0;
    }
    size_t i = 19;
    double fraction = 0.0, unit = 0.1;
    if (text[i] == '.')
        for (i++; i < len && isdigit09(text[i]); i++, unit /= 10.0)
            fraction += (text[i] - '0') * unit;
    if (i + 1 != len || text[i] != 'Z')
        return 0.0;
    long days = daysfrom1970(v[0], v[1], v[2]);
    return (double)days * 86400.0 + (double)(v[3] * 3600 + v[4] * 60 + v[5]) + fraction;
}

void gps_feed(const char *bytes, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        char c = bytes[i];
        if (c == '\n') {
            if (!line_dropped) {
                line[line_len] = 0;
                takeline(line, line_len);
            }
            line_len = 0;
            line_dropped = false;
        } else if (line_dropped) {
            continue;
        } else if (line_len + 1 < sizeof line) {
            line[line_len++] = c;
        } else {
            line_len = 0;
            line_dropped = true;
        }
    }
}

void gps_reset()
{
    unsigned seq = gps_fix.seq;  // counts on, so that no later fix looks followed already
    gps_fix = GpsFix{};
    gps_fix.seq = seq;
    line_len = 0;
    line_dropped = false;
}

// ---- the marker --------------------------------------------------------------------

// Where a marker is drawn: its centre and the radius of its error circle (0: none).
struct Mark {
    bool shown;
    Sint16 sx, sy, r;  // pixels
    bool operator!=(const Mark &o) const
    {
        return shown != o.shown || (shown && (sx != o.sx || sy != o.sy || r != o.r));
    }
};
static Mark drawn;  // the marker of the last map frame

static bool fresh(Uint32 now)
{
    return config.gps && (gps_fix.mode == GPS_2D || gps_fix.mode == GPS_3D) &&
           now - gps_fix.at <= GPS_STALE_MS;
}

// A screen coordinate cut toward zero, as the overlays place theirs; false off the
// 16-bit range, where nothing is drawn.
static bool fit16(float v, Sint16 *out)
{
    if (!(v >= -32768.0f && v < 32768.0f))
        return false;
    *out = (Sint16)(int)v;
    return true;
}

// The marker of the fix for the view centre (x, y) at zoom z: the fix converted as the
// overlays' points are, the error in metres over the metres a pixel spans there.
static Mark markof(float x, float y, int z, Uint32 now)
{
    Mark m = {false, 0, 0, 0};
    if (!fresh(now))
        return m;
    float px, py;
    latlon2xy((float)gps_fix.lat, (float)gps_fix.lon, &px, &py, z);
    if (!fit16(toscreen(px, x, SCREEN_CX), &m.sx) || !fit16(toscreen(py, y, SCREEN_CY), &m.sy))
        return m;
    m.shown = true;
    if (gps_fix.eph > 0.0) {
        double pixels = TILE_PX * worldtiles(z);
        double metres = EQUATOR_M * cos(gps_fix.lat * M_PI / 180.0) / pixels;  // per pixel
        double r = gps_fix.eph / metres;
        if (r >= 1.0 && r <= RADIUS_MAX)
            m.r = (Sint16)r;
    }
    return m;
}

void gps_draw(SDL_Surface *surface, float x, float y, int z)
{
    drawn = markof(x, y, z, gps_clock());
    if (!surface || !drawn.shown)
        return;
    if (drawn.r > 0)
        circleColor(surface, drawn.sx, drawn.sy, drawn.r, ERROR_COLOUR);
    filledCircleColor(surface, drawn.sx, drawn.sy, DOT_RADIUS + 1, DOT_RIM);
    filledCircleColor(surface, drawn.sx, drawn.sy, DOT_RADIUS, DOT_COLOUR);
}

// ---- following ---------------------------------------------------------------------

// Moves the view onto a fix not followed yet; true when that moved it a pixel or more.
static bool follow()
{
    followed_seq = gps_fix.seq;
    float px, py;
    latlon2xy((float)gps_fix.lat, (float)gps_fix.lon, &px, &py, mapview.z);
    return mapview_follow(px, py) != 0;
}

int gps_follow()
{
    Uint32 now = gps_clock();
    if (redrawn && now - redrawn_at < FOLLOW_MS)
        return 0;
    bool moved = !paused && fresh(now) && gps_fix.seq != followed_seq && follow();
    // Also a paused view shows the marker where the newest fix is, and drops a stale one.
    if (!moved && !(markof(mapview.x, mapview.y, mapview.z, now) != drawn))
        return 0;
    redrawn = true;
    redrawn_at = now;
    return 1;
}

void gps_pause() { paused = true; }

void gps_resume()
{
    paused = false;
    redrawn = false;
    followed_seq = 0;
}

int gps_paused() { return paused ? 1 : 0; }
