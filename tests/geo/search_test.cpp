// Address search and directions: services.txt, the parse of a geocoding answer, the
// requests both commands send to the local server, and what each answer changes.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "geo/coords.h"
#include "geo/gazetteer.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "geo/services.h"
#include "support/support.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/views.h"
#include "ui/placelist.h"
#include "ui/search.h"
#include "ui/textinput.h"

// A key made only of the bytes a key may hold, so it goes into the URL as it is.
static const char KEY[] = "TEST-key_0123.~abc";
// The answer for Paris at the most precise accuracy, for /say/.
static const char PARIS[] = "200%2C8%2C48.8566%2C2.3522";
static const float PARIS_LAT = 48.8566f, PARIS_LON = 2.3522f;
// The view before a command, far from anywhere an answer moves it.
static const float X0 = 0.75f, Y0 = 0.5f;
static const int Z0 = 13;

// ---- the text source ---------------------------------------------------------------

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// One call of the entry: its arguments and a copy of next as it was then.
struct Ask {
    SDL_Surface *surface;
    int x, y, maxlen;
    Surface seen;
    std::string given;  // the text the entry was given to go on from
};
static std::vector<std::string> typed;  // what the user "types", one text per entry
static const std::string CANCEL = "\x1b";  // a text that stands for the entry cancelled
static std::vector<Ask> asked;          // every entry so far

static int fakeentry(SDL_Surface *surface, int ex, int ey, char *buffer, int maxlen)
{
    std::string t = asked.size() < typed.size() ? typed[asked.size()] : "";
    asked.push_back({surface, ex, ey, maxlen,
                     Surface(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE), SDL_FreeSurface),
                     std::string(buffer, strnlen(buffer, (size_t)maxlen + 2))});
    snprintf(buffer, maxlen + 2, "%s", t == CANCEL ? "paris" : t.c_str());
    return t != CANCEL;
}

// The offline search's answers as search_placechoice got them, and what the fake answers.
struct Offered {
    std::vector<std::string> names;
    std::string typed;
};
static std::vector<Offered> offered;
static int pick = -1;

static int fakechoice(const Place *places, int count, const char *text)
{
    Offered o;
    for (int i = 0; i < count; i++)
        o.names.push_back(places[i].name);
    o.typed = text;
    offered.push_back(o);
    return pick;
}

static bool samepixels(SDL_Surface *a, SDL_Surface *b)
{
    if (a->w != b->w || a->h != b->h || a->pitch != b->pitch)
        return false;
    int bytes = a->w * a->format->BytesPerPixel;
    for (int r = 0; r < a->h; r++)
        if (memcmp((Uint8 *)a->pixels + r * a->pitch, (Uint8 *)b->pixels + r * b->pitch, bytes))
            return false;
    return true;
}

// ---- helpers -----------------------------------------------------------------------

static void useservices(const std::string &geo, const std::string &dir, const std::string &key)
{
    std::string t;
    if (!geo.empty())
        t += "geocode_url " + geo + "\n";
    if (!dir.empty())
        t += "directions_url " + dir + "\n";
    if (!key.empty())
        t += "geocode_key " + key + "\n";
    writefile("services.txt", t);
    ASSERT_EQ(services_load("services.txt"), 0);
}

static std::string unreachable() { return "http://127.0.0.1:" + std::to_string(closedport()); }

static std::vector<placemark *> nodes()
{
    std::vector<placemark *> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n);
    return v;
}

static const std::string HOME_KML =
    "<?xml version=\"1.0\"?>\n<kml><Placemark><name>Home</name><Point>"
    "<coordinates>2.0,48.0,0</coordinates></Point></Placemark></kml>\n";

// A run directory with kml/, the server, a handle, the fake entry, and the view at
// (X0, Y0, Z0) with overlays off.
class SearchBase : public ::testing::Test {
protected:
    RunDir dir;
    TileServer srv;

    void SetUp() override
    {
        video_start();
        mkdir("kml", 0755);
        curl_global_init(CURL_GLOBAL_ALL);
        ASSERT_EQ(fetch_open(), 0);
        search_askfor = fakeentry;
        search_placechoice = fakechoice;
        gazetteer_close();
        offered.clear();
        pick = -1;
        typed.clear();
        asked.clear();
        kml_free();
        config.kml = 0;
        resetview();
    }
    void TearDown() override
    {
        fetch_close();
        search_askfor = textinput;
        search_placechoice = placelist;
        gazetteer_close();
        asked.clear();
        kml_free();
        services_load("no-such-file");
    }
    static void resetview()
    {
        mapview.x = X0;
        mapview.y = Y0;
        mapview.z = Z0;
    }
    static void expectunmoved()
    {
        EXPECT_EQ(mapview.x, X0);
        EXPECT_EQ(mapview.y, Y0);
        EXPECT_EQ(mapview.z, Z0);
    }
    static void expectat(float lat, float lon, int zoom)
    {
        float ex, ey;
        latlon2xy(lat, lon, &ex, &ey, zoom);
        EXPECT_EQ(mapview.z, zoom);
        EXPECT_EQ(mapview.x, ex);
        EXPECT_EQ(mapview.y, ey);
    }
    // Geocodes typed text against geocode_url base + prefix.
    void geocodeat(const std::string &prefix, const std::string &text = "Paris")
    {
        useservices(srv.base() + prefix, "", KEY);
        typed = {text};
        asked.clear();
        geocode();
    }
};

class Geocode : public SearchBase {};
class Directions : public SearchBase {};
class Services : public SearchBase {};

// ---- services.txt ------------------------------------------------------------------

TEST_F(Services, NameValueLines)
{
    std::string v255(255, 'a'), v256(256, 'a'), v5000(5000, 'a');
    struct Row {
        const char *name;
        std::string file;
        std::string geo, dir, key;  // what the three settings hold afterwards
    } rows[] = {
        {"all three", "geocode_url http://g\ndirections_url http://d\ngeocode_key k-_.~9Z\n",
         "http://g", "http://d", "k-_.~9Z"},
        {"tabs, CRLF, no last line end", " geocode_url\thttp://g \r\ngeocode_key  k\r\ndirections_url http://d",
         "http://g", "http://d", "k"},
        {"unknown names and blank lines", "\n\ncolour blue\ngeocode_urls http://x\n# geocode_url http://y\n",
         "", "", ""},
        {"a line without a value keeps the earlier one", "geocode_url http://g\ngeocode_url\ngeocode_url   \n",
         "http://g", "", ""},
        {"a later value wins", "geocode_url http://a\ngeocode_url http://b\n", "http://b", "", ""},
        {"255 bytes fit", "geocode_url " + v255 + "\n", v255, "", ""},
        {"256 bytes are refused", "geocode_url http://g\ngeocode_url " + v256 + "\n", "", "", ""},
        {"a line longer than any buffer", "geocode_key " + v5000 + "\ndirections_url http://d\n", "",
         "http://d", ""},
        {"a second word is refused", "geocode_url http://g extra\n", "", "", ""},
        {"key bytes that would change the URL",
         "geocode_key abc&q=x\ngeocode_url http://g\n", "http://g", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        writefile("services.txt", r.file);
        ASSERT_EQ(services_load("services.txt"), 0);
        EXPECT_EQ(geocode_url, r.geo);
        EXPECT_EQ(directions_url, r.dir);
        EXPECT_EQ(geocode_key, r.key);
    }
    for (const char *bad : {"abc%20", "ab/c", "a+b", "a#b", "a?b", "k\x01y", "k\xe9y", "a=b"}) {
        SCOPED_TRACE(bad);
        writefile("services.txt", std::string("geocode_key ") + bad + "\n");
        ASSERT_EQ(services_load("services.txt"), 0);
        EXPECT_STREQ(geocode_key, "");
    }
    writefile("services.txt", "geocode_url http://g\x7f\n");
    services_load("services.txt");
    EXPECT_STREQ(geocode_url, "");

    useservices("http://g", "http://d", "k");
    EXPECT_EQ(services_load("no-such-file"), -1);
    EXPECT_STREQ(geocode_url, "");
    EXPECT_STREQ(directions_url, "");
    EXPECT_STREQ(geocode_key, "");
}

// The geocoder and the route service are told which program asks, as the tile servers
// are, and whom to reach when services.txt gives a contact; a contact that would break
// the header is refused like any bad value.
TEST_F(Services, RequestsNameTheProgramAndTheUsersContact)
{
    struct Row {
        const char *line;   // in services.txt
        const char *agent;  // both requests' User-Agent
    } rows[] = {
        {"contact mailto:maps@example.org", "Orvista 2.2 (mailto:maps@example.org)"},
        {"", "Orvista 2.2"},  // none left from the file read before
        {"contact https://example.org/me", "Orvista 2.2 (https://example.org/me)"},
        {"contact a(b)", "Orvista 2.2"},
        {"contact back\\slash", "Orvista 2.2"},
        {"contact two words", "Orvista 2.2"},
        {"contact \x01", "Orvista 2.2"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        writefile("services.txt", "geocode_url " + srv.base() + "/say/" + PARIS + "\ngeocode_key " + KEY +
                                      "\ndirections_url " + srv.base() + "/route\n" + r.line + "\n");
        ASSERT_EQ(services_load("services.txt"), 0);
        srv.clearlog();
        typed = {"Paris"};
        geocode();
        typed = {"Paris", "London"};
        directions();
        std::vector<Request> req = srv.requests();
        ASSERT_EQ(req.size(), 2u);
        for (const Request &q : req)
            EXPECT_EQ(q.agent, r.agent) << q.path;
    }
}

// Whatever is missing, the search still asks for its text, the directions too unless the
// routing service is missing; then they send nothing and change nothing: no view move,
// no route file, overlays as they were.
TEST_F(Services, MissingSettingOrHandleMakesNoRequest)
{
    writefile("kml/route.kml", HOME_KML);
    struct Row {
        const char *name;
        const char *file;  // services.txt, or NULL for none; BASE is the server
        bool handle;
    } rows[] = {
        {"no file", nullptr, true},
        {"empty file", "", true},
        {"no key", "geocode_url BASE/say/200%2C8%2C1%2C1\n", true},
        {"no geocoding or directions service", "geocode_key KEY\n", true},
        {"no handle", "geocode_url BASE/say/200%2C8%2C1%2C1\ndirections_url BASE/route\ngeocode_key KEY\n",
         false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        unlink("services.txt");
        if (r.file) {
            std::string t = r.file;
            for (size_t at; (at = t.find("BASE")) != std::string::npos;)
                t.replace(at, 4, srv.base());
            for (size_t at; (at = t.find("KEY")) != std::string::npos;)
                t.replace(at, 3, KEY);
            writefile("services.txt", t);
        }
        services_load("services.txt");
        if (!r.handle)
            fetch_close();
        srv.clearlog();
        asked.clear();
        typed = {"Paris", "Berlin", "London"};
        resetview();
        config.kml = 0;
        geocode();
        // Without a routing service a panel says so until a key, and nothing is asked.
        bool routing = directions_url[0] != 0;
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        if (!routing)
            SDL_PushEvent(&key);
        directions();
        fetch_open();
        EXPECT_EQ(asked.size(), routing ? 3u : 1u);
        EXPECT_EQ(SDL_PollEvent(&key), 0);
        EXPECT_TRUE(srv.requests().empty());
        expectunmoved();
        EXPECT_EQ(readfile("kml/route.kml"), HOME_KML);
        EXPECT_EQ(config.kml, 0);
        EXPECT_EQ(kml_list, nullptr);
    }
}

// The key goes into requests only: loading it, a refused line holding it, searching and
// routing write nothing anywhere a user or a log could see.
TEST_F(Services, KeyNeverPrinted)
{
    const std::string secret = "S3cr3t-Token_do.not~print";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    writefile("services.txt", "geocode_key " + secret + "\ngeocode_key " + secret + "&x\n"
                              "geocode_key " + secret + "\ngeocode_url " + srv.base() + "/say/" + PARIS +
                              "\ndirections_url " + srv.base() + "/route\n");
    services_load("services.txt");
    typed = {"Paris", "Paris", "London"};
    geocode();
    directions();
    useservices(unreachable(), unreachable(), secret);
    typed = {"Paris", "Paris", "London"};
    asked.clear();
    geocode();
    directions();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    EXPECT_STREQ(geocode_key, secret.c_str());
    // The request did carry it.
    ASSERT_FALSE(srv.requests().empty());
    EXPECT_NE(srv.requests()[0].path.find("key=" + secret + "&"), std::string::npos);
}

// ---- the geocoding answer ----------------------------------------------------------

TEST(Search, GeoparseReadsOnlyItsBytes)
{
    struct Row {
        const char *name;
        std::string text;
        size_t len;  // bytes given; text.size() when 0 and want is 1
        int want;
        int status, accuracy;
        float lat, lon;
    } rows[] = {
        {"four fields", "200,8,48.8566,2.3522", 20, 1, 200, 8, 48.8566f, 2.3522f},
        {"more after the fields", "602,0,-33.5,-70.25,extra\n", 25, 1, 602, 0, -33.5f, -70.25f},
        {"cut by its length", "200,8,48.8566,2.3522", 13, 0, 0, 0, 0, 0},
        {"nothing received", "200,8,48.8566,2.3522", 0, 0, 0, 0, 0, 0},
        {"a zero byte ends it", std::string("200,8\0,48.8566,2.3522", 21), 21, 0, 0, 0, 0, 0},
        {"three fields", "200,8,48.8566", 13, 0, 0, 0, 0, 0},
        {"no number", "<html>", 6, 0, 0, 0, 0, 0},
        {"semicolons", "200;8;48;2", 10, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        int st = -7, ac = -7;
        float la = -7, lo = -7;
        EXPECT_EQ(geoparse(r.text.data(), r.len, &st, &ac, &la, &lo), r.want);
        if (r.want) {
            EXPECT_EQ(st, r.status);
            EXPECT_EQ(ac, r.accuracy);
            EXPECT_EQ(la, r.lat);
            EXPECT_EQ(lo, r.lon);
        }
    }

    // A whole buffer of answer without a terminator anywhere: only a prefix is read.
    const char head[] = "200,8,48.8566,2.3522";
    memset(fetch_response, '0', RESPONSE_SIZE);
    memcpy(fetch_response, head, strlen(head));
    int st, ac;
    float la, lo;
    EXPECT_EQ(geoparse((const char *)fetch_response, RESPONSE_SIZE, &st, &ac, &la, &lo), 1);
    EXPECT_EQ(st, 200);
    EXPECT_EQ(la, PARIS_LAT);
    EXPECT_EQ(lo, PARIS_LON);
    memset(fetch_response, '7', RESPONSE_SIZE);
    EXPECT_EQ(geoparse((const char *)fetch_response, RESPONSE_SIZE, &st, &ac, &la, &lo), 0);
}

// ---- geocode -----------------------------------------------------------------------

TEST_F(Geocode, QueryIsTheEscapedAddressWithKeyAndAgent)
{
    struct Row {
        const char *typed;
        const char *query;
    } rows[] = {
        {" ", "%20"},
        {"Rue de Rivoli, Paris", "Rue%20de%20Rivoli%2C%20Paris"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"&key=x?#/", "%26key%3Dx%3F%23%2F"},
        {"M\xfcnchen 100%", "M%FCnchen%20100%25"},
        {"", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        srv.clearlog();
        resetview();
        geocodeat(std::string("/say/") + PARIS, r.typed);
        std::vector<Request> req = srv.requests();
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].path, std::string("/say/") + PARIS + "/maps/geo?output=csv&key=" + KEY +
                                   "&q=" + r.query);
        EXPECT_EQ(req[0].agent, "Orvista 2.2");
        expectat(PARIS_LAT, PARIS_LON, 1);
    }
    // Words longer than the entry allows are cut to 47 characters.
    srv.clearlog();
    geocodeat(std::string("/say/") + PARIS, std::string(60, 'w'));
    ASSERT_EQ(srv.requests().size(), 1u);
    EXPECT_EQ(srv.requests()[0].path.substr(srv.requests()[0].path.find("&q=") + 3), std::string(47, 'w'));
}

TEST_F(Geocode, PromptOnNext)
{
    Uint32 green = SDL_MapRGB(video_next->format, 0, 200, 0);
    SDL_FillRect(video_next, nullptr, green);
    geocodeat(std::string("/say/") + PARIS);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].surface, video_next);
    EXPECT_EQ(asked[0].x, 8);
    EXPECT_EQ(asked[0].y, 40);
    EXPECT_EQ(asked[0].maxlen, 46);
    Surface want(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE), SDL_FreeSurface);
    SDL_FillRect(want.get(), nullptr, green);
    drawbox(want.get(), 160, 28, 314, 54, 200);
    drawtext(want.get(), 8, 8, "Enter address:");
    EXPECT_TRUE(samepixels(asked[0].seen.get(), want.get()));
}

// A cancelled entry asks no service, moves nothing, and a cancelled departure asks for
// no destination.
TEST_F(Geocode, CancelledEntryDoesNothing)
{
    geocodeat(std::string("/say/") + PARIS, CANCEL);
    useservices(srv.base() + "/say/" + PARIS, srv.base() + "/route", KEY);
    for (std::vector<std::string> t : {std::vector<std::string>{CANCEL}, {"Paris", CANCEL}}) {
        typed = t;
        asked.clear();
        directions();
        EXPECT_EQ(asked.size(), t.size());
    }
    EXPECT_TRUE(srv.requests().empty());
    expectunmoved();
    EXPECT_FALSE(exists("kml/route.kml"));
}

// A search that found nothing is offered again at the next one, to be corrected; one
// that found its place, or was cancelled after, starts anew; the directions always do.
TEST_F(Geocode, TextThatFoundNothingIsKeptForTheNextSearch)
{
    mkdir("data", 0755);
    writefile("data/places.dat", readfile(sourcedir() + "/data/places.dat"));
    useservices("", "", "");
    typed = {"xqzzy", "malmox", "malmo", "paris"};
    asked.clear();
    pick = -1;  // nothing chosen from a list
    for (int i = 0; i < 4; i++)
        geocode();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].given, "");
    EXPECT_EQ(asked[1].given, "xqzzy");
    EXPECT_EQ(asked[2].given, "malmox");
    EXPECT_EQ(asked[3].given, "");  // malmo was found
    // "paris" lists several and none was chosen: kept, and a cancel keeps it too.
    typed = {CANCEL, "x"};
    asked.clear();
    geocode();
    geocode();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].given, "paris");
    EXPECT_EQ(asked[1].given, "paris");
    useservices("", srv.base() + "/route", "");
    typed = {"a", "b"};
    asked.clear();
    directions();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].given, "");
    EXPECT_EQ(asked[1].given, "");
}

TEST_F(Geocode, AccuracyPicksTheZoom)
{
    struct Row {
        int accuracy, zoom;
    } rows[] = {{8, 1}, {0, 16}, {3, 9}, {5, 5}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.accuracy);
        resetview();
        geocodeat("/say/200%2C" + std::to_string(r.accuracy) + "%2C-33.8688%2C151.2093");
        expectat(-33.8688f, 151.2093f, r.zoom);
    }
    // Only x, y and z move.
    mapview.s = 7;
    config.kml = 0;
    geocodeat(std::string("/say/") + PARIS);
    EXPECT_EQ(mapview.s, 7);
    EXPECT_EQ(config.kml, 0);
}

// Before each request response holds a good answer, so reading past the bytes received
// or taking a failed transfer's leftovers would move the view.
// No answer moves the view; an answer that the service knows no such place keeps the
// search there, every other one asks the gazetteer (missing here: "not found" is said).
TEST_F(Geocode, AnswersThatChangeNothing)
{
    const char stale[] = "200,8,48.8566,2.3522";
    struct Row {
        const char *name;
        std::string prefix;  // after the server's base
        bool offline;        // the offline search is asked after it
    } rows[] = {
        {"status 404", "/say/404%2C8%2C48.8566%2C2.3522", false},
        {"status 0", "/say/0%2C8%2C48.8566%2C2.3522", false},
        {"short: three fields", "/say/200%2C8%2C48.8566", true},
        {"short: status only", "/say/200", true},
        {"empty answer", "/say/", true},
        {"accuracy 9", "/say/200%2C9%2C48.8566%2C2.3522", true},
        {"accuracy -1", "/say/200%2C-1%2C48.8566%2C2.3522", true},
        {"huge accuracy", "/say/200%2C4294967304%2C48.8566%2C2.3522", true},
        {"latitude nan", "/say/200%2C8%2Cnan%2C2.3522", true},
        {"longitude NaN", "/say/200%2C8%2C48.8566%2CNaN", true},
        {"latitude inf", "/say/200%2C8%2Cinf%2C2.3522", true},
        {"longitude -infinity", "/say/200%2C8%2C48.8566%2C-infinity", true},
        {"HTML page", "/text", true},
        {"HTTP 404 page", "/404", true},
        {"1100000-byte image", "/big", true},
        {"connection closed", "/close", true},
        {"good answer, cut transfer", std::string("/cut/") + PARIS, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        srv.clearlog();
        resetview();
        offered.clear();
        memset(fetch_response, 0, RESPONSE_SIZE);
        memcpy(fetch_response, stale, sizeof stale);
        testing::internal::CaptureStderr();
        geocodeat(r.prefix);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(srv.requests().size(), 1u);
        expectunmoved();
        ASSERT_EQ(offered.size(), r.offline ? 1u : 0u);
        if (r.offline) {
            EXPECT_TRUE(offered[0].names.empty());
            EXPECT_EQ(offered[0].typed, "Paris");
        }
    }
}

// Without a service, or when it fails, the typed text is looked up in the gazetteer:
// one place is gone to at once at the zoom of its size, several are offered and the one
// picked is gone to; a service that answers keeps the search as it was.
TEST_F(Geocode, OfflineGazetteerWhenTheServiceIsMissingOrFails)
{
    mkdir("data", 0755);
    writefile("data/places.dat", readfile(sourcedir() + "/data/places.dat"));
    Place malmo, paris[PLACELIST_LINES];
    ASSERT_EQ(gazetteer_find("malmo", &malmo, 1), 1);
    int parises = gazetteer_find("paris", paris, PLACELIST_LINES);
    ASSERT_GE(parises, 3);
    struct Row {
        const char *name;
        std::string geo;  // geocode_url: BASE is the server, "" none
        const char *text;
        int pick;         // what the user picks from a list
        int offers;       // lists offered: -1 for the answer of a working service
        const Place *at;  // where the view goes, or NULL
        int zoom;         // and at what zoom
    } rows[] = {
        {"no service, one place", "", "Malmo", -1, 0, &malmo, placezoom(malmo.population)},
        {"no service, several, the second picked", "", "paris", 1, 1, &paris[1],
         placezoom(paris[1].population)},
        {"no service, several, none picked", "", "PARIS", -1, 1, nullptr, 0},
        {"no service, none found", "", "xqzzy", -1, 1, nullptr, 0},
        {"service unreachable", unreachable(), "malmo", -1, 0, &malmo, placezoom(malmo.population)},
        {"service error page", "BASE/404", "malmo", -1, 0, &malmo, placezoom(malmo.population)},
        {"service answer in another form", "BASE/text", "malmo", -1, 0, &malmo,
         placezoom(malmo.population)},
        {"service knows no such place", "BASE/say/602%2C0%2C0%2C0", "malmo", -1, -1, nullptr, 0},
        {"service finds it", std::string("BASE/say/") + PARIS, "malmo", -1, -1, nullptr, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string geo = r.geo;
        if (geo.compare(0, 4, "BASE") == 0)
            geo = srv.base() + geo.substr(4);
        useservices(geo, "", KEY);
        resetview();
        offered.clear();
        pick = r.pick;
        typed = {r.text};
        asked.clear();
        geocode();
        ASSERT_EQ(offered.size(), r.offers > 0 ? 1u : 0u);
        if (r.offers > 0) {
            EXPECT_EQ(offered[0].typed, r.text);
            if (std::string(r.text) == "paris" || std::string(r.text) == "PARIS") {
                ASSERT_EQ((int)offered[0].names.size(), parises);
                EXPECT_EQ(offered[0].names[0], std::string(paris[0].name));
            } else {
                EXPECT_TRUE(offered[0].names.empty());
            }
        }
        if (r.at)
            expectat(r.at->lat, r.at->lon, r.zoom);
        else if (r.zoom == 1)
            expectat(PARIS_LAT, PARIS_LON, 1);
        else
            expectunmoved();
    }
}

TEST_F(Geocode, FailedTransferAfterASuccessChangesNothing)
{
    geocodeat(std::string("/say/") + PARIS);
    expectat(PARIS_LAT, PARIS_LON, 1);
    resetview();
    useservices(unreachable(), "", KEY);
    typed = {"Paris"};
    asked.clear();
    geocode();
    ASSERT_EQ(memcmp(fetch_response, "200,8,48.8566,2.3522", 20), 0);  // the old answer is still there
    expectunmoved();
}

// ---- directions --------------------------------------------------------------------

static const char ROUTE_COORDS[] = "2.3522,48.8566,0 -0.1276,51.5072,0";

TEST_F(Directions, RouteIsWrittenLoadedAndShown)
{
    writefile("kml/home.kml", HOME_KML);
    writefile("kml/route.kml", "<kml><Placemark><name>Old</name><Point><coordinates>1,1</coordinates>"
                               "</Point></Placemark></kml>");
    kml_load();
    ASSERT_EQ(nodes().size(), 2u);
    useservices("", srv.base() + "/route", "");
    typed = {"Gare du Nord, Paris", "King's Cross, London"};
    directions();

    ASSERT_EQ(asked.size(), 2u);
    std::vector<Request> req = srv.requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].path,
              "/route/maps?output=kml&saddr=Gare%20du%20Nord%2C%20Paris&daddr=King%27s%20Cross%2C%20London");
    EXPECT_EQ(req[0].agent, "Orvista 2.2");
    EXPECT_NE(readfile("kml/route.kml").find(ROUTE_COORDS), std::string::npos);
    EXPECT_EQ(readfile("kml/route.kml").find("Old"), std::string::npos);
    EXPECT_EQ(config.kml, 1);

    // The list was emptied and read again: Home once, the new route line, no Old.
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 2u);
    int lines = 0, homes = 0;
    for (placemark *n : v) {
        if (n->kind == KML_TRACK) {
            lines++;
            EXPECT_STREQ(n->name, "Route");
            EXPECT_EQ(((const gpx_track *)n->coordinates)->count, 2u);  // the two tuples
        }
        homes += n->name && strcmp(n->name, "Home") == 0;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(homes, 1);

    // The line is drawn: Paris to London crosses the screen at zoom 8 around Paris.
    float px, py;
    latlon2xy(PARIS_LAT, PARIS_LON, &px, &py, 8);
    SDL_FillRect(video_screen, nullptr, 0);
    kml_display(video_screen, px, py, 8);
    EXPECT_NE(pixel(video_screen, 160, 120), 0u);

    // A search on the same handle afterwards brings its own write callback back.
    geocodeat(std::string("/say/") + PARIS);
    expectat(PARIS_LAT, PARIS_LON, 1);
}

TEST_F(Directions, PromptsOnNext)
{
    Uint32 green = SDL_MapRGB(video_next->format, 0, 200, 0);
    SDL_FillRect(video_next, nullptr, green);
    useservices("", srv.base() + "/route", "");
    typed = {"A", "B"};
    directions();
    ASSERT_EQ(asked.size(), 2u);
    Surface want(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE), SDL_FreeSurface);
    SDL_FillRect(want.get(), nullptr, green);
    drawbox(want.get(), 160, 28, 314, 54, 200);
    drawtext(want.get(), 8, 8, "Enter departure address:");
    EXPECT_TRUE(samepixels(asked[0].seen.get(), want.get()));
    // The second prompt is drawn over the first, whatever the entry left there.
    drawbox(want.get(), 160, 28, 314, 54, 200);
    drawtext(want.get(), 8, 8, "Enter destination address:");
    EXPECT_TRUE(samepixels(asked[1].seen.get(), want.get()));
    for (const Ask &a : asked) {
        EXPECT_EQ(a.surface, video_next);
        EXPECT_EQ(a.x, 8);
        EXPECT_EQ(a.y, 40);
        EXPECT_EQ(a.maxlen, 46);
    }
}

// Only a whole answer of at most KML_BYTES_MAX with a 2xx status becomes the route: after
// any other the route of before stays, on disk and on the map, and no part of the
// answer is left behind.
TEST_F(Directions, FailedCutOrOversizedAnswerKeepsTheEarlierRoute)
{
    struct Row {
        const char *name;
        std::string base;
        const char *err;  // standard error
    } rows[] = {
        {"unreachable", unreachable(), ""},
        {"connection closed", srv.base() + "/close", ""},
        {"HTTP 404", srv.base() + "/404", ""},
        {"cut answer", srv.base() + "/cut/%3Ckml%3E", ""},
        {"endless answer", srv.base() + "/endless", "kml/route.kml: the answer is larger than 4 MiB, not kept\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        kml_free();
        writefile("kml/route.kml", HOME_KML);
        kml_load();
        ASSERT_EQ(nodes().size(), 1u);
        placemark *before = kml_list;
        config.kml = 0;
        useservices("", r.base, "");
        typed = {"Paris", "London"};
        asked.clear();
        testing::internal::CaptureStderr();
        directions();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_EQ(readfile("kml/route.kml"), HOME_KML);
        EXPECT_FALSE(exists("kml/route.kml.tmp"));
        EXPECT_EQ(kml_list, before);
        EXPECT_EQ(config.kml, 0);
    }
}

TEST_F(Directions, RouteFileThatCannotBeMadeChangesNothing)
{
    writefile("kml/home.kml", HOME_KML);
    useservices("", srv.base() + "/route", "");
    struct Row {
        const char *name;
        void (*make)();
        bool asks;  // the request goes out (the answer then has nowhere to go)
    } rows[] = {
        {"route.kml is a directory", [] { mkdir("kml/route.kml", 0755); }, true},
        {"no kml directory", [] {
             rmdir("kml/route.kml");
             unlink("kml/home.kml");
             rmdir("kml");
         }, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        r.make();
        kml_free();
        kml_load();
        placemark *before = kml_list;
        config.kml = 0;
        srv.clearlog();
        typed = {"Paris", "London"};
        asked.clear();
        directions();
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_EQ(srv.requests().size(), r.asks ? 1u : 0u);
        EXPECT_FALSE(exists("kml/route.kml.tmp"));
        EXPECT_EQ(kml_list, before);
        EXPECT_EQ(config.kml, 0);
    }
}
