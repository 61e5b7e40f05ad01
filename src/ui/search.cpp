// The search screens: the address search and the directions ask for text on the screen,
// call the web services of services.txt through fetch.h and move the view; the search
// falls back on the offline gazetteer. Owns only the two hooks, which tests point elsewhere.
#include "ui/search.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/config.h"
#include "core/files.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/found.h"
#include "geo/coords.h"
#include "geo/gazetteer.h"
#include "geo/gps.h"
#include "geo/kml.h"
#include "geo/track.h"
#include "geo/services.h"
#include "tiles/fetch.h"
#include "tiles/views.h"
#include "ui/notice.h"
#include "ui/placelist.h"
#include "ui/textinput.h"

// ---- search state ------------------------------------------------------------------
static char search_kept[48];  // the address of the last search that found nothing, bytes
int (*search_askfor)(SDL_Surface *, int, int, char *, int) = textinput;  // the text source
int (*search_placechoice)(const Place *, int, const char *) = placelist;  // the offline answers

static const int ADDRESS_LIMIT = 46;  // textinput's maxlen: at most 47 characters
static const int ADDRESS_SIZE = ADDRESS_LIMIT + 2;  // address buffer, bytes
static const long HTTP_ERROR = 400;   // the first HTTP status that is no answer
static const char *const ROUTE_PATH = "kml/route.kml";
static const char *const ROUTE_TEMP = "kml/route.kml.tmp";  // the answer while it arrives

// The prompt panel and its text lines, on next.
static const int BOX_X = SCREEN_MIDX, BOX_Y = 28, BOX_W = 314, BOX_H = 54, BOX_ALPHA = 200;
static const int TEXT_X = 8, LINE1_Y = 8, LINE2_Y = 20, ENTRY_Y = 40;

// ---- the commands ------------------------------------------------------------------

// Draws the prompt panel with its lines (line2 may be NULL) and reads the text into
// address (ADDRESS_SIZE bytes, the entry going on from what it holds), always
// terminated. 0 when the user cancelled the entry.
static int prompt(const char *line1, const char *line2, char *address)
{
    drawbox(video_next, BOX_X, BOX_Y, BOX_W, BOX_H, BOX_ALPHA);
    drawtext(video_next, TEXT_X, LINE1_Y, line1);
    if (line2)
        drawtext(video_next, TEXT_X, LINE2_Y, line2);
    int typed = search_askfor(video_next, TEXT_X, ENTRY_Y, address, ADDRESS_LIMIT);
    address[ADDRESS_SIZE - 1] = 0;
    return typed;
}

// Whether snprintf's result n says the URL fitted into its URL_SIZE bytes.
static bool fits(int n) { return n >= 0 && n < URL_SIZE; }

// Centres the view on a place at zoom level zoom and marks it: where every search that
// found something goes.
static void goplace(float lat, float lon, int zoom)
{
    float px, py;
    latlon2xy(lat, lon, &px, &py, zoom);
    mapview_jump(px, py, zoom, mapview.s);
    found_mark(px, py, zoom);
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
    FetchReply reply = fetch_get(url, AGENT_SERVICE);
    if (reply.failed || reply.status >= HTTP_ERROR)
        return FAILED;
    int answer, accuracy;
    float lat, lon;
    bool parsed;
    {
        ResponseHold hold;
        parsed = geoparse((const char *)fetch_response, (size_t)reply.count, &answer, &accuracy, &lat, &lon);
    }
    if (!parsed)
        return FAILED;
    if (answer != 200)
        return NOT_FOUND;
    if (accuracy < 0 || accuracy >= GEOZOOMS || !std::isfinite(lat) || !std::isfinite(lon))
        return FAILED;
    goplace(lat, lon, geozoom[accuracy]);
    return FOUND;
}

// Looks address up in the offline gazetteer: one place found is gone to at once, several
// are listed to choose from, none is said. Returns whether it went to a place.
static bool offlinegeocode(const char *address)
{
    Place found[PLACELIST_LINES];
    int n = gazetteer_find(address, found, PLACELIST_LINES);
    int pick = n == 1 ? 0 : search_placechoice(found, n, address);
    if (pick < 0 || pick >= n)
        return false;
    goplace(found[pick].lat, found[pick].lon, placezoom(found[pick].population));
    return true;
}

void geocode()
{
    char address[ADDRESS_SIZE];
    static_assert(sizeof search_kept == ADDRESS_SIZE, "the kept address fits the entry");
    memcpy(address, search_kept, sizeof address);  // a search that found nothing goes on
    if (!prompt("Enter address:", nullptr, address))
        return;
    Answer a = FAILED;
    if (fetch_online() && geocode_url[0] && geocode_key[0])
        a = webgeocode(address);
    bool found = a == FOUND || (a == FAILED && offlinegeocode(address));
    // What found nothing is offered again at the next search, to be corrected.
    snprintf(search_kept, sizeof search_kept, "%s", found ? "" : address);
}

// A directions answer being written to its file, and its bytes so far.
void directions()
{
    // Without a routing service there is nothing to ask for the addresses.
    if (!directions_url[0]) {
        notice("No directions: no routing service", "is set (services.txt).");
        return;
    }
    char address[ADDRESS_SIZE] = "";
    if (!prompt("Enter departure address:", nullptr, address))
        return;
    char from[URL_SIZE];
    int fromok = fetch_escape(address, from, sizeof from) == 0;
    address[0] = 0;
    if (!prompt("Enter destination address:", nullptr, address))
        return;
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
    long got = fetch_tofile(url, AGENT_SERVICE, f, KML_BYTES_MAX);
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
    file_syncdir(ROUTE_PATH);  // the route outlives a power cut as the state files do
    kml_free();
    kml_load();
    track_loadall();
    config.kml = 1;
}
