// Track recording: what reaches the file of tracks/ and when, the filter of bad fixes,
// the mending of a file cut anywhere, a full card, a folder that cannot be written, and
// the recorded files on the overlay list.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geo/coords.h"
#include "geo/fixture.h"
#include "geo/gps.h"
#include "geo/gpx.h"
#include "geo/kmldraw.h"
#include "geo/track.h"

namespace {

double clock_now = 1798761600.0;  // 2027-01-01T00:00:00Z, what track_clock() returns
double testclock() { return clock_now; }

const double T0 = 1798848000.0;  // 2027-01-02T00:00:00Z, the fixes' first time
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// The points of a file's lines (trkpt elements), counted as the GPX reader sees them:
// each line of kml_list that a file gave, with its point count.
std::vector<uint32_t> linesof(const std::string &path)
{
    kml_free();
    gpx_loadfile(path.c_str());
    std::vector<uint32_t> out;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_TRACK)
            out.push_back(((const gpx_track *)n->coordinates)->count);
    kml_free();
    return out;
}

// How many whole point lines a file holds.
int pointsin(const std::string &text)
{
    int n = 0;
    for (size_t at = 0; (at = text.find("</trkpt>\n", at)) != std::string::npos; at++)
        n++;
    return n;
}

bool wellformed(const std::string &path)
{
    XmlQuiet quiet;
    xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, KML_PARSE_OPTIONS);
    bool ok = doc && xmlDocGetRootElement(doc) &&
              strcmp((const char *)xmlDocGetRootElement(doc)->name, "gpx") == 0;
    if (doc)
        xmlFreeDoc(doc);
    return ok;
}

class TrackTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        track_clock = testclock;
        clock_now = 1798761600.0;
        trail_settings.min_metres = 5;
        trail_settings.still_seconds = 30;
    }
    void TearDown() override
    {
        track_stop();
        OverlayTest::TearDown();
    }
};

// A walk north from 50 N 8 E: fix i is i * 10 m on, i seconds after T0.
double walklat(int i) { return 50.0 + i * 10.0 / 111195.0; }

TEST_F(TrackTest, EveryAppendLeavesWholeGpxHoldingEveryPointSoFar)
{
    ASSERT_EQ(track_start(0.0), 0);
    std::string path = track_state.path;
    EXPECT_EQ(path, "tracks/2027-01-01_00-00-00.gpx");  // the clock is set: its time
    EXPECT_TRUE(wellformed(path));
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(track_offer(walklat(i), 8.0, T0 + i, 1000u * i), 1) << i;
        // The file is read by another reader as it is now, while the recording runs.
        EXPECT_TRUE(wellformed(path)) << i;
        EXPECT_EQ(pointsin(readfile(path)), i + 1);
    }
    std::string text = readfile(path);
    EXPECT_NE(text.find("<trkpt lat=\"50.0000899\" lon=\"8.0000000\"><time>2027-01-02T00:00:01Z</time></trkpt>\n"),
              std::string::npos)
        << text;
    track_stop();
    EXPECT_FALSE(track_state.on);
    EXPECT_EQ(track_repair(path.c_str()), 0);  // nothing to mend
    // Stopped, the track is on the overlay list at once.
    ASSERT_NE(kml_list, nullptr);
    EXPECT_EQ(kml_list->kind, KML_TRACK);
    EXPECT_EQ(((const gpx_track *)kml_list->coordinates)->count, 5u);
    EXPECT_STREQ(kml_list->name, "2027-01-01_00-00-00");
}

TEST_F(TrackTest, FileIsNamedByTheFixTimeWhenTheClockIsUnset)
{
    clock_now = 86400.0 * 3;  // 1970: a console whose clock was never set
    ASSERT_EQ(track_start(T0 + 3723.5), 0);
    EXPECT_STREQ(track_state.path, "tracks/2027-01-02_01-02-03.gpx");
    ASSERT_EQ(track_offer(50.0, 8.0, T0 + 3724, 0), 1);
    track_stop();
    // A second recording in the same second gets a file of its own.
    ASSERT_EQ(track_start(T0 + 3723.5), 0);
    EXPECT_STREQ(track_state.path, "tracks/2027-01-02_01-02-03-2.gpx");
}

TEST_F(TrackTest, FilterRecordsMovesAndStillIntervalsAndCountsBadFixesOnce)
{
    struct Offer {
        const char *what;
        double lat, lon, time;
        int recorded;
    };
    const Offer offers[] = {
        {"first fix", walklat(0), 8.0, T0, 1},
        {"3 m on: too near", 50.0 + 3.0 / 111195.0, 8.0, T0 + 1, 0},
        {"10 m on", walklat(1), 8.0, T0 + 2, 1},
        {"NaN latitude", NaN, 8.0, T0 + 3, 0},
        {"infinite longitude", walklat(2), INF, T0 + 3, 0},
        {"latitude past the pole", 91.0, 8.0, T0 + 3, 0},
        {"NaN time", walklat(2), 8.0, NaN, 0},
        {"older than the last", walklat(2), 8.0, T0 + 1, 0},
        {"the same time again", walklat(2), 8.0, T0 + 2, 0},
        {"5 km in a second", walklat(500), 8.0, T0 + 3, 0},
        {"20 m on", walklat(3), 8.0, T0 + 4, 1},
        {"still, 29 s on", walklat(3), 8.0, T0 + 33, 0},
        {"still, 30 s on", walklat(3), 8.0, T0 + 34, 1},
        {"5 km in a minute, by car", walklat(503), 8.0, T0 + 94, 1},
    };
    ASSERT_EQ(track_start(0.0), 0);
    testing::internal::CaptureStderr();
    for (const Offer &o : offers)
        EXPECT_EQ(track_offer(o.lat, o.lon, o.time, 0), o.recorded) << o.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(track_state.points, 5u);
    EXPECT_EQ(track_state.rejected[REJECT_BAD], 4u);
    EXPECT_EQ(track_state.rejected[REJECT_BACK], 1u);
    EXPECT_EQ(track_state.rejected[REJECT_JUMP], 1u);
    // Each kind is said once, whatever its count.
    EXPECT_EQ(err,
              "Not recorded: a fix without a valid position (more are counted)\n"
              "Not recorded: a fix older than the last one (more are counted)\n"
              "Not recorded: a fix too far from the last one (more are counted)\n");
    EXPECT_EQ(pointsin(readfile(track_state.path)), 5);
}

TEST_F(TrackTest, JumpsThatGoOnAreTakenAsTheTruePlace)
{
    // A first fix far off (a receiver's cold start), then the true place for good.
    ASSERT_EQ(track_start(0.0), 0);
    ASSERT_EQ(track_offer(10.0, 8.0, T0, 0), 1);
    int recorded = 0;
    for (int i = 1; i <= 6; i++)
        recorded += track_offer(walklat(i), 8.0, T0 + i, 0);
    EXPECT_EQ(track_state.rejected[REJECT_JUMP], 4u);
    EXPECT_EQ(recorded, 2);  // the fifth in a row and the one after
}

// The file a power cut can leave: the recording's bytes cut at any length, and at some
// lengths the tail after the cut filled with zeros or garbage (blocks the card allocated
// but never got). Each is mended to whole GPX with every point whole before the cut.
TEST_F(TrackTest, AFileCutAnywhereIsMendedKeepingEveryWholePoint)
{
    ASSERT_EQ(track_start(0.0), 0);
    std::string path = track_state.path;
    for (int i = 0; i < 3; i++)
        track_offer(walklat(i), 8.0, T0 + i, 0);
    track_stop();
    kml_free();
    const std::string whole = readfile(path);
    const std::string foot = "</trkseg></trk></gpx>\n";
    const std::string body = whole.substr(0, whole.size() - foot.size());
    const size_t head = whole.find("<trk>");  // the two lines every file of ours starts with
    const char *tails[] = {"", "\0\0\0\0\0\0\0\0", "<trkpt lat=\"5\xff"};
    const size_t taillens[] = {0, 8, 14};
    for (size_t cut = 0; cut <= body.size(); cut++) {
        for (int t = 0; t < 3; t++) {
            std::string damaged = body.substr(0, cut) + std::string(tails[t], taillens[t]);
            writefile(path, damaged);
            testing::internal::CaptureStderr();
            int mended = track_repair(path.c_str());
            testing::internal::GetCapturedStderr();
            std::string text = readfile(path);
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", tail " + std::to_string(t));
            if (cut < head) {
                // Not even our header: another program's file is never touched.
                EXPECT_EQ(mended, 0);
                EXPECT_EQ(text, damaged);
                continue;
            }
            EXPECT_EQ(mended, 1);
            EXPECT_TRUE(wellformed(path));
            int whole_lines = pointsin(body.substr(0, cut));
            EXPECT_EQ(pointsin(text), whole_lines);
            EXPECT_EQ(text.substr(text.size() - foot.size()), foot);
            EXPECT_EQ(track_repair(path.c_str()), 0);  // mended once for good
        }
    }
}

TEST_F(TrackTest, UnfinishedFilesAreMendedAndListedAtStartOthersLeftAlone)
{
    mkdir("tracks", 0755);
    ASSERT_EQ(track_start(0.0), 0);
    std::string path = track_state.path;
    for (int i = 0; i < 4; i++)
        track_offer(walklat(i), 8.0, T0 + i, 0);
    std::string text = readfile(path);
    track_stop();
    kml_free();
    writefile(path, text.substr(0, text.size() - 40));  // the power cut
    const std::string other = "<?xml version=\"1.0\"?><gpx><trk><trkseg>"
                              "<trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/>";
    writefile("tracks/other.gpx", other);
    testing::internal::CaptureStderr();
    track_loadall();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, path + ": unfinished track mended\n");
    EXPECT_EQ(readfile("tracks/other.gpx"), other);
    std::vector<uint32_t> counts;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_TRACK)
            counts.push_back(((const gpx_track *)n->coordinates)->count);
    EXPECT_EQ(counts, std::vector<uint32_t>{3});  // the three whole points; other.gpx is not well-formed
}

// A full card: the file may grow no more. The recording stops with a message and the
// file keeps every point written before, whole.
TEST_F(TrackTest, AFullCardStopsTheRecordingKeepingTheFileWhole)
{
    ASSERT_EQ(track_start(0.0), 0);
    std::string path = track_state.path;
    for (int i = 0; i < 3; i++)
        track_offer(walklat(i), 8.0, T0 + i, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    sighandler_t oldsig = signal(SIGXFSZ, SIG_IGN);
    rlimit small = {(rlim_t)st.st_size + 100, old.rlim_max};  // room for one point more
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    int recorded = 0;
    for (int i = 3; i < 10 && track_state.on; i++)
        recorded += track_offer(walklat(i), 8.0, T0 + i, 0);
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_EQ(recorded, 1);
    EXPECT_FALSE(track_state.on);
    EXPECT_EQ(err, "Card full: recording stopped (4 points kept)\n");
    EXPECT_STREQ(track_state.message, "Card full: recording stopped (4 points kept)");
    EXPECT_TRUE(wellformed(path));
    EXPECT_EQ(pointsin(readfile(path)), 4);
    EXPECT_EQ(linesof(path), std::vector<uint32_t>{4});
}

TEST_F(TrackTest, AFolderThatCannotBeWrittenIsSaidAndNothingRecords)
{
    writefile("tracks", "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_EQ(track_start(0.0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(track_state.on);
    EXPECT_EQ(err, "tracks: Not a directory: no track is recorded\n");
    EXPECT_EQ(track_offer(50.0, 8.0, T0, 0), 0);
    EXPECT_EQ(readfile("tracks"), "a file where the folder should be");
}

TEST_F(TrackTest, SettingsFileRoundTripsAndAForeignOneGivesDefaults)
{
    trail_settings.min_metres = 20;
    trail_settings.miles = 1;
    mkdir("data", 0755);
    ASSERT_EQ(trail_save(), 0);
    EXPECT_EQ(readfile("data/trail.dat").size(), 24u);
    trail_settings.min_metres = 5;
    trail_load();
    EXPECT_EQ(trail_settings.min_metres, 20);
    EXPECT_EQ(trail_settings.miles, 1);
    for (const std::string &bad : {std::string("OVTR"), std::string(24, '\0'), std::string(28, 'x')}) {
        writefile("data/trail.dat", bad);
        trail_load();
        EXPECT_EQ(trail_settings.min_metres, 5);
        EXPECT_EQ(trail_settings.miles, 0);
    }
}

}  // namespace

namespace {

// Pixels of surface that are not black.
int drawnpixels(SDL_Surface *s)
{
    int n = 0;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            n += pixel(s, x, y) != 0;
    return n;
}

// The recorded line is drawn as it grows, also past the points kept for drawing, which
// thin out instead of growing without end; it is no more drawn once the recording ends.
TEST_F(TrackTest, TheLineIsDrawnAsItGrows)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(s, nullptr);
    float x, y;
    latlon2xy((float)walklat(0), 8.0f, &x, &y, 4);
    ASSERT_EQ(track_start(0.0), 0);
    int before = -1;
    for (int i = 0; i < 10000; i++) {
        track_offer(walklat(i % 2000 < 1000 ? i % 1000 : 1000 - i % 1000), 8.0 + (i / 1000) * 1e-3, T0 + i, 0);
        if (i == 1 || i == 40 || i == 9999) {
            SDL_FillRect(s, nullptr, 0);
            track_draw(s, x, y, 4);
            int now = drawnpixels(s);
            EXPECT_GT(now, before) << i;
            before = now;
        }
    }
    EXPECT_EQ(track_state.points, 10000u);
    track_stop();
    SDL_FillRect(s, nullptr, 0);
    track_draw(s, x, y, 4);
    EXPECT_EQ(drawnpixels(s), 0);
    SDL_FreeSurface(s);
}

}  // namespace

namespace {

// The line drawn while recording is the line of the file read back once stopped: every
// segment, wherever the view cuts the line's chunks.
TEST_F(TrackTest, TheGrowingLineIsTheFileLine)
{
    SDL_Surface *live = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface *read = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_EQ(track_start(0.0), 0);
    // A zigzag north-east: 300 points of 40 m, turning every 50.
    double lat = 50.0, lon = 8.0;
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(track_offer(lat, lon, T0 + i, 0), 1);
        lat += (i / 50 % 2 ? 0.0 : 40.0) / 111195.0;
        lon += (i / 50 % 2 ? 40.0 : 10.0) / 71500.0;
    }
    struct View {
        double lat, lon;
        int z;
    } views[] = {{50.0, 8.0, 4}, {50.05, 8.05, 4}, {50.036, 8.07, 3}, {50.0, 8.0, 8}};
    std::vector<uint32_t> livepixels;
    for (const View &v : views) {
        float x, y;
        latlon2xy((float)v.lat, (float)v.lon, &x, &y, v.z);
        SDL_FillRect(live, nullptr, 0);
        track_draw(live, x, y, v.z);
        livepixels.push_back((uint32_t)drawnpixels(live));
    }
    std::string path = track_state.path;
    track_stop();
    kml_free();
    gpx_loadfile(path.c_str());
    for (size_t i = 0; i < sizeof views / sizeof views[0]; i++) {
        float x, y;
        latlon2xy((float)views[i].lat, (float)views[i].lon, &x, &y, views[i].z);
        SDL_FillRect(read, nullptr, 0);
        kml_display(read, x, y, views[i].z);
        int want = drawnpixels(read);
        EXPECT_GT(want, 50) << i;
        // The file keeps 7 decimals: a pixel here and there may fall otherwise.
        EXPECT_NEAR((double)livepixels[i], (double)want, want * 0.02 + 2) << i;
    }
    SDL_FreeSurface(live);
    SDL_FreeSurface(read);
}

}  // namespace
