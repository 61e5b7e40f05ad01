// The GPS position: gpsd's reports as the stream brings them, services.txt's gpsd
// settings, the marker, the following, and the connection to gpsd started by gpsfake
// replaying receiver logs (made ones and real ones).
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "app/loop.h"
#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/view.h"
#include "geo/coords.h"
#include "geo/gps.h"
#include "geo/services.h"
#include "support/gpsfake.h"
#include "support/support.h"
#include "tiles/memory.h"
#include "tiles/views.h"

// ---- a clock the tests move --------------------------------------------------------

static Uint32 now_ms = 100000;  // what gps_clock() returns here, ms
static Uint32 testclock() { return now_ms; }

static std::string tpv(int mode, double lat, double lon, const char *more = "")
{
    char buf[512];
    snprintf(buf, sizeof buf,
             "{\"class\":\"TPV\",\"device\":\"/dev/pts/1\",\"mode\":%d,\"lat\":%.9f,"
             "\"lon\":%.9f%s}\n", mode, lat, lon, more);
    return buf;
}

static void feed(const std::string &s) { gps_feed(s.data(), s.size()); }

// Fresh module state on a test clock, gps on, the view at zoom 4 near Paris.
class Gps : public ::testing::Test {
protected:
    void SetUp() override
    {
        gps_clock = testclock;
        now_ms = 100000;
        config.gps = 1;
        gps_reset();
        gps_resume();
        mapview.x = 1000.0f;
        mapview.y = 700.0f;
        mapview.z = 4;
    }
    void TearDown() override
    {
        config.gps = 0;
        gps_poll();  // closes any connection
        config.gps = 1;
        gps_clock = SDL_GetTicks;
        services_load("no-such-file");
    }
};

// ---- reports -----------------------------------------------------------------------

TEST_F(Gps, ReportsThatGiveAFixAndThoseThatDoNot)
{
    const std::string longline = "{\"class\":\"TPV\",\"mode\":3,\"tag\":\"" +
                                 std::string(5000, 'x') + "\",\"lat\":1,\"lon\":2}\n";
    static const struct {
        const char *what;
        std::string stream;
        int mode;            // gps_fix.mode after the stream
        double lat, lon, eph;  // the fix, when mode is 2 or 3
    } cases[] = {
        {"3D fix with error", tpv(3, 48.8566, 2.3522, ",\"eph\":19.0"), 3, 48.8566, 2.3522, 19.0},
        {"2D fix, no error", tpv(2, -33.5, -70.25), 2, -33.5, -70.25, 0.0},
        {"no fix", tpv(1, 0, 0), 1, 0, 0, 0},
        {"no fix after a fix", tpv(3, 10, 20) + tpv(1, 0, 0), 1, 0, 0, 0},
        {"no mode at all", "{\"class\":\"TPV\",\"lat\":1.0,\"lon\":2.0}\n", 0, 0, 0, 0},
        {"fix without a position", "{\"class\":\"TPV\",\"mode\":3}\n", 0, 0, 0, 0},
        {"latitude out of range", tpv(3, 91.0, 2.0), 0, 0, 0, 0},
        {"longitude out of range", tpv(3, 1.0, -180.5), 0, 0, 0, 0},
        {"another class", "{\"class\":\"SKY\",\"mode\":3,\"lat\":1,\"lon\":2}\n", 0, 0, 0, 0},
        {"not JSON", "$GPGGA,120000.00,4851.3960,N,00221.1320,E,1,08,1.0,35.0,M,,M,,*56\n",
         0, 0, 0, 0},
        {"broken JSON", "{\"class\":\"TPV\",\"mode\":3,\"lat\":1.0,\"lon\":\n", 0, 0, 0, 0},
        // libgps' parser never returns from these two (found by fuzzing).
        {"a member without its name", "{\"class\":\"TPV\",:\"class\":\"TPV\"\n", 0, 0, 0, 0},
        {"a long name of high bytes", "{\"class\":\"TPV\",\"mo" + std::string(40, '\xf4') +
         "ss\":\"TPV\",\"mode\":3,\"lat\":1,\"lon\":2,\"lat\":1e308,\"eph\":1e300}\n", 0, 0, 0, 0},
        {"the last of two same members", "{\"class\":\"TPV\",\"mode\":1,\"lat\":9,\"lon\":2,"
         "\"mode\":3,\"lat\":1}\n", 3, 1, 2, 0},
        {"members of a nested object are not the report's",
         "{\"class\":\"TPV\",\"mode\":2,\"x\":{\"lat\":5,\"lon\":6},\"lat\":1,\"lon\":2}\n",
         2, 1, 2, 0},
        {"a mode that is no mode", "{\"class\":\"TPV\",\"mode\":2.5,\"lat\":1,\"lon\":2}\n",
         0, 0, 0, 0},
        {"a name that only starts like one",
         "{\"class\":\"TPV\",\"modes\":3,\"latx\":1,\"lon\":2}\n", 0, 0, 0, 0},
        {"a NUL inside", std::string("{\"class\":\"TPV\",\"mode\":3,\"lat\":1,\"lon\":2}\0x\n", 43),
         0, 0, 0, 0},
        {"bytes after the object", tpv(3, 1, 2).substr(0, 50) + "}}\n", 0, 0, 0, 0},
        {"JSON with all its forms", "{\"class\":\"TPV\",\"mode\":2,\"lat\":-1E1,\"lon\":0,"
         "\"a\":[true,false,null,-0.5e+3,{}],\"s\":\"q\\\"\\u00e9\\n\"} \r\n", 2, -10, 0, 0},
        // Member order and white space carry no meaning in JSON, nor do escapes.
        {"class last, spaces around every colon and comma",
         "  { \"mode\" : 3 ,\t\"lat\" : 48.5 , \"lon\" : 2.25 , \"eph\" : 12 , \"class\" : \"TPV\" }\r\n",
         3, 48.5, 2.25, 12},
        {"class in the middle",
         "{\"mode\":2,\"lat\":-1,\"class\":\"TPV\",\"lon\":-2}\n", 2, -1, -2, 0},
        {"escaped name and value", "{\"\\u0063lass\":\"T\\u0050V\",\"mode\":3,\"l\\u0061t\":1,\"lon\":2}\n",
         3, 1, 2, 0},
        {"no class at all", "{\"mode\":3,\"lat\":1,\"lon\":2}\n", 0, 0, 0, 0},
        {"class only inside a nested object",
         "{\"x\":{\"class\":\"TPV\"},\"mode\":3,\"lat\":1,\"lon\":2}\n", 0, 0, 0, 0},
        {"class that is not a string", "{\"class\":[\"TPV\"],\"mode\":3,\"lat\":1,\"lon\":2}\n",
         0, 0, 0, 0},
        {"a class that only starts like TPV", "{\"mode\":3,\"lat\":1,\"lon\":2,\"class\":\"TPVX\"}\n",
         0, 0, 0, 0},
        {"the last of two classes is not TPV",
         "{\"class\":\"TPV\",\"mode\":3,\"lat\":1,\"lon\":2,\"class\":\"SKY\"}\n", 0, 0, 0, 0},
        {"a report inside an array", "[{\"class\":\"TPV\",\"mode\":3,\"lat\":1,\"lon\":2}]\n",
         0, 0, 0, 0},
        {"broken JSON with class last", "{\"mode\":3,\"lat\":1,\"lon\":2 \"class\":\"TPV\"}\n",
         0, 0, 0, 0},
        {"garbage bytes", std::string("\x00\xff{\"class\":\"TPV\"\x01\n\n\n", 20), 0, 0, 0, 0},
        {"a cut report has no end yet", tpv(3, 5, 6).substr(0, 40), 0, 0, 0, 0},
        {"oversized line dropped whole", longline, 0, 0, 0, 0},
        {"the line after an oversized one counts", longline + tpv(3, 7, 8), 3, 7, 8, 0},
        {"the newest of two fixes", tpv(3, 1, 2) + tpv(2, 3, 4, ",\"eph\":-5"), 2, 3, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gps_reset();
        unsigned seq = gps_fix.seq;
        feed(c.stream);
        EXPECT_EQ(gps_fix.mode, c.mode);
        if (c.mode >= 2) {
            EXPECT_DOUBLE_EQ(gps_fix.lat, c.lat);
            EXPECT_DOUBLE_EQ(gps_fix.lon, c.lon);
            EXPECT_DOUBLE_EQ(gps_fix.eph, c.eph);
            EXPECT_EQ(gps_fix.at, now_ms);
            EXPECT_GT(gps_fix.seq, seq);
        }
    }
}

// The report's UTC time, which names a recording when the console's clock is unset and
// orders its points: gpsd's ISO 8601 form, anything else is no time.
TEST_F(Gps, ReportTimes)
{
    static const struct {
        const char *text;
        double seconds;  // since 1970, 0 for no time
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"2027-01-05T00:26:33.000Z", 1799108793.0},
        {"2000-02-29T12:00:00.25Z", 951825600.25},
        {"2024-12-31T23:59:60Z", 1735689600.0},  // a leap second reads as the next one
        {"2027-01-05T00:26:33", 0.0},            // no zone
        {"2027-01-05T00:26:33+01:00", 0.0},
        {"2027-13-05T00:26:33Z", 0.0},
        {"2027-01-05 00:26:33Z", 0.0},
        {"1969-12-31T23:59:59Z", 0.0},
        {"2027-01-05T00:26:33.Z", 1799108793.0},
        {"", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(gps_parsetime(c.text, nullptr), c.seconds) << c.text;
    gps_reset();
    feed("{\"class\":\"TPV\",\"mode\":3,\"time\":\"2027-01-05T00:26:33.500Z\",\"lat\":1,\"lon\":2}\n");
    EXPECT_DOUBLE_EQ(gps_fix.time, 1799108793.5);
    feed(tpv(3, 1, 2));
    EXPECT_EQ(gps_fix.time, 0.0);  // a report without a time gives none
}

TEST_F(Gps, ReportSplitAcrossReadsIsTakenWhole)
{
    std::string r = tpv(3, 12.5, 13.5);
    for (size_t cut = 1; cut < r.size(); cut += 7) {
        gps_reset();
        gps_feed(r.data(), cut);
        EXPECT_EQ(gps_fix.mode, 0) << cut;
        gps_feed(r.data() + cut, r.size() - cut);
        EXPECT_EQ(gps_fix.mode, 3) << cut;
        EXPECT_DOUBLE_EQ(gps_fix.lat, 12.5);
    }
    // A part line is forgotten with the connection that brought it.
    gps_reset();
    feed(r.substr(0, 30));
    gps_reset();
    feed(r.substr(30));
    EXPECT_EQ(gps_fix.mode, 0);
}

// ---- services.txt ------------------------------------------------------------------

TEST_F(Gps, ServicesNameGpsdAddressAndPort)
{
    static const struct {
        const char *file;
        const char *host, *port;  // what services_load leaves
    } cases[] = {
        {"gpsd_host 192.168.1.20\ngpsd_port 2948\n", "192.168.1.20", "2948"},
        {"gpsd_host ::1\ngpsd_port 40000\n", "::1", "40000"},
        {"gpsd_host fe80::1:AbCd\n", "fe80::1:AbCd", ""},
        {"gpsd_host gps.example\n", "", ""},      // names need a lookup that would block
        {"gpsd_host 127.0.0.1;rm\n", "", ""},
        {"gpsd_host 127.0.0.1 2947\n", "", ""},   // a second word
        {"gpsd_port 29a7\n", "", ""},
        {"gpsd_port -1\n", "", ""},
        {"gpsd_port\n", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        RunDir dir(false);
        writefile("services.txt", c.file);
        ASSERT_EQ(services_load("services.txt"), 0);
        EXPECT_STREQ(gpsd_host, c.host);
        EXPECT_STREQ(gpsd_port, c.port);
    }
}

// ---- the marker --------------------------------------------------------------------

static const uint32_t DOT = 0x1A73E8, RIM = 0xFFFFFF;

// The colour as the 16-bit screen holds it, per channel within what its low bits lose.
static bool shows(uint32_t got, uint32_t rgb)
{
    for (int shift : {0, 8, 16})
        if (abs((int)((got >> shift) & 255) - (int)((rgb >> shift) & 255)) > 8)
            return false;
    return true;
}

// The screen pixel of a position for the view, as the overlays' points are placed.
static void screenof(double lat, double lon, int *sx, int *sy)
{
    float px, py;
    latlon2xy((float)lat, (float)lon, &px, &py, mapview.z);
    *sx = (int)((px - mapview.x) * 256.0f + 160.0f);
    *sy = (int)((py - mapview.y) * 256.0f + 120.0f);
}

static int changedpixels()
{
    int n = 0;
    for (int r = 0; r < SCREEN_H; r++)
        for (int c = 0; c < SCREEN_W; c++)
            n += pixel(video_screen, c, r) != 0;
    return n;
}

TEST_F(Gps, MarkerAtTheConvertedPixelWhileTheFixIsFresh)
{
    video_start();
    const double lat = 48.8566, lon = 2.3522;
    float fx, fy;
    latlon2xy((float)lat, (float)lon, &fx, &fy, mapview.z);
    mapview.x = fx + 30.3f / 256.0f;  // the fix 30 pixels left of the centre and 50 below
    mapview.y = fy - 50.6f / 256.0f;
    int sx, sy;
    screenof(lat, lon, &sx, &sy);
    ASSERT_TRUE(sx > 100 && sx < 140 && sy > 160 && sy < 180) << sx << "," << sy;

    feed(tpv(3, lat, lon));
    gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
    EXPECT_TRUE(shows(pixel(video_screen, sx, sy), DOT));
    EXPECT_TRUE(shows(pixel(video_screen, sx + 3, sy), DOT));
    EXPECT_TRUE(shows(pixel(video_screen, sx + 4, sy), RIM));
    EXPECT_TRUE(shows(pixel(video_screen, sx, sy - 4), RIM));
    EXPECT_EQ(pixel(video_screen, sx + 6, sy), 0u);
    EXPECT_LT(changedpixels(), 100);

    // The error circle: 20 m at zoom -1 spans 20 / (40075016.686 cos(lat) / 2^18 / 256)
    // pixels; its ring is blue on black, the inside between dot and ring stays black.
    video_start();
    mapview.z = -1;
    latlon2xy((float)lat, (float)lon, &mapview.x, &mapview.y, mapview.z);
    feed(tpv(3, lat, lon, ",\"eph\":20.0"));
    gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
    double perpixel = 40075016.686 * cos(lat * M_PI / 180.0) / (256.0 * pow(2.0, 18));
    int r = (int)(20.0 / perpixel);
    ASSERT_GT(r, 20);
    ASSERT_LT(r, 110);
    for (int p : {160 + r, 160 - r})
        EXPECT_NE(pixel(video_screen, p, 120), 0u) << "ring at " << p;
    EXPECT_NE(pixel(video_screen, 160, 120 + r), 0u);
    EXPECT_EQ(pixel(video_screen, 160 + r / 2, 120), 0u);
    EXPECT_EQ(pixel(video_screen, 160 + r + 2, 120), 0u);

    // Stale, no fix, or gps off: nothing at all.
    static const struct {
        const char *what;
        Uint32 age;     // ms since the report
        int mode, gps;
    } none[] = {
        {"10 s old is still shown", 10000, 3, 1},
        {"older than 10 s", 10001, 3, 1},
        {"no fix", 0, 1, 1},
        {"gps off", 0, 3, 0},
    };
    for (const auto &c : none) {
        SCOPED_TRACE(c.what);
        video_start();
        config.gps = c.gps;
        feed(tpv(c.mode, lat, lon));
        now_ms += c.age;
        gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
        EXPECT_EQ(changedpixels() > 0, c.age == 10000) << changedpixels();
        config.gps = 1;
    }
}

TEST_F(Gps, MarkerFarOffScreenDrawsNothing)
{
    video_start();
    mapview.z = -4;
    latlon2xy(10.0f, 20.0f, &mapview.x, &mapview.y, mapview.z);
    feed(tpv(3, -60.0, -120.0, ",\"eph\":1000000.0"));
    gps_draw(video_screen, mapview.x, mapview.y, mapview.z);
    EXPECT_EQ(changedpixels(), 0);
}

// ---- following ---------------------------------------------------------------------

// One idle step of the main loop: follow, and draw the frame when it asks for one.
static int step()
{
    int r = gps_follow();
    if (r)
        gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    return r;
}

TEST_F(Gps, FollowingMovesTheViewAtMostOnceASecond)
{
    auto expectat = [](double lat, double lon) {
        float fx, fy;
        latlon2xy((float)lat, (float)lon, &fx, &fy, mapview.z);
        EXPECT_EQ(mapview.x, fx);
        EXPECT_EQ(mapview.y, fy);
    };
    feed(tpv(3, 48.0, 2.0));
    EXPECT_EQ(step(), 1);
    expectat(48.0, 2.0);
    EXPECT_EQ(step(), 0);  // nothing new

    now_ms += 400;
    feed(tpv(3, 48.0, 2.5));
    EXPECT_EQ(step(), 0);  // too soon
    expectat(48.0, 2.0);
    now_ms += 600;
    EXPECT_EQ(step(), 1);
    expectat(48.0, 2.5);

    // A move of less than a pixel keeps the view; one of a pixel moves it.
    float before = mapview.x;
    now_ms += 1000;
    feed(tpv(3, 48.0, 2.5 + 0.5 * 360.0 / 256.0 / 8192.0));  // half a pixel at zoom 4
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(mapview.x, before);
    now_ms += 1000;
    feed(tpv(3, 48.0, 2.5 + 1.5 * 360.0 / 256.0 / 8192.0));
    EXPECT_EQ(step(), 1);
    EXPECT_NEAR((mapview.x - before) * 256.0f, 1.5f, 0.15f);  // lon + 180 is a float

    // Zooming keeps following: the view stays on the fix at the new zoom.
    now_ms += 1000;
    mapview.z = 3;
    mapview.x = mapview.x * 2.0f;
    mapview.y = mapview.y * 2.0f;
    feed(tpv(3, 48.0, 3.0));
    EXPECT_EQ(step(), 1);
    expectat(48.0, 3.0);

    // At the whole-world zoom a fix far east is followed up to the world's east end.
    now_ms += 1000;
    mapview.z = 16;
    mapview.x = 1.0f;
    mapview.y = 1.0f;
    feed(tpv(3, 0.0, 170.0));
    gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(mapview.x, 1.375f);
}

TEST_F(Gps, PanPausesAndTheGpsLineResumes)
{
    feed(tpv(3, 48.0, 2.0));
    EXPECT_EQ(step(), 1);
    gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    float fx = mapview.x;

    gps_pause();
    mapview.x = fx + 3.0f;  // the pan
    gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    now_ms += 1000;
    EXPECT_EQ(step(), 0);  // same fix, marker where it was drawn
    feed(tpv(3, 48.0, 2.0));
    EXPECT_EQ(step(), 0);  // the marker stays at the same pixel: no redraw
    now_ms += 1000;
    feed(tpv(3, 48.0, 2.1));
    EXPECT_EQ(step(), 1);  // the marker moves: a redraw, the view stays
    EXPECT_EQ(mapview.x, fx + 3.0f);
    gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    EXPECT_EQ(gps_paused(), 1);

    // A fix gone stale takes its marker away: one redraw, then none.
    now_ms += 10001;
    EXPECT_EQ(step(), 1);
    gps_draw(nullptr, mapview.x, mapview.y, mapview.z);
    now_ms += 1000;
    EXPECT_EQ(step(), 0);

    // The menu's gps line brings following back at once, on the fix there is.
    feed(tpv(3, 48.0, 2.2));
    gps_resume();
    EXPECT_EQ(gps_paused(), 0);
    EXPECT_EQ(step(), 1);
    float ex, ey;
    latlon2xy(48.0f, 2.2f, &ex, &ey, mapview.z);
    EXPECT_EQ(mapview.x, ex);
    EXPECT_EQ(mapview.y, ey);
}

// ---- the connection ----------------------------------------------------------------

// Polls as the main loop does (on the real clock) until done() or ms have passed.
template <class F> static bool pollwhile(F done, int ms)
{
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms))
            return false;
        gps_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

static const int REPORT_MS = 20000;  // bound on gpsd's first report through gpsfake, ms

// Polls until done() after a gpsfake was started.
template <class F> static bool reported(F done) { return pollwhile(done, REPORT_MS); }

static void useport(int port)
{
    writefile("services.txt", "gpsd_host 127.0.0.1\ngpsd_port " + std::to_string(port) + "\n");
    ASSERT_EQ(services_load("services.txt"), 0);
}

class GpsLive : public Gps {
protected:
    RunDir dir{false};
    void SetUp() override
    {
        Gps::SetUp();
        gps_clock = SDL_GetTicks;
        ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0);
    }
};

TEST_F(GpsLive, LogsReplayedByGpsfake)
{
    static const struct {
        const char *what;
        std::string log;
        int mode;
        double lat, lon;  // degrees, to within tol when mode is 2 or 3
        double tol;
    } cases[] = {
        {"moving made log", madelog("moving"), 3, 48.8566, 2.3617, 0.0096},
        {"no-fix made log", madelog("nofix"), 1, 0, 0, 0},
        {"BU-303 standing fix, SiRF binary", reallog("gpsd_bu303-stillfix"), 3, 46.4982, 7.5675, 0.001},
        {"Holux GM-210 without a fix", reallog("gpsd_holux-gm-210"), 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GpsFake fake(c.log);
        useport(fake.port);
        gps_reset();
        EXPECT_TRUE(reported([&] { return gps_fix.mode == c.mode; }));
        EXPECT_GE(gps_fd, 0);
        if (c.mode >= 2) {
            EXPECT_NEAR(gps_fix.lat, c.lat, c.tol);
            EXPECT_NEAR(gps_fix.lon, c.lon, c.tol);
            EXPECT_GT(gps_fix.eph, 0.0);
        } else {
            // A few more reports still give no fix.
            pollwhile([] { return gps_fix.mode >= 2; }, 2000);
            EXPECT_EQ(gps_fix.mode, c.mode);
        }
        config.gps = 0;
        gps_poll();
        config.gps = 1;
    }
}

TEST_F(GpsLive, GpsdAbsentRefusingOrGoneIsFoundAgain)
{
    int port = closedport();
    useport(port);
    // Nothing listens: the attempt fails at once and the next waits its 3 s.
    auto start = std::chrono::steady_clock::now();
    gps_poll();
    gps_poll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(gps_fd, -1);

    {
        GpsFake fake(madelog("moving"), port);
        EXPECT_TRUE(reported([] { return gps_fix.mode == 3; }));
        fake.stop();
        EXPECT_TRUE(pollwhile([] { return gps_fd < 0; }, 5000)) << "the end was not seen";
        // gpsd comes back on the same port, with another receiver.
        fake.log = reallog("gpsd_bu303-stillfix");
        fake.start();
        EXPECT_TRUE(reported([] { return gps_fix.mode == 3 && fabs(gps_fix.lat - 46.5) < 0.1; }));
    }
}

TEST_F(GpsLive, NoConnectionWhileGpsIsOff)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    ASSERT_EQ(bind(l, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(l, 4), 0);
    getsockname(l, (sockaddr *)&a, &alen);
    useport(ntohs(a.sin_port));
    auto waiting = [&](int ms) {
        pollfd p = {l, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    };

    config.gps = 0;
    for (int i = 0; i < 20; i++)
        gps_poll();
    EXPECT_EQ(gps_fd, -1);
    EXPECT_FALSE(waiting(300));

    // Switched on, the program connects and asks for JSON reports.
    config.gps = 1;
    gps_poll();
    gps_poll();
    ASSERT_TRUE(waiting(5000));
    int c = accept(l, nullptr, nullptr);
    ASSERT_GE(c, 0);
    char buf[256] = {0};
    pollfd p = {c, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ssize_t n = recv(c, buf, sizeof buf - 1, 0);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, "?WATCH={\"enable\":true,\"json\":true};\n");

    // Switched off again, it lets go of the connection.
    config.gps = 0;
    gps_poll();
    EXPECT_EQ(gps_fd, -1);
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(recv(c, buf, sizeof buf, 0), 0);
    close(c);
    close(l);
}

// ---- what pauses the following -----------------------------------------------------

TEST_F(Gps, PanKeysPauseZoomAndViewKeysDoNot)
{
    RunDir dir;
    video_start();
    writefile("urls.txt", testurls("http://127.0.0.1:" + std::to_string(closedport())));
    ASSERT_EQ(readurls("urls.txt"), 0);
    config.effect = 0;
    static const struct {
        int key;
        int pauses;
    } keys[] = {
        {SDLK_RIGHT, 1}, {SDLK_LEFT, 1}, {SDLK_UP, 1}, {SDLK_DOWN, 1},
        {SDLK_BACKSPACE, 0}, {SDLK_TAB, 0}, {SDLK_LCTRL, 0}, {SDLK_SPACE, 0}, {SDLK_LSHIFT, 0},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        mapview.x = 8.0f, mapview.y = 8.0f, mapview.z = 12, mapview.s = 4;
        gps_resume();
        ASSERT_EQ(dispatch(k.key), 1);
        EXPECT_EQ(gps_paused(), k.pauses);
    }
    config.effect = 1;
    config.info = 0;
}
