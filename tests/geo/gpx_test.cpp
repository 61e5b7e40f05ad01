// GPX overlays: what the reader takes from real and odd files, the stored positions, the
// order beside KML files, markers, hostile files, and lines drawn as the KML lines are.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_gfxPrimitives.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"
#include "geo/coords.h"
#include "geo/fixture.h"
#include "geo/gpx.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "support/support.h"

// Real-world GPX files from other map software's test suites.
static const std::string REAL_GPX_DIR = sourcedir() + "/tests/data/gpx";

// ---- helpers -----------------------------------------------------------------------

static std::string gpxdoc(const std::string &body, const char *version = "1.1")
{
    // The third character of version picks the namespace: "1.0" gives .../GPX/1/0 and "1.1" gives
    // .../GPX/1/1. The body goes in as it stands, unescaped, so a case can hand over markup that
    // is not well formed.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"") + version +
           "\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/" +
           (version[2] == '0' ? "1/0" : "1/1") + "\">\n" + body + "\n</gpx>\n";
}

// Latitude and longitude are taken as text rather than numbers, so that the cases can write
// attributes such as "12abc" or "nan" that no number would print as.
static std::string pt(const char *tag, const std::string &lat, const std::string &lon)
{
    return std::string("<") + tag + " lat=\"" + lat + "\" lon=\"" + lon + "\"/>";
}

// The float as text that scans back to the same float.
static std::string f9(float v)
{
    // The longest result has a sign, nine digits, a point and an exponent, as in -1.17549435e-38:
    // 15 characters and the terminator, well within 32.
    char buf[32];
    // Nine significant digits are enough to tell any two IEEE single precision values apart, which
    // is what lets the tests compare stored floats with == after a trip through a file.
    snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// What the list holds, head first: "w" for a waypoint, the point count for a line.
static std::vector<std::string> shape()
{
    // Gives the tests one comparable value for a whole list. A kind other than point or track is
    // spelled out with its number, so an unexpected node shows in the failure message instead of
    // being passed over.
    std::vector<std::string> v;
    for (placemark *n = kml_list; n; n = n->link) {
        if (n->kind == KML_POINT)
            v.push_back("w");
        else if (n->kind == KML_TRACK)
            v.push_back(std::to_string(((const gpx_track *)n->coordinates)->count));
        else
            v.push_back("kind " + std::to_string(n->kind));
    }
    return v;
}

static std::string joined(const std::vector<std::string> &v)
{
    // Joins with single spaces and none at the ends. An empty list gives "", which is how the
    // tables below write "no node at all".
    std::string s;
    for (const std::string &e : v)
        s += (s.empty() ? "" : " ") + e;
    return s;
}

// Adds nothing to OverlayTest; the separate name groups these tests as Gpx, apart from the KML
// tests that use the same fixture.
class Gpx : public OverlayTest {};

// ---- reading -----------------------------------------------------------------------

TEST_F(Gpx, RealFilesOfReceiversAndApps)
{
    // Counted from the files by hand: waypoints and the points of each rte and trkseg
    // with two points or more, in list order (the file's last element first).
    struct Case {
        // expect is in the form that joined(shape()) gives. A lat and lon of 0, 0 mean that no
        // position is checked for that file; a pair such as 0, 1 is checked, because one of the
        // two is not zero.
        const char *file;
        std::string expect;
        float lat, lon;  // a point of the list's last node, as written in the file
    } cases[] = {
        {"tgj_apple_watch_route.gpx", "44", 0, 0},             // 1.1, Apple Health export
        {"tgj_empty_trk.gpx", "", 0, 0},                      // 1.1, OsmAnd: an empty trkseg
        {"tgj_garmin_extensions.gpx", "2 2 3 w w", 0, 1},     // 1.1 with Garmin extensions
        {"tgj_gdal.gpx", "2 2 3 w w", 0, 1},                  // 1.1, every element GDAL writes
        {"tgj_multitrackgpx.gpx", "14 65 38", 0, 0},          // 1.1, MapSource, three tracks
        {"tgj_run_gpxtpx.gpx", "42", 0, 0},                   // 1.1, Strava with TrackPointExtension
        {"tgj_trek_no_rtept.gpx", "", 0, 0},                  // 1.0, a route without rtept
        {"tgj_wpt.gpx", joined(std::vector<std::string>(40, "w")), 51.197953f, 6.679844f},
        {"tgj_zero_elevation.gpx", "3", 0, 0},                // 1.0, ExpertGPS
    };
    // Each file is copied over the same kml/f.gpx, so the directory holds one overlay per round
    // and the shape belongs to that file alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        writefile("kml/f.gpx", readfile(REAL_GPX_DIR + "/" + c.file));
        kml_load();
        EXPECT_EQ(joined(shape()), c.expect);
        // New nodes go to the head of the list, so the last node is the first element of the file.
        // For an empty list the pointer stays null and the position check is skipped.
        placemark *last = kml_list;
        while (last && last->link)
            last = last->link;
        // The kind is tested before the cast: only a point's coordinates are two plain floats,
        // latitude first, while a track's are a gpx_track.
        if (last && last->kind == KML_POINT && (c.lat != 0 || c.lon != 0)) {
            EXPECT_FLOAT_EQ(((float *)last->coordinates)[0], c.lat);
            EXPECT_FLOAT_EQ(((float *)last->coordinates)[1], c.lon);
        }
        // Loading adds to what the list already holds, so without this the next file's shape would
        // include the nodes of this one.
        kml_free();
    }
}

// Goes through one file node by node: which texts reach which node, and in what units a track's
// points are held.
TEST_F(Gpx, NamesAndPositionsOfWaypointsRoutesAndTracks)
{
    writefile("kml/f.gpx", readfile(REAL_GPX_DIR + "/tgj_gdal.gpx"));
    kml_load();
    std::vector<placemark *> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n);
    // Fatal on a mismatch, because the checks below index v[0] to v[4] directly. Index 4 is the
    // first element of the file and index 0 the last.
    ASSERT_EQ(v.size(), 5u);
    // Document order: wpt (0, 1), wpt (3, 4), rte, trk with two trksegs.
    EXPECT_STREQ(v[4]->name, "waypoint name");
    EXPECT_STREQ(v[4]->description, "waypoint description");
    // A waypoint without a name element keeps a null name, which is different from an empty
    // string.
    EXPECT_EQ(v[3]->name, nullptr);
    EXPECT_FLOAT_EQ(((float *)v[3]->coordinates)[0], 3.0f);
    EXPECT_FLOAT_EQ(((float *)v[3]->coordinates)[1], 4.0f);
    EXPECT_NE(v[3]->image, nullptr);  // data/marker.png
    EXPECT_STREQ(v[2]->name, "route name");
    EXPECT_STREQ(v[1]->name, "track name");
    EXPECT_STREQ(v[0]->name, "track name");
    // The second trkseg runs (20, 21) to (23, 24), stored in tile units at zoom 16.
    const gpx_track *t = (const gpx_track *)v[0]->coordinates;
    // The expected values come from the same conversion the drawing uses, at zoom 16, rather than
    // from numbers worked out by hand.
    float x0, y0, x1, y1;
    latlon2xy(20, 21, &x0, &y0, 16);
    latlon2xy(23, 24, &x1, &y1, 16);
    const float *p = gpx_points(t);
    // gpx_points gives x and y in turn, so point i sits at p[2 * i] and p[2 * i + 1]. The
    // comparison is exact on purpose: the stored floats must be the very results of latlon2xy.
    EXPECT_EQ(p[0], x0);
    EXPECT_EQ(p[1], y0);
    EXPECT_EQ(p[2], x1);
    EXPECT_EQ(p[3], y1);
}

// Each body is wrapped by gpxdoc into a well-formed document, so what is tested is the choice of
// elements and numbers and not the XML parser.
TEST_F(Gpx, OddFiles)
{
    // Wraps points in one track with one segment. Together with the two valid points below it
    // makes the smallest line that counts, shown as "2".
    auto seg = [](const std::string &pts) { return "<trk><trkseg>" + pts + "</trkseg></trk>"; };
    std::string two = pt("trkpt", "1", "2") + pt("trkpt", "3", "4");
    struct Case {
        const char *what;
        std::string body;
        const char *expect;
    } cases[] = {
        {"empty segments and an empty route", "<trk><trkseg/><trkseg></trkseg></trk><rte/>", ""},
        {"one-point segments and route", seg(pt("trkpt", "1", "2")) + "<rte>" + pt("rtept", "1", "2") + "</rte>", ""},
        {"a trk without trkseg: its points are not a line", "<trk><name>t</name>" + two + "</trk>", ""},
        {"missing attributes", "<wpt lat=\"1\"/><wpt lon=\"1\"/><wpt/>" + seg("<trkpt lat=\"1\"/>" + two), "2"},
        {"a skipped point joins its neighbours", seg(pt("trkpt", "1", "2") + pt("trkpt", "x", "2") + pt("trkpt", "3", "4")), "2"},
        {"numbers that do not parse",
         pt("wpt", "", "1") + pt("wpt", "abc", "1") + pt("wpt", "12abc", "1") + pt("wpt", "1", "0x10") +
             pt("wpt", "nan", "1") + pt("wpt", "1", "inf") + pt("wpt", "1 2", "1") + pt("wpt", "--1", "1"),
         ""},
        {"huge, over-long and out of range coordinates",
         pt("wpt", "1e999", "1") + pt("wpt", "1" + std::string(400, '0'), "1") + pt("wpt", "90.000001", "1") +
             pt("wpt", "-90.5", "1") + pt("wpt", "1", "180.0001") + pt("wpt", "1", "-1e300") +
             pt("wpt", "0." + std::string(200, '0') + "1", "1"),
         ""},
        {"edges of the world, spaces and exponents are positions",
         pt("wpt", "90", "-180") + pt("wpt", "-90", "180") + pt("wpt", " 12.5 ", "+1e1") + pt("wpt", "-0", ".5"),
         "w w w w"},
        {"extensions and unknown elements are ignored",
         "<wpt lat=\"1\" lon=\"1\"><extensions><wpt lat=\"2\" lon=\"2\"/></extensions></wpt>"
         "<extensions><wpt lat=\"2\" lon=\"2\"/><trk><trkseg>" + two + "</trkseg></trk></extensions>"
         "<trk><extensions><trkseg>" + two + "</trkseg></extensions><trkseg><x>" + two + "</x></trkseg></trk>"
         "<rte><wpt lat=\"2\" lon=\"2\"/></rte><metadata><bounds minlat=\"1\" minlon=\"1\"/></metadata>",
         "w"},
        {"attributes in a namespace are not the position",
         "<wpt xmlns:o=\"urn:o\" o:lat=\"1\" o:lon=\"1\"/><wpt xmlns:o=\"urn:o\" o:lat=\"1\" lat=\"2\" lon=\"3\"/>", "w"},
        {"more than a chunk of points, then a route", seg([] {
             std::string s;
             // Latitudes run from 0 to 9.9 and longitudes from 0 to -19.8, all inside the world,
             // so none may be dropped and the count must be 100. The route follows in the file and
             // so comes first in the list: "2 100".
             for (int i = 0; i < 100; i++)
                 s += pt("trkpt", std::to_string(i * 0.1), std::to_string(i * -0.2));
             return s;
         }()) + "<rte>" + pt("rtept", "1", "1") + pt("rtept", "2", "2") + "</rte>",
         "2 100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is overwritten for each case, and the list is freed at the end of the
        // round, so no case sees the nodes of another.
        writefile("kml/f.gpx", gpxdoc(c.body));
        kml_load();
        EXPECT_EQ(joined(shape()), c.expect);
        kml_free();
    }
}

TEST_F(Gpx, NamespacesAndVersions)
{
    // One waypoint followed by a track of two points. The track is read last and heads the list,
    // so whatever the namespace the result must be "2 w".
    std::string body = pt("wpt", "1", "2") + "<trk><trkseg>" + pt("trkpt", "1", "2") + pt("trkpt", "3", "4") +
                       "</trkseg></trk>";
    // The prefixed document has to be written out in full, since pt and body produce names without
    // a prefix.
    struct Case {
        const char *what;
        std::string doc;
    } cases[] = {
        {"1.0", gpxdoc(body, "1.0")},
        {"1.1", gpxdoc(body, "1.1")},
        {"no namespace", "<gpx>" + body + "</gpx>"},
        {"a prefix", "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:wpt lat=\"1\" lon=\"2\"/>"
                     "<g:trk><g:trkseg><g:trkpt lat=\"1\" lon=\"2\"/><g:trkpt lat=\"3\" lon=\"4\"/>"
                     "</g:trkseg></g:trk></g:gpx>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writefile("kml/f.gpx", c.doc);
        kml_load();
        EXPECT_EQ(joined(shape()), "2 w");
        kml_free();
    }
}

TEST_F(Gpx, BadFilesAddNothingAndTheOthersStillDraw)
{
    // The 500 points put plenty of valid content before the cut, so a reader that kept what it had
    // seen up to the error would leave a waypoint and a long track in the list.
    std::string many;
    for (int i = 0; i < 500; i++)
        many += pt("trkpt", std::to_string(i * 0.01), "1");
    std::string full = gpxdoc("<wpt lat=\"1\" lon=\"1\"/><trk><trkseg>" + many + "</trkseg></trk>");
    // The closing tags after the last point take 23 characters. Cutting 40 therefore removes 17
    // more and ends the file inside the lat value of the last trkpt, after 499 complete points.
    writefile("kml/a.gpx", full.substr(0, full.size() - 40));             // cut short
    writefile("kml/b.gpx", "<kml><Placemark/></kml>");                        // not gpx
    writefile("kml/c.gpx", "");                                               // empty
    writefile("kml/d.gpx", gpxdoc(pt("wpt", "1", "1") + "<trk></wpt>"));      // not well formed
    writefile("kml/e.gpx", "\xff\xfe<gpx>");                                  // binary
    mkdir("kml/f.gpx", 0755);                                                 // a directory
    // The one good file has the last name, so it is read after all the bad ones: it shows up only
    // if none of them stops the loading.
    writefile("kml/g.gpx", gpxdoc(pt("wpt", "5", "6")));
    kml_load();
    EXPECT_EQ(joined(shape()), "w");
    ASSERT_NE(kml_list, nullptr);
    // The latitude 5 identifies the waypoint as that of g.gpx; those in a.gpx and d.gpx have
    // latitude 1.
    EXPECT_FLOAT_EQ(((float *)kml_list->coordinates)[0], 5.0f);
}

TEST_F(Gpx, NoEntityOrDtdIsRead)
{
    // Both files exist beside the overlay, so that a parser following the references would find
    // them and the text SECRET could turn up in the name.
    writefile("kml/secret.txt", "SECRET");
    writefile("kml/secret.dtd", "<!ENTITY s SYSTEM \"secret.txt\">");
    writefile("kml/f.gpx",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx SYSTEM \"secret.dtd\" [\n"
              "<!ENTITY e SYSTEM \"secret.txt\">\n<!ENTITY n \"10\">\n]>\n"
              "<gpx xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
              "<wpt lat=\"1\" lon=\"2\"><name>a&e;&s;b</name><desc><xi:include href=\"secret.txt\" parse=\"text\"/></desc></wpt>"
              "<wpt lat=\"&n;\" lon=\"2\"/></gpx>");
    kml_load();
    // The second waypoint takes its latitude from an entity defined as 10, a valid number. If
    // entities were replaced the list would be "w w".
    ASSERT_EQ(joined(shape()), "w");  // the position from an entity is no position
    // Both references vanish from a&e;&s;b and leave the plain text around them.
    EXPECT_STREQ(kml_list->name, "ab");
    // The element is present but holds just an xi:include, which is not carried out, so the
    // description is empty text and not null.
    EXPECT_STREQ(kml_list->description, "");
}

TEST_F(Gpx, FileNameOrderWithKmlAndReloads)
{
    // Both helpers make a file with one named point, so each file read adds exactly one name to
    // the string built below.
    auto kmlfile = [](const char *name) {
        return std::string("<kml><Placemark><name>") + name +
               "</name><Point><coordinates>1,1</coordinates></Point></Placemark></kml>";
    };
    auto gpxfile = [](const char *name) { return gpxdoc("<wpt lat=\"1\" lon=\"1\"><name>" + std::string(name) + "</name></wpt>"); };
    writefile("kml/c.gpx", gpxfile("c"));
    writefile("kml/a.kml", kmlfile("a"));
    writefile("kml/B.GPX", gpxfile("B"));
    writefile("kml/b.kml", kmlfile("b"));
    // This file and the next two must be passed over: a backup suffix, a leading dot, and a second
    // dot in the name. Their d, e and f may not appear in the result.
    writefile("kml/d.gpx~", gpxfile("d"));
    writefile("kml/.e.gpx", gpxfile("e"));
    writefile("kml/f.x.gpx", gpxfile("f"));
    // Freeing before each load keeps the list to one set. Three rounds show that the order does
    // not change with reloading. B.GPX is read before a.kml, as in byte order, where upper case
    // letters come before lower case ones.
    for (int round = 0; round < 3; round++) {
        kml_free();
        kml_load();
        std::string got;
        for (placemark *n = kml_list; n; n = n->link)
            got += n->name ? n->name : "?";
        // Read B (by its own name, as a device writes it), a, b, c: the list holds the
        // last read first.
        EXPECT_EQ(got, "cbaB");
    }
}

TEST_F(Gpx, WaypointMarkerIsTheFilesOwnOrTheDefault)
{
    video_start();
    // The two markers differ in size as well as colour, so the width alone tells which image a
    // node got.
    makemarker("data/marker.png", 6, 6, 0, 255, 0);
    makemarker("kml/own.png", 4, 4, 255, 0, 0);
    writefile("kml/own.gpx", gpxdoc(pt("wpt", "0", "0")));
    writefile("kml/plain.gpx", gpxdoc(pt("wpt", "0", "0")));
    kml_load();
    ASSERT_EQ(joined(shape()), "w w");
    // Fatal before the widths are read through these pointers. The shape "w w" checked above
    // already guarantees that kml_list->link exists.
    ASSERT_NE(kml_list->image, nullptr);
    ASSERT_NE(kml_list->link->image, nullptr);
    EXPECT_EQ(kml_list->image->w, 6);        // plain.gpx, read last
    EXPECT_EQ(kml_list->link->image->w, 4);  // own.gpx
    // Drawn as a KML point: centred on (160, 120) at zoom 16 from (1, 1).
    SDL_FillRect(video_screen, nullptr, 0);
    kml_display(video_screen, 1.0f, 1.0f, 16);
    // Six pixels around 160 cover columns 157 to 162, and likewise rows 117 to 122. Both waypoints
    // lie at the same place, but the red 4x4 marker reaches from 158 to 161 at most, so these two
    // corners are green whichever is drawn last.
    EXPECT_EQ(pixel(video_screen, 157, 117), 0x00FF00u);  // pure colours survive the 16-bit screen
    EXPECT_EQ(pixel(video_screen, 162, 122), 0x00FF00u);
    EXPECT_EQ(pixel(video_screen, 163, 123), 0u);
}

// ---- positions and drawing ---------------------------------------------------------

TEST_F(Gpx, StoredPointsScaleToTheConversionAtEveryZoom)
{
    // Takes in the equator, both hemispheres, the poles and the date line, latitudes next to the
    // limit of the web map projection, and values so small that they nearly vanish.
    const float degrees[][2] = {{0, 0}, {48.8566f, 2.3522f}, {-33.8688f, 151.2093f}, {90, 180},
                                {-90, -180}, {85.0511f, -0.0001f}, {-85.0511f, 179.9999f},
                                {1e-30f, -1e-30f}, {42.210009f, -71.09622f}};
    std::string pts;
    // Written with f9, so the reader scans the same floats that are given to latlon2xy below; a
    // shorter text would make the exact comparison fail.
    for (const auto &d : degrees)
        pts += pt("trkpt", f9(d[0]), f9(d[1]));
    writefile("kml/f.gpx", gpxdoc("<trk><trkseg>" + pts + "</trkseg></trk>"));
    kml_load();
    ASSERT_NE(kml_list, nullptr);
    const gpx_track *t = (const gpx_track *)kml_list->coordinates;
    ASSERT_EQ(t->count, sizeof degrees / sizeof degrees[0]);
    const float *p = gpx_points(t);
    for (int z = -4; z <= 16; z++)
        for (size_t i = 0; i < t->count; i++) {
            float wx, wy;
            latlon2xy(degrees[i][0], degrees[i][1], &wx, &wy, z);
            // Points are held at zoom 16 and each zoom below doubles the scale: 1 at zoom 16, 4 at
            // 14 and 1048576 at -4. Multiplying a float by a power of two only changes its
            // exponent, so no rounding can excuse a difference.
            float scale = (float)pow(2.0, 16 - z);
            EXPECT_EQ(p[2 * i] * scale, wx) << "point " << i << " zoom " << z;
            EXPECT_EQ(p[2 * i + 1] * scale, wy) << "point " << i << " zoom " << z;
        }
}

TEST_F(Gpx, TracksDrawTheSamePixelsAsEverySegmentDrawnAlone)
{
    // Tracks around and across the screen, several chunks long, drawn both as a GPX track
    // and as a KML line of the same floats: every pixel must agree, on screen, over its
    // edges and where whole chunks lie off it.
    video_start();
    // The fixed seed gives the same jitter on each run, so a failure can be repeated.
    std::mt19937 rng(15);
    struct View {
        float x, y;
        int z;
    } views[] = {{4.0f, 4.0f, 14}, {6.3f, 5.7f, 13}, {300.5f, 400.25f, 7}, {4100.0f, 2900.0f, 4}};
    // Shapes in tile units from the view centre, for point i of n.
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    // at sets the offset of point i from the view centre. Its calls draw numbers from rng, so each
    // point is worked out once and kept, and both drawings use the kept values.
    struct Shape {
        const char *what;
        int n;
        std::function<void(int, float *, float *)> at;
    } shapes[] = {
        {"a jittered loop 2 tiles either side and 1.5 up and down, crossing several times", 400,
         [&](int i, float *dx, float *dy) {
             *dx = 2.0f * std::cos(i * 0.05f) + noise(rng);
             *dy = 1.5f * std::sin(i * 0.07f) + noise(rng);
         }},
        {"strides from far left to far right: every point off screen, every segment across", 70,
         [&](int i, float *dx, float *dy) {
             *dx = (i % 2 ? 3.0f : -3.0f) + noise(rng);
             *dy = -0.4f + i * 0.012f;
         }},
        {"off screen but for the last point of the first chunk", 66,
         [&](int i, float *dx, float *dy) {
             *dx = i == GPX_CHUNK ? 0.1f : -1.0f - i * 0.01f;
             *dy = -0.3f + i * 0.01f;
         }},
    };
    // Four views times three shapes. Case 7, for example, takes view 7 / 3 = 2 and shape 7 % 3 =
    // 1.
    for (int c = 0; c < 12; c++) {
        const View &v = views[c / 3];
        const Shape &form = shapes[c % 3];
        SCOPED_TRACE("zoom " + std::to_string(v.z) + ", " + form.what);
        std::string gpts;
        std::vector<std::pair<float, float>> kpoints;  // latitude, longitude
        for (int i = 0; i < form.n; i++) {
            float dx, dy;
            form.at(i, &dx, &dy);
            float tx = v.x + dx, ty = v.y + dy;
            float lat, lon;
            xy2latlon(tx, ty, &lat, &lon, v.z);
            gpts += pt("trkpt", f9(lat), f9(lon));
            // Scanned back from the text written to the file and not taken from lat and lon
            // directly, so that both drawings start from what a reader of the file gets.
            kpoints.emplace_back(strtof(f9(lat).c_str(), nullptr), strtof(f9(lon).c_str(), nullptr));
        }
        writefile("kml/f.gpx", gpxdoc("<trk><trkseg>" + gpts + "</trkseg></trk>"));
        kml_load();
        ASSERT_EQ(joined(shape()), std::to_string(form.n));
        SDL_FillRect(video_screen, nullptr, 0);
        kml_display(video_screen, v.x, v.y, v.z);
        // Keeps the first drawing row by row, so pixel (px, py) is found again at py * 320 + px
        // once the screen has been cleared for the second.
        std::vector<uint32_t> gpx;
        int lit = 0;
        for (int py = 0; py < 240; py++)
            for (int px = 0; px < 320; px++) {
                gpx.push_back(pixel(video_screen, px, py));
                lit += gpx.back() != 0;
            }
        kml_free();
        // Two black screens would agree as well; this makes sure that the track really was drawn.
        EXPECT_GT(lit, 20) << lit;
        // The same line drawn segment by segment, each end placed as a KML point is.
        SDL_FillRect(video_screen, nullptr, 0);
        // Starts at 1 because each round joins a point to the one before it; n points give n - 1
        // segments.
        for (size_t i = 1; i < kpoints.size(); i++) {
            float ax, ay, bx, by;
            latlon2xy(kpoints[i - 1].first, kpoints[i - 1].second, &ax, &ay, v.z);
            latlon2xy(kpoints[i].first, kpoints[i].second, &bx, &by, v.z);
            // The ends are cut to whole pixels and passed as 16-bit numbers. The shapes stay about
            // 3 tiles from the centre, under 800 pixels at 256 to a tile, so no end overflows that
            // range.
            lineColor(video_screen, (Sint16)(int)toscreen(ax, v.x, SCREEN_CX),
                      (Sint16)(int)toscreen(ay, v.y, SCREEN_CY), (Sint16)(int)toscreen(bx, v.x, SCREEN_CX),
                      (Sint16)(int)toscreen(by, v.y, SCREEN_CY), KML_LINE_COLOUR);
        }
        int differ = 0;
        for (int py = 0; py < 240; py++)
            for (int px = 0; px < 320; px++)
                differ += pixel(video_screen, px, py) != gpx[py * 320 + px];
        // No tolerance: leaving out a chunk that touches the screen, or placing one end a pixel
        // off, would show here.
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(Gpx, FarSegmentsAcrossTheScreenAreDrawnWhereTheyCross)
{
    // At the deepest zoom a segment from lon -170 to 170 spans hundreds of millions of
    // pixels: it must still cross the screen on its row, and nothing else is drawn.
    video_start();
    // The view is centred on latitude 10, the latitude of the first segment, so that this segment
    // has to pass through the middle row.
    float vx, vy;
    latlon2xy(10.0f, 20.0f, &vx, &vy, -4);
    // The second leg runs from latitude 10 to -80 along longitude 170, far to the right of the
    // view at longitude 20, and may light nothing.
    writefile("kml/f.gpx", gpxdoc("<rte>" + pt("rtept", "10", "-170") + pt("rtept", "10", "170") +
                                  pt("rtept", "-80", "170") + "</rte>"));
    kml_load();
    SDL_FillRect(video_screen, nullptr, 0);
    kml_display(video_screen, vx, vy, -4);
    int row = 0, other = 0;
    for (int py = 0; py < 240; py++)
        for (int px = 0; px < 320; px++) {
            bool lit = pixel(video_screen, px, py) != 0;
            if (py == 120)
                row += lit;
            else
                other += lit;
        }
    // All 320 columns of the middle row are lit, from one edge to the other, and the count of the
    // rest proves that no clipped or wrapped end strays into another row.
    EXPECT_EQ(row, 320);
    EXPECT_EQ(other, 0);
}
