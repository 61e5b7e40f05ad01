// Address search and directions: the service settings read from services.txt and the
// two commands that ask for text and call the services, the search falling back on the
// offline gazetteer. services_load alone writes the settings.
#include "geo/search.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/config.h"
#include "core/files.h"
#include "core/geometry.h"
#include "core/init.h"
#include "core/mapview.h"
#include "display/draw.h"
#include "geo/coords.h"
#include "geo/gazetteer.h"
#include "geo/gps.h"
#include "geo/kml.h"
#include "geo/track.h"
#include "tiles/fetch.h"
#include "tiles/views.h"
#include "ui/placelist.h"
#include "ui/textinput.h"

// ---- search state ------------------------------------------------------------------
const int geozoom[GEOZOOMS] = {
    // accuracy: 0   1   2  3  4  5  6  7  8
    16, 12, 10, 9, 7, 5, 3, 2, 1,
};
char geocode_url[SERVICE_SIZE];     // scheme and host, characters, or ""
char directions_url[SERVICE_SIZE];  // scheme and host, characters, or ""
char geocode_key[SERVICE_SIZE];     // the key, characters, or "" (never printed)
char gpsd_host[SERVICE_SIZE];       // numeric address, characters, or ""
char gpsd_port[SERVICE_SIZE];       // decimal port, characters, or ""
void (*search_askfor)(SDL_Surface *, int, int, char *, int) = textinput;  // the text source
int (*search_placechoice)(const Place *, int, const char *) = placelist;  // the offline answers

static const int ADDRESS_LIMIT = 46;  // textinput's maxlen: at most 47 characters
static const int ADDRESS_SIZE = ADDRESS_LIMIT + 2;  // address buffer, bytes
static const int LINE_SIZE = 1024;    // one services.txt line kept, bytes
static const int ANSWER_SIZE = 256;   // prefix of a geocoding answer that is parsed, bytes
static const long HTTP_ERROR = 400;   // the first HTTP status that is no answer
static const char *const ROUTE_PATH = "kml/route.kml";
static const char *const ROUTE_TEMP = "kml/route.kml.tmp";  // the answer while it arrives

// The prompt panel and its text lines, on next.
static const int BOX_X = SCREEN_MIDX, BOX_Y = 28, BOX_W = 314, BOX_H = 54, BOX_ALPHA = 200;
static const int TEXT_X = 8, LINE1_Y = 8, LINE2_Y = 20, ENTRY_Y = 40;

// What each services.txt name sets and which bytes its value may hold.
enum Allowed { URLCHARS, KEYCHARS, ADDRCHARS, DIGITS };
static const struct {
    const char *name;
    char *value;
    Allowed allowed;
} SERVICES[] = {
    // name            setting          bytes allowed
    {"geocode_url",    geocode_url,     URLCHARS},
    {"directions_url", directions_url,  URLCHARS},
    {"geocode_key",    geocode_key,     KEYCHARS},
    {"gpsd_host",      gpsd_host,       ADDRCHARS},
    {"gpsd_port",      gpsd_port,       DIGITS},
};

// ---- services.txt ------------------------------------------------------------------

// A URL may hold any printable ASCII but the space; a key only what needs no escaping
// in a query, so that it cannot change the structure of the URL it is put into; an
// address only what a numeric IPv4 or IPv6 address holds; a port only digits.
static bool allowedchar(unsigned char c, Allowed a)
{
    if (a == URLCHARS)
        return c > ' ' && c < 0x7F;
    if (a == ADDRCHARS)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '.' || c == ':';
    if (a == DIGITS)
        return c >= '0' && c <= '9';
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

// Reads one line into buf (size bytes), without its line end. Returns 0 at the end of
// the file, 1 for a line that fit, 2 for one that did not (its start is in buf, the
// rest is skipped).
static int readline(FILE *f, char *buf, size_t size)
{
    size_t n = 0;
    bool cut = false;
    int c;
    while ((c = getc(f)) != EOF && c != '\n') {
        if (n + 1 < size)
            buf[n++] = (char)c;
        else
            cut = true;
    }
    buf[n] = 0;
    if (c == EOF && n == 0 && !cut)
        return 0;
    return cut ? 2 : 1;
}

// Applies one "name value" line. A line without a value or with an unknown name
// changes nothing; a value that is too long, has a second word or holds a byte its
// setting may not hold empties that setting.
static void serviceline(char *line, bool cut)
{
    static const char SPACE[] = " \t\r\v\f";
    char *name = line + strspn(line, SPACE);
    size_t namelen = strcspn(name, SPACE);
    char *value = name + namelen;
    value += strspn(value, SPACE);
    size_t valuelen = strcspn(value, SPACE);
    const char *rest = value + valuelen;
    rest += strspn(rest, SPACE);
    if (namelen == 0 || (valuelen == 0 && !cut))
        return;
    for (const auto &svc : SERVICES) {
        if (strlen(svc.name) != namelen || strncmp(svc.name, name, namelen) != 0)
            continue;
        svc.value[0] = 0;
        if (cut || *rest || valuelen >= SERVICE_SIZE)
            return;
        for (size_t i = 0; i < valuelen; i++)
            if (!allowedchar((unsigned char)value[i], svc.allowed))
                return;
        snprintf(svc.value, SERVICE_SIZE, "%.*s", (int)valuelen, value);
        return;
    }
}

int services_load(const char *path)
{
    for (const auto &svc : SERVICES)
        svc.value[0] = 0;
    FILE *f = file_stream(path);
    if (!f)
        return -1;
    char line[LINE_SIZE];
    int got;
    while ((got = readline(f, line, sizeof line)) != 0)
        serviceline(line, got == 2);
    fclose(f);
    return 0;
}

// ---- the commands ------------------------------------------------------------------

// Reads a decimal int as "%d" does (leading space, a sign) and then the byte after it,
// which must be sep (0 for none). Out of int range counts as unreadable, where scanf
// would wrap it into range.
static bool readint(const char *&p, int *out, char sep)
{
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    p = end;
    if (sep && *p++ != sep)
        return false;
    return true;
}

// Reads a float as "%f" does, then the byte sep (0 for none).
static bool readfloat(const char *&p, float *out, char sep)
{
    char *end;
    float v = strtof(p, &end);
    if (end == p)
        return false;
    *out = v;
    p = end;
    if (sep && *p++ != sep)
        return false;
    return true;
}

int geoparse(const char *text, size_t len, int *status, int *accuracy, float *lat, float *lon)
{
    char buf[ANSWER_SIZE];
    size_t n = len < sizeof buf - 1 ? len : sizeof buf - 1;
    if (n > 0)
        memcpy(buf, text, n);
    buf[n] = 0;
    // The fields of "%d,%d,%f,%f", one after the other.
    const char *p = buf;
    return readint(p, status, ',') && readint(p, accuracy, ',') && readfloat(p, lat, ',') &&
           readfloat(p, lon, 0);
}

// Draws the prompt panel with its lines (line2 may be NULL) and reads the text into
// address (ADDRESS_SIZE bytes), always terminated.
static void prompt(const char *line1, const char *line2, char *address)
{
    drawbox(video_next, BOX_X, BOX_Y, BOX_W, BOX_H, BOX_ALPHA);
    drawtext(video_next, TEXT_X, LINE1_Y, line1);
    if (line2)
        drawtext(video_next, TEXT_X, LINE2_Y, line2);
    address[0] = 0;
    search_askfor(video_next, TEXT_X, ENTRY_Y, address, ADDRESS_LIMIT);
    address[ADDRESS_SIZE - 1] = 0;
}

// Whether snprintf's result n says the URL fitted into its URL_SIZE bytes.
static bool fits(int n) { return n >= 0 && n < URL_SIZE; }

// Centres the view on a place at zoom level zoom: where every search that found
// something goes.
static void goplace(float lat, float lon, int zoom)
{
    float px, py;
    latlon2xy(lat, lon, &px, &py, zoom);
    mapview_jump(px, py, zoom, mapview.s);
    gps_pause();  // the place found stays on screen
}

// What asking the geocoding service gave.
enum Answer { FOUND, NOT_FOUND, FAILED };

// Asks the geocoding service for address and goes to the place it answers. NOT_FOUND
// when it answered but knew no such place; FAILED when there was no answer in its form
// (no network, a time-out, an HTTP error, anything else).
static Answer webgeocode(const char *address)
{
    char q[URL_SIZE];
    if (fetch_escape(address, q, sizeof q) != 0)
        return FAILED;
    char url[URL_SIZE];
    int n = snprintf(url, sizeof url, "%s/maps/geo?output=csv&key=%s&q=%s", geocode_url,
                     geocode_key, q);
    if (!fits(n))
        return FAILED;
    // A failed transfer is no answer: what an earlier download left in the buffer must
    // not move the view.
    FetchReply reply = fetch_get(url, AGENT_BROWSER);
    if (reply.failed || reply.status >= HTTP_ERROR)
        return FAILED;
    int answer, accuracy;
    float lat, lon;
    if (!geoparse((const char *)fetch_response, (size_t)reply.count, &answer, &accuracy, &lat, &lon))
        return FAILED;
    if (answer != 200)
        return NOT_FOUND;
    if (accuracy < 0 || accuracy >= GEOZOOMS || !std::isfinite(lat) || !std::isfinite(lon))
        return FAILED;
    goplace(lat, lon, geozoom[accuracy]);
    return FOUND;
}

// Looks address up in the offline gazetteer: one place found is gone to at once, several
// are listed to choose from, none is said.
static void offlinegeocode(const char *address)
{
    Place found[PLACELIST_LINES];
    int n = gazetteer_find(address, found, PLACELIST_LINES);
    int pick = n == 1 ? 0 : search_placechoice(found, n, address);
    if (pick >= 0 && pick < n)
        goplace(found[pick].lat, found[pick].lon, placezoom(found[pick].population));
}

void geocode()
{
    char address[ADDRESS_SIZE];
    prompt("Enter address, up/down to change letters", "start to validate:", address);
    if (fetch_online() && geocode_url[0] && geocode_key[0] && webgeocode(address) != FAILED)
        return;
    offlinegeocode(address);
}

// A directions answer being written to its file, and its bytes so far.
void directions()
{
    char address[ADDRESS_SIZE];
    prompt("Enter departure address:", nullptr, address);
    char from[URL_SIZE];
    int fromok = fetch_escape(address, from, sizeof from) == 0;
    prompt("Enter destination address:", nullptr, address);
    char to[URL_SIZE];
    int took = fetch_escape(address, to, sizeof to) == 0;
    char url[URL_SIZE];
    int n = -1;
    if (fromok && took)
        n = snprintf(url, sizeof url, "%s/maps?output=kml&saddr=%s&daddr=%s", directions_url,
                     from, to);
    // Without a service or a handle there is no request, and the route of an earlier
    // request stays as it was.
    if (!fits(n) || !fetch_online() || !directions_url[0])
        return;
    // The answer goes to a file of its own and becomes the route only when it came whole
    // and within KML_BYTES_MAX; otherwise the route of an earlier request stays.
    FILE *f = file_create(ROUTE_TEMP);
    if (!f)
        return;
    long got = fetch_tofile(url, AGENT_BROWSER, f, KML_BYTES_MAX);
    bool ok = got >= 0;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (got == -2)
        fprintf(stderr, "%s: the answer is larger than %d MiB, not kept\n", ROUTE_PATH, KML_BYTES_MAX >> 20);
    if (!ok || rename(ROUTE_TEMP, ROUTE_PATH) != 0) {
        unlink(ROUTE_TEMP);
        return;
    }
    kml_free();
    kml_load();
    track_loadall();
    config.kml = 1;
}
