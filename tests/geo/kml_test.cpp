// KML overlays: which placemarks the reader takes from which files, how nodes are
// filled, what is drawn where, the marker images, and hostile or odd input files.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/screen.h"
#include "geo/coords.h"
#include "geo/fixture.h"
#include "geo/kml.h"
#include "geo/kmldraw.h"
#include "support/support.h"

// Real-world KML files from other map software's test suites.
static const std::string REAL_KML_DIR = sourcedir() + "/tests/data/kml";

// ---- helpers -----------------------------------------------------------------------

static std::string kmldoc(const std::string &body)
{
    // The gx prefix is declared here, so that cases may use gx:Track and still be well formed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n" +
           body + "\n</kml>\n";
}

static std::string pointmark(const std::string &name, const std::string &coords)
{
    // coords is KML text with the longitude first. Neither argument is escaped, so a name with a
    // special character has to be passed as an entity.
    return "  <Placemark>\n    <name>" + name + "</name>\n    <Point>\n      <coordinates>" +
           coords + "</coordinates>\n    </Point>\n  </Placemark>\n";
}

static std::string linemark(const std::string &name, const std::vector<std::string> &parts)
{
    // Each part becomes a LineString of its own inside one GeometryCollection. The reader joins
    // those into a single line, so several parts still give one node.
    std::string s = "  <Placemark>\n    <name>" + name + "</name>\n    <GeometryCollection>\n";
    for (const std::string &p : parts)
        s += "      <LineString><coordinates>" + p + "</coordinates></LineString>\n";
    return s + "    </GeometryCollection>\n  </Placemark>\n";
}

static std::vector<placemark *> nodes()
{
    // The pointers belong to the list and are dangling after kml_free, so tests that reload call
    // this again.
    std::vector<placemark *> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n);
    return v;
}

static std::vector<std::string> names()
{
    // A null name is shown as "(none)", so it cannot be confused with the empty name that an empty
    // element gives.
    std::vector<std::string> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n->name ? n->name : "(none)");
    return v;
}

// Takes a copy, which leaves the caller's order alone. It serves the tests that care about which
// nodes exist and not about their order.
static std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Valid for KML_POINT nodes alone, whose coordinates are two floats. A line or an area keeps a
// struct there, and the cast would read its fields as numbers.
static float lat(const placemark *n) { return ((const float *)n->coordinates)[0]; }
static float lon(const placemark *n) { return ((const float *)n->coordinates)[1]; }

// Counts whatever is not black, so a test can bound the whole drawing with one number after
// checking a few pixels of it.
static int litpixels(SDL_Surface *surface)
{
    int count = 0;
    for (int py = 0; py < surface->h; py++)
        for (int px = 0; px < surface->w; px++)
            count += pixel(surface, px, py) != 0;
    return count;
}

// Asks for some blue with no red or green rather than one exact value, since the 16-bit screen may
// round a shade.
static bool isblue(uint32_t rgb) { return (rgb & 0xFFFF00) == 0 && (rgb & 0xFF) != 0; }

static void blackscreen()
{
    // Needed before each drawing that is measured: litpixels would otherwise count what an earlier
    // case left behind.
    video_start();
    SDL_FillRect(video_screen, nullptr, 0);
}

// Adds nothing to OverlayTest; it gives the KML tests a group name of their own.
class Kml : public OverlayTest {};

// ---- reading -----------------------------------------------------------------------

TEST_F(Kml, TwoPlacemarkFileNewestFirstLatitudeFirst)
{
    // KML writes longitude before latitude: Paris is 2.3522,48.8566 in the file and has to come
    // out as 48.8566, 2.3522. London follows it in the file and so heads the list.
    writefile("kml/home.kml",
              kmldoc("<Document>\n" + pointmark("Paris", "2.3522,48.8566,0") +
                     pointmark("London", "-0.1276,51.5072,0") + "</Document>"));
    kml_load();
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_STREQ(v[0]->name, "London");
    EXPECT_EQ(v[0]->kind, KML_POINT);
    EXPECT_FLOAT_EQ(lat(v[0]), 51.5072f);
    EXPECT_FLOAT_EQ(lon(v[0]), -0.1276f);
    EXPECT_STREQ(v[1]->name, "Paris");
    EXPECT_EQ(v[1]->kind, KML_POINT);
    EXPECT_FLOAT_EQ(lat(v[1]), 48.8566f);
    EXPECT_FLOAT_EQ(lon(v[1]), 2.3522f);
    // With no description element the field stays null. The null link below marks the end of the
    // list.
    EXPECT_EQ(v[1]->description, nullptr);
    EXPECT_EQ(v[1]->link, nullptr);
}

TEST_F(Kml, EveryDocumentAndFolderIsReadInAnyOrderAndDepth)
{
    // All the placemarks share the position 1,1, because just their names and order matter here.
    auto pm = [](const char *n) {
        return std::string("<Placemark><name>") + n + "</name><Point><coordinates>1,1</coordinates>"
                                                      "</Point></Placemark>";
    };
    struct Case {
        const char *what;
        std::string body;
        // The placemark read last comes first. In the first case F, inside the Folder, precedes P
        // in the file, so the list reads P, F.
        std::vector<std::string> expect;  // names in list order
    } cases[] = {
        {"a Document with a name, then a Folder, as Google Earth saves folders",
         "<Document><name>d</name><open>1</open><Folder><name>f</name>" + pm("F") + "</Folder>" +
             pm("P") + "</Document>",
         {"P", "F"}},
        {"placemarks before, between and after Folders",
         "<Document>" + pm("A") + "<Folder>" + pm("B") + "</Folder>" + pm("C") + "<Folder>" + pm("D") +
             "</Folder></Document>",
         {"D", "C", "B", "A"}},
        {"placemarks straight under the root beside a Folder", pm("A") + "<Folder>" + pm("X") + "</Folder>" + pm("B"),
         {"B", "X", "A"}},
        {"Documents and Folders inside each other",
         "<Folder><Document><Folder><name>n</name>" + pm("A") + "</Folder>" + pm("B") +
             "</Document></Folder><Document>" + pm("C") + "</Document>",
         {"C", "B", "A"}},
        {"comments and unknown elements around them", "<!-- c --><Document><!-- c --><Schema/><Region/>" + pm("A") +
             "<NetworkLink><name>l</name></NetworkLink></Document>",
         {"A"}},
        {"a Placemark inside something unknown is not looked for", "<Document><Unknown>" + pm("U") + "</Unknown>" +
             pm("A") + "</Document>",
         {"A"}},
        {"an empty Document holds nothing", "<Document/>", {}},
    };
    for (const Case &c : cases) {
        writefile("kml/t.kml", kmldoc(c.body));
        // Reads one file by its path, without the directory scan of kml_load, so neither the file
        // names nor other overlays play a part.
        kml_loadfile("kml/t.kml");
        EXPECT_EQ(names(), c.expect) << c.what;
        kml_free();
    }
}

TEST_F(Kml, PlacemarkFields)
{
    // The file has eight placemarks. Three have no usable position and make no node, and the last
    // one makes two, so 8 - 3 + 1 = 6 nodes are expected.
    writefile("kml/f.kml",
              kmldoc("<Document>\n"
                     // name and description; a later element overrides an earlier one
                     "<Placemark><name>one</name><description>first</description>"
                     "<name>two</name><description><![CDATA[ <b>cdata</b> ]]></description>"
                     "<Point><coordinates>1,2</coordinates></Point></Placemark>\n"
                     // the last coordinates whose tuple scans wins
                     "<Placemark><name>multi</name><Point><coordinates>1,2,0</coordinates>"
                     "<coordinates>3, 4,0</coordinates><coordinates>x,y</coordinates>"
                     "</Point></Placemark>\n"
                     // no position that scans, or none in the world: no node
                     "<Placemark><name>bad</name><Point><coordinates>no,no</coordinates>"
                     "<coordinates/><coordinates>5</coordinates><coordinates>nan,nan</coordinates>"
                     "<coordinates>0x10,1</coordinates><coordinates>1,91</coordinates>"
                     "</Point></Placemark>\n"
                     "<Placemark><name>nocoords</name><Point/></Placemark>\n"
                     "<Placemark><name>nogeometry</name><description>d</description></Placemark>\n"
                     "<Placemark><name/><description></description><Point><coordinates>1,1"
                     "</coordinates></Point></Placemark>\n"
                     "<Placemark><name>A &amp; B</name><Point><coordinates>1,1</coordinates></Point>"
                     "</Placemark>\n"
                     // every node of a placemark is named; its description goes to the first
                     "<Placemark><name>parts</name><description>pd</description><MultiGeometry>"
                     "<Point><coordinates>1,1</coordinates></Point><LineString><coordinates>0,0 1,1"
                     "</coordinates></LineString></MultiGeometry></Placemark>\n"
                     "</Document>"));
    // A null result means that there is nothing to report. The three placemarks without a position
    // are no reason for a message as long as others in the file can be drawn.
    EXPECT_EQ(kml_loadfile("kml/f.kml"), nullptr);
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 6u);
    // Turns the list, which has the newest node first, into file order, so that the indices below
    // follow the text above.
    std::reverse(v.begin(), v.end());  // file order

    EXPECT_STREQ(v[0]->name, "two");
    // The spaces at both ends and the tags inside the CDATA section are kept as plain text.
    EXPECT_STREQ(v[0]->description, " <b>cdata</b> ");
    EXPECT_EQ(v[0]->kind, KML_POINT);
    EXPECT_FLOAT_EQ(lat(v[0]), 2.0f);
    EXPECT_FLOAT_EQ(lon(v[0]), 1.0f);

    EXPECT_STREQ(v[1]->name, "multi");
    // Of the three coordinates elements, "3, 4,0" is the last that scans, even with a space after
    // its comma. The "x,y" behind it does not wipe out the position already found.
    EXPECT_FLOAT_EQ(lat(v[1]), 4.0f);
    EXPECT_FLOAT_EQ(lon(v[1]), 3.0f);

    ASSERT_NE(v[2]->name, nullptr);  // an element without text counts as empty text
    EXPECT_STREQ(v[2]->name, "");
    ASSERT_NE(v[2]->description, nullptr);
    EXPECT_STREQ(v[2]->description, "");
    // The predefined entity &amp; is still decoded, unlike entities that a document defines
    // itself.
    EXPECT_STREQ(v[3]->name, "A & B");
    EXPECT_EQ(v[3]->description, nullptr);

    EXPECT_STREQ(v[4]->name, "parts");
    EXPECT_STREQ(v[4]->description, "pd");
    EXPECT_EQ(v[4]->kind, KML_POINT);
    EXPECT_STREQ(v[5]->name, "parts");
    // Both nodes carry the name, but the description stays with the point, the first node made
    // from the placemark.
    EXPECT_EQ(v[5]->description, nullptr);
    EXPECT_EQ(v[5]->kind, KML_TRACK);
}

// The nodes of the list in file order, each as P (point), T<points> (line) or
// A<rings>/<points> (filled inside), space-separated.
static std::string shapes()
{
    // Drops names and positions and keeps kinds and counts, so one short string can stand for a
    // whole list in the table further down.
    std::vector<placemark *> v = nodes();
    std::reverse(v.begin(), v.end());
    std::string out;
    for (const placemark *n : v) {
        if (!out.empty())
            out += " ";
        if (n->kind == KML_POINT) {
            out += "P";
        } else if (n->kind == KML_TRACK) {
            // The count is of points and not of segments: a line over three tuples is T3.
            out += "T" + std::to_string(((const gpx_track *)n->coordinates)->count);
        } else if (n->kind == KML_AREA) {
            // An area holds all its rings in one node, so count adds them up: an outer ring of
            // five points with a hole of four is A2/9.
            const kml_area *a = (const kml_area *)n->coordinates;
            out += "A" + std::to_string(a->rings) + "/" + std::to_string(a->count);
        } else {
            out += "?";
        }
    }
    return out;
}

TEST_F(Kml, EveryGeometryAndWhatItBecomes)
{
    // Builds a ring from bare tuples and does not close it, so a case can hand over one that is
    // left open.
    auto ring = [](const char *coords) {
        return std::string("<LinearRing><coordinates>") + coords + "</coordinates></LinearRing>";
    };
    // Five tuples, the last equal to the first. As an outline this ring gives T5, and as the
    // single ring of a filled area A1/5.
    const std::string outer = "<outerBoundaryIs>" + ring("0,0 4,0 4,4 0,4 0,0") + "</outerBoundaryIs>";
    // A hole of four tuples that lies inside the outer ring.
    const std::string inner = "<innerBoundaryIs>" + ring("1,1 2,1 2,2 1,1") + "</innerBoundaryIs>";
    auto poly = [](const char *style) {
        return std::string("<Style><PolyStyle>") + style + "</PolyStyle></Style>";
    };
    // Follow the case with bad tuples: of 0,0 junk 200,0 1,1 0,95 inf,1 1,2,x 3,3 just 0,0 and 1,1
    // and 3,3 remain. Longitude 200 and latitude 95 are outside the world, and a third value that
    // does not scan spoils its whole tuple. Hence T3.
    struct Case {
        const char *what;
        std::string geometry;  // the Placemark's content
        // Written as shapes() gives it. An area comes before its outlines because it is the first
        // node made; the empty string means that the placemark gives no node.
        const char *shape;
    } cases[] = {
        {"Point", "<Point><coordinates>1,1</coordinates></Point>", "P"},
        {"LineString", "<LineString><coordinates>0,0 1,1 2,2</coordinates></LineString>", "T3"},
        {"LinearRing on its own", ring("0,0 1,0 1,1 0,0"), "T4"},
        {"tuples apart by newlines and tabs, spaces around the commas",
         "<LineString><coordinates>\n  0,0,0\n\t1 , 1 ,0\n2,2\n</coordinates></LineString>", "T3"},
        {"tuples that do not scan or lie outside the world are passed over",
         "<LineString><coordinates>0,0 junk 200,0 1,1 0,95 inf,1 1,2,x 3,3</coordinates></LineString>", "T3"},
        {"a line of one position is nothing", "<LineString><coordinates>0,0</coordinates></LineString>", ""},
        {"Polygon without a style: its rings as outlines", "<Polygon>" + outer + inner + "</Polygon>", "T5 T4"},
        {"a ring left open is closed by its outline", "<Polygon><outerBoundaryIs>" + ring("0,0 1,0 1,1") +
             "</outerBoundaryIs></Polygon>",
         "T4"},
        {"a ring of two positions is no ring", "<Polygon><outerBoundaryIs>" + ring("0,0 1,0") +
             "</outerBoundaryIs></Polygon>",
         ""},
        {"PolyStyle: the inside filled, holes and all, under the outlines",
         poly("<color>7f00ff00</color>") + "<Polygon>" + outer + inner + "</Polygon>", "A2/9 T5 T4"},
        {"PolyStyle fill 0: outlines only", poly("<fill>0</fill>") + "<Polygon>" + outer + "</Polygon>", "T5"},
        {"PolyStyle outline 0: the inside only", poly("<fill>1</fill><outline>0</outline>") + "<Polygon>" +
             outer + "</Polygon>",
         "A1/5"},
        {"a fully transparent fill is no fill", poly("<color>00ffffff</color>") + "<Polygon>" + outer + "</Polygon>",
         "T5"},
        {"MultiGeometry of every kind, nested",
         "<MultiGeometry><Point><coordinates>1,1</coordinates></Point><LineString><coordinates>0,0 1,1"
         "</coordinates></LineString><MultiGeometry><Point><coordinates>2,2</coordinates></Point>"
         "<Polygon>" + outer + "</Polygon></MultiGeometry></MultiGeometry>",
         "P T2 P T5"},
        {"the old GeometryCollection joins its LineStrings into one line",
         "<GeometryCollection><LineString><coordinates>0,0 1,0</coordinates></LineString><Point/>"
         "<LineString><coordinates>2,0 3,0</coordinates></LineString><LineString/></GeometryCollection>",
         "T4"},
        {"gx:Track", "<gx:Track><when>2020-01-01T00:00:00Z</when><gx:coord>1 2 3</gx:coord><gx:coord>4 5 6"
                     "</gx:coord><gx:coord>junk</gx:coord><gx:coord>7 95 0</gx:coord></gx:Track>",
         "T2"},
        {"gx:MultiTrack", "<gx:MultiTrack><gx:Track><gx:coord>1 2</gx:coord><gx:coord>3 4</gx:coord></gx:Track>"
                          "<gx:Track><gx:coord>1 2</gx:coord><gx:coord>3 4</gx:coord><gx:coord>5 6</gx:coord>"
                          "</gx:Track></gx:MultiTrack>",
         "T2 T3"},
        {"GML's MultiPolygon as some writers put it", "<MultiPolygon><Polygon>" + outer + "</Polygon></MultiPolygon>",
         "T5"},
        {"two geometries side by side", "<Point><coordinates>1,1</coordinates></Point><LineString><coordinates>"
                                        "0,0 1,1</coordinates></LineString>",
         "P T2"},
        {"unknown geometries are skipped", "<Model><Location><longitude>1</longitude></Location></Model>", ""},
    };
    // The geometry is the placemark's whole content apart from its name, so a Style in front of it
    // applies to that placemark alone.
    for (const Case &c : cases) {
        writefile("kml/g.kml", kmldoc("<Placemark><name>g</name>" + c.geometry + "</Placemark>"));
        kml_loadfile("kml/g.kml");
        EXPECT_EQ(shapes(), c.shape) << c.what;
        kml_free();
    }
}

TEST_F(Kml, DirectoryEntriesThatAreSkipped)
{
    // Names the point after the reason its file is there, so a wrongly read file gives itself away
    // in the failure message.
    auto one = [](const std::string &n) { return kmldoc(pointmark(n, "1,1")); };
    // The path kml/ + 95 letters + .kml has 103 characters and fills 104 bytes with its
    // terminator. One more letter no longer fits.
    std::string fits(95, 'f');
    std::string toolong = std::string(95, 'f') + "g";
    writefile("kml/home.kml", one("home"));
    writefile("kml/.hidden.kml", one("hidden"));
    writefile("kml/notes.txt", one("notes"));
    // Skipped for the second dot in its name, although it does end in .kml.
    writefile("kml/a.b.kml", one("ab"));
    writefile("kml/README", one("readme"));
    writefile("kml/route.kml~", one("backup"));
    writefile("kml/" + fits + ".kml", one("fits"));
    writefile("kml/" + toolong + ".kml", one("toolong"));
    // What a path cut at 104 bytes would name instead of the over-long entry.
    writefile("kml/" + toolong + ".km", one("truncated"));
    // The extension fits but the entry is a directory, so it must add nothing and must not stop
    // the loading.
    mkdir("kml/sub.kml", 0755);
    kml_load();
    // Compared in sorted order, as this test is about which files are taken and not about when.
    EXPECT_EQ(sorted(names()), (std::vector<std::string>{"fits", "home"}));
}

TEST_F(Kml, UpperCaseExtensionIsReadThroughTheLowerCasePath)
{
    // Three files whose names differ in case, which takes a file system that keeps them apart. The
    // contents differ too, so the names in the list tell which file was really opened.
    writefile("kml/Trip.KML", kmldoc(pointmark("upper", "1,1")));
    writefile("kml/Trip.kml", kmldoc(pointmark("lower", "1,1")));
    writefile("kml/ROUTE.KML", kmldoc(pointmark("route", "1,1")));
    kml_load();
    // Both Trip entries lead to kml/Trip.kml; ROUTE.KML leads to the missing kml/ROUTE.kml.
    EXPECT_EQ(names(), (std::vector<std::string>{"lower", "lower"}));
}

// ---- drawing -----------------------------------------------------------------------

TEST_F(Kml, LineSegmentOnScreen)
{
    blackscreen();
    // The world is two tiles or 512 pixels wide at zoom 16, so 10 degrees are 10 * 512 / 360 =
    // 14.2 pixels. With (0, 0) at column 160 the line ends at column 174.
    writefile("kml/line.kml", kmldoc(linemark("l", {"0,0,0 10,0,0"})));
    kml_load();
    kml_display(video_screen, 1.0f, 1.0f, 16);
    for (int px : {160, 167, 174})
        EXPECT_TRUE(isblue(pixel(video_screen, px, 120))) << px;
    // The neighbours on all four sides must stay black, so the line is neither too long nor
    // thicker than one pixel.
    EXPECT_EQ(pixel(video_screen, 159, 120), 0u);
    EXPECT_EQ(pixel(video_screen, 175, 120), 0u);
    EXPECT_EQ(pixel(video_screen, 167, 119), 0u);
    EXPECT_EQ(pixel(video_screen, 167, 121), 0u);
    // Columns 160 to 174 make 15 pixels, so nothing else is lit anywhere, and no point of the line
    // draws a marker.
    EXPECT_EQ(litpixels(video_screen), 15);
}

TEST_F(Kml, LinesThroughTheirTuples)
{
    struct Case {
        const char *what;
        std::vector<std::string> parts;  // LineString texts of one GeometryCollection
        // By the same scale 20 degrees are 28.4 pixels, so a line that reaches its third tuple
        // ends at column 188 instead of 174.
        int from, to;                    // lit columns on row 120, or -1 for nothing
    } cases[] = {
        {"runs of spaces are one separator", {"  0,0,0   10,0,0  "}, 160, 174},
        {"newlines and tabs separate tuples too", {"0,0,0\n\t10,0,0"}, 160, 174},
        {"a tuple that does not scan is passed over", {"0,0,0 junk 10,0,0"}, 160, 174},
        {"tuples before the first that scans are passed over", {"junk 0,0,0 10,0,0"}, 160, 174},
        {"two LineStrings join into one polyline", {"0,0,0 10,0,0 ", "20,0,0"}, 160, 188},
        {"LineStrings meeting digit to digit keep both tuples", {"0,0,0 10,0,0", "20,0,0"}, 160, 188},
        {"a single tuple draws nothing", {"0,0,0"}, -1, -1},
        {"an empty text draws nothing", {""}, -1, -1},
        {"numbers beyond the world draw nothing", {"1e30,0 2e30,0"}, -1, -1},
    };
    for (const Case &c : cases) {
        // Cleared once per case, because a line left from the round before would light the same
        // row.
        blackscreen();
        writefile("kml/l.kml", kmldoc(linemark("l", c.parts)));
        kml_loadfile("kml/l.kml");
        kml_display(video_screen, 1.0f, 1.0f, 16);
        // Cases marked -1 have no column to look at, so the whole screen has to be black.
        if (c.from < 0) {
            EXPECT_EQ(litpixels(video_screen), 0) << c.what;
        } else {
            EXPECT_TRUE(isblue(pixel(video_screen, c.from, 120))) << c.what;
            EXPECT_TRUE(isblue(pixel(video_screen, (c.from + c.to) / 2, 120))) << c.what;
            EXPECT_TRUE(isblue(pixel(video_screen, c.to, 120))) << c.what;
            EXPECT_EQ(pixel(video_screen, c.from - 1, 120), 0u) << c.what;
            EXPECT_EQ(pixel(video_screen, c.to + 1, 120), 0u) << c.what;
            // With both ends and the middle blue, a count equal to the width leaves no room for
            // gaps in the row or for stray pixels.
            EXPECT_EQ(litpixels(video_screen), c.to - c.from + 1) << c.what;
        }
        kml_free();
    }
}

TEST_F(Kml, PointMarkerIsCentredOnThePoint)
{
    blackscreen();
    // An odd size in both directions gives the marker a true middle pixel, and unequal sides would
    // show a width and height that were swapped.
    makemarker("kml/spot.png", 5, 3, 255, 0, 0);
    // It shares the base name of spot.png, which is what makes that image the marker of this file.
    writefile("kml/spot.kml", kmldoc(pointmark("spot", "0,0,0")));
    kml_load();
    // The point (0, 0) sits 40 pixels right of and 20 above the view centre: (200, 100).
    kml_display(video_screen, 1.0f - 40.0f / 256.0f, 1.0f + 20.0f / 256.0f, 16);
    const uint32_t red = 0xFF0000u;  // pure colours survive the 16-bit screen
    // 5x3 marker: half sizes 2 and 1, so it covers columns 198..202 and rows 99..101.
    EXPECT_EQ(pixel(video_screen, 198, 99), red);
    EXPECT_EQ(pixel(video_screen, 202, 101), red);
    EXPECT_EQ(pixel(video_screen, 200, 100), red);
    // One pixel beyond each of the four sides, so a marker that is off by one in any direction is
    // caught.
    EXPECT_EQ(pixel(video_screen, 197, 100), 0u);
    EXPECT_EQ(pixel(video_screen, 203, 100), 0u);
    EXPECT_EQ(pixel(video_screen, 200, 98), 0u);
    EXPECT_EQ(pixel(video_screen, 200, 102), 0u);
    // 5 times 3 pixels: the marker is drawn whole, once, and with nothing around it.
    EXPECT_EQ(litpixels(video_screen), 15);
}

TEST_F(Kml, PointsWithoutImageOrPositionAreNotDrawn)
{
    blackscreen();
    // Takes away the default marker. As a.kml has no image of its own either, its point gets a
    // node but nothing to draw.
    unlink("data/marker.png");
    writefile("kml/a.kml", kmldoc(pointmark("noimage", "0,0,0")));
    // Gives b.kml a marker, so a missing image cannot be the reason that its placemarks do not
    // appear.
    makemarker("kml/b.png", 4, 4, 255, 0, 0);
    writefile("kml/b.kml", kmldoc(pointmark("noplace", "x,y,z") + linemark("noline", {"0,0"})));
    kml_load();
    // The one node left is the point with a position. Its missing image prevents the drawing, not
    // the node.
    ASSERT_EQ(nodes().size(), 1u);  // "noplace" and "noline" make no node at all
    EXPECT_STREQ(kml_list->name, "noimage");
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(litpixels(video_screen), 0);
}

// ---- styles ------------------------------------------------------------------------

// The node named name of kind kind that came first in the file, or NULL.
static placemark *find(const char *name, int kind)
{
    // Walks on to the end of the list and keeps the latest match. As the list has the newest node
    // first, that match is the earliest in the file.
    placemark *found = nullptr;
    for (placemark *n = kml_list; n; n = n->link)
        if (n->kind == kind && n->name && strcmp(n->name, name) == 0)
            found = n;
    return found;
}

TEST_F(Kml, StylesSharedByUrlThroughStyleMapsAndInline)
{
    // Saved as Google Earth saves a folder: the Document's name, StyleMaps whose normal
    // pair names a Style (here one defined after its use), Folders in Folders.
    const std::string line = "<LineString><coordinates>0,0 1,1</coordinates></LineString>";
    // The two StyleMaps loop_a and loop_b name each other: resolving them has to come to an end
    // and leave the overlay's own colour. The Style s_pin stands after all the placemarks that use
    // it, so styles cannot be looked up while reading from top to bottom.
    writefile("kml/saved.kml",
              kmldoc("<Document><name>Saved.kml</name><open>1</open>"
                     "<StyleMap id=\"m_pin\"><Pair><key>highlight</key><styleUrl>#s_pin_hl</styleUrl></Pair>"
                     "<Pair><key>normal</key><styleUrl>#s_pin</styleUrl></Pair></StyleMap>"
                     "<Style id=\"s_pin_hl\"><LineStyle><color>ff00ff00</color></LineStyle></Style>"
                     "<StyleMap id=\"m_inline\"><Pair><key>normal</key><Style><LineStyle><color>"
                     "ff00ffff</color></LineStyle></Style></Pair></StyleMap>"
                     "<StyleMap id=\"loop_a\"><Pair><key>normal</key><styleUrl>#loop_b</styleUrl></Pair></StyleMap>"
                     "<StyleMap id=\"loop_b\"><Pair><key>normal</key><styleUrl>#loop_a</styleUrl></Pair></StyleMap>"
                     "<Folder><name>Trip</name><open>1</open>"
                     "<Placemark><name>mapped</name><styleUrl>#m_pin</styleUrl>" + line + "</Placemark>"
                     "<Folder><name>Inner</name>"
                     "<Placemark><name>area</name><styleUrl> #m_pin </styleUrl><Polygon><outerBoundaryIs>"
                     "<LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs>"
                     "</Polygon></Placemark></Folder>"
                     "<Placemark><name>overridden</name><styleUrl>#s_pin</styleUrl><Style><LineStyle>"
                     "<width>2.4</width></LineStyle></Style>" + line + "</Placemark>"
                     "<Placemark><name>inline map</name><styleUrl>#m_inline</styleUrl>" + line + "</Placemark>"
                     "<Placemark><name>own</name><Style><LineStyle><color>#80ffffff</color><width>99</width>"
                     "</LineStyle></Style>" + line + "</Placemark>"
                     "<Placemark><name>missing</name><styleUrl>#nope</styleUrl>" + line + "</Placemark>"
                     "<Placemark><name>other file</name><styleUrl>other.kml#s_pin</styleUrl>" + line +
                     "</Placemark>"
                     "<Placemark><name>loop</name><styleUrl>#loop_a</styleUrl>" + line + "</Placemark>"
                     "<Placemark><name>bad colour</name><Style><LineStyle><color>red</color></LineStyle>"
                     "</Style>" + line + "</Placemark>"
                     "<Placemark><name>hidden</name><Style><LineStyle><color>00ffffff</color></LineStyle>"
                     "</Style>" + line + "</Placemark>"
                     "</Folder>"
                     "<Style id=\"s_pin\"><IconStyle><scale>1.1</scale><Icon><href>http://example.org/pin.png"
                     "</href></Icon></IconStyle><LineStyle><color>ff0000ff</color><width>3</width></LineStyle>"
                     "<PolyStyle><color>ffff0000</color></PolyStyle></Style>"
                     "</Document>"));
    // Fatal, since the checks below look into nodes that this file must have produced.
    ASSERT_EQ(kml_loadfile("kml/saved.kml"), nullptr);
    // KML colours are written alpha, blue, green, red, while the node holds red, green, blue,
    // alpha. The fill ffff0000 is thus opaque blue and is kept as 0000FF80, its alpha halved. The
    // line #80ffffff becomes FFFFFF80, with its leading # accepted.
    struct Want {
        const char *name;
        int kind;
        Uint32 colour;  // RGBA; 0 the overlay's own blue
        // Widths are whole pixels within limits: 2.4 becomes 2, 99 is cut to GPX_WIDTH_MAX, and a
        // line without a width of its own gets 1. An area has no width to check, so its 0 is not
        // compared.
        int width;
    } wants[] = {
        {"mapped", KML_TRACK, 0xFF0000FF, 3},      // aabbggrr ff0000ff is opaque red
        {"area", KML_TRACK, 0xFF0000FF, 3},        // its outline
        {"area", KML_AREA, 0x0000FF80, 0},         // opaque blue fill, made translucent
        {"overridden", KML_TRACK, 0xFF0000FF, 2},  // the inline width over the shared style
        {"inline map", KML_TRACK, 0xFFFF00FF, 1},
        {"own", KML_TRACK, 0xFFFFFF80, GPX_WIDTH_MAX},
        {"missing", KML_TRACK, 0, 1},
        {"other file", KML_TRACK, 0, 1},
        {"loop", KML_TRACK, 0, 1},
        {"bad colour", KML_TRACK, 0, 1},
    };
    for (const Want &w : wants) {
        // The kind is part of the lookup because the placemark "area" gives two nodes of one name,
        // an outline and a fill, with different colours.
        placemark *n = find(w.name, w.kind);
        ASSERT_NE(n, nullptr) << w.name;
        EXPECT_EQ(n->colour, w.colour) << w.name;
        if (w.kind == KML_TRACK) {
            EXPECT_EQ(n->width, w.width) << w.name;
        }
    }
    EXPECT_EQ(find("hidden", KML_TRACK), nullptr);  // a line of alpha 0 draws nothing

    // Google's sample: its shared styles reach the right placemarks.
    kml_free();
    // Loaded after a kml_free, so that find cannot meet a node of the first file.
    kml_loadfile((REAL_KML_DIR + "/KML_Samples.kml").c_str());
    ASSERT_NE(find("Absolute", KML_TRACK), nullptr);
    // The comment's style is a line style and its colour is compared in RGBA: alpha 7F comes last.
    EXPECT_EQ(find("Absolute", KML_TRACK)->colour, 0xFF00FF7Fu);  // transPurpleLineGreenPoly
    EXPECT_EQ(find("Absolute", KML_TRACK)->width, 4);  // the LineString, before the Polygon
    ASSERT_NE(find("Building 40", KML_AREA), nullptr);
    EXPECT_EQ(find("Building 40", KML_AREA)->colour, 0xFF00007Du);  // transRedPoly
    ASSERT_NE(find("The Pentagon", KML_TRACK), nullptr);
    // The placemark is there as a line, checked just above, so the missing area comes from its
    // style and not from a failure to read it.
    EXPECT_EQ(find("The Pentagon", KML_AREA), nullptr);  // no PolyStyle: outlines only
}

// Checks single pixels inside and just outside each drawing, so that colour, width and extent are
// all covered without a reference picture.
TEST_F(Kml, StyledLinesFillsAndIconsOnScreen)
{
    struct Case {
        const char *what;
        std::string placemark;
        // The points of dark lie a few pixels from the edges. For the square, 28 pixels either
        // side of column 160 reach from 132 to 188 and the hole from 153 to 167, so (163, 121) is
        // in the hole and (190, 120) outside the square.
        std::vector<std::pair<int, int>> lit, dark;  // pixels that must be drawn, or not
        uint32_t colour;                             // of every lit pixel; 0: any
    } cases[] = {
        {"a line 3 pixels wide: the rows above and below its own",
         "<Style><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>"
         "<LineString><coordinates>0,0 10,0</coordinates></LineString>",
         {{167, 119}, {167, 120}, {167, 121}, {160, 120}, {174, 120}},
         {{167, 118}, {167, 122}, {176, 120}},
         0xFF0000},
        {"a steep line widens sideways",
         "<Style><LineStyle><color>ff0000ff</color><width>2</width></LineStyle></Style>"
         "<LineString><coordinates>0,0 0,10</coordinates></LineString>",
         {{160, 110}, {161, 110}},
         {{159, 110}, {162, 110}},
         0xFF0000},
        // 20 degrees are 28 pixels at zoom 16, 5 degrees 7.
        {"a square filled around its square hole, the outline off",
         "<Style><PolyStyle><color>ff00ff00</color><outline>0</outline></PolyStyle></Style><Polygon>"
         "<outerBoundaryIs><LinearRing><coordinates>-20,-20 20,-20 20,20 -20,20 -20,-20</coordinates>"
         "</LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>-5,-5 5,-5 5,5 -5,5"
         "</coordinates></LinearRing></innerBoundaryIs></Polygon>",
         {{160 + 20, 120}, {160 - 20, 120}, {160, 120 - 20}, {160, 120 + 20}, {160 + 20, 120 + 20}},
         {{160, 120}, {163, 121}, {160 + 30, 120}, {160, 120 + 30}, {160 - 30, 120 - 30}},
         0},
        {"an icon tinted by its IconStyle colour",
         "<Style><IconStyle><color>ff0000ff</color></IconStyle></Style>"
         "<Point><coordinates>0,0</coordinates></Point>",
         {{160, 120}, {158, 118}, {161, 121}},
         {{157, 120}, {162, 120}},
         0xFF0000},
    };
    // White, so that the tint decides the colour alone: red over white is pure red, and a marker
    // drawn without the tint would stay white.
    makemarker("data/marker.png", 4, 4, 255, 255, 255);
    for (const Case &c : cases) {
        blackscreen();
        writefile("kml/s.kml", kmldoc("<Placemark>" + c.placemark + "</Placemark>"));
        kml_load();
        kml_display(video_screen, 1.0f, 1.0f, 16);
        // The check for any colour at all comes first, so that an undrawn pixel is reported as
        // such as well as by its colour.
        for (auto p : c.lit) {
            uint32_t got = pixel(video_screen, p.first, p.second);
            EXPECT_NE(got, 0u) << c.what << " at " << p.first << "," << p.second;
            // A case with colour 0 is the filled square, whose shade is tested as a range instead
            // of one value.
            if (c.colour) {
                EXPECT_EQ(got, c.colour) << c.what << " at " << p.first << "," << p.second;
            } else {
                // Translucent green over black: green only, neither full nor faint.
                EXPECT_EQ(got & 0xFF00FF, 0u) << c.what;
                // The opaque green of the file is drawn at about half strength, near 0x80. The
                // limits leave room for rounding on the 16-bit screen but rule out full green and
                // almost black.
                EXPECT_GT(got >> 8 & 0xFF, 0x60u) << c.what;
                EXPECT_LT(got >> 8 & 0xFF, 0xA0u) << c.what;
            }
        }
        // Here belong the hole, the surroundings of the shape, and the rows or columns next to a
        // widened line.
        for (auto p : c.dark)
            EXPECT_EQ(pixel(video_screen, p.first, p.second), 0u) << c.what << " at " << p.first << "," << p.second;
        kml_free();
    }
}

TEST_F(Kml, FillsOfPolygonsReachingFarOffScreen)
{
    // A triangle with a corner tens of millions of pixels away at the deepest zoom still
    // fills the rows it crosses on screen, and only left of its edge.
    video_start();
    // The centre is put on a corner of the triangle, so the edges that meet there split the screen
    // into quarters.
    float vx, vy;
    latlon2xy(10.0f, 20.0f, &vx, &vy, -4);
    // The outline is switched off, so any lit pixel belongs to the fill and the count at the end
    // can be exact.
    writefile("kml/t.kml",
              kmldoc("<Placemark><Style><PolyStyle><color>ff00ff00</color><outline>0</outline></PolyStyle>"
                     "</Style><Polygon><outerBoundaryIs><LinearRing><coordinates>-170,10 20,10 20,-80 -170,10"
                     "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"));
    kml_loadfile("kml/t.kml");
    SDL_FillRect(video_screen, nullptr, 0);
    kml_display(video_screen, vx, vy, -4);
    // The corner (20, 10) is the view centre: the top edge runs along row 120 to its
    // left, the upright edge down from it; the long edge from far left to far below lies
    // off screen, so the fill is the whole lower left quarter.
    EXPECT_NE(pixel(video_screen, 100, 200), 0u);
    EXPECT_NE(pixel(video_screen, 159, 121), 0u);
    // Two pixels right of the centre, past the upright edge, and in the next check 20 rows above
    // the top edge: both must be free of the fill.
    EXPECT_EQ(pixel(video_screen, 161, 200), 0u);
    EXPECT_EQ(pixel(video_screen, 100, 100), 0u);
    int lit = 0;
    for (int py = 0; py < 240; py++)
        for (int px = 0; px < 320; px++)
            lit += pixel(video_screen, px, py) != 0;
    // Half the width times half the height, 19200 pixels. A corner that overflowed would tilt an
    // edge and change this number.
    EXPECT_EQ(lit, 160 * 120);
}

// ---- marker images -----------------------------------------------------------------

TEST_F(Kml, PerFileMarkerOrTheDefault)
{
    // Sizes 6 and 4 stand for the default and the file's own marker, so the width of a node's
    // image shows where it came from.
    makemarker("data/marker.png", 6, 6, 0, 255, 0);
    makemarker("kml/home.png", 4, 4, 255, 0, 0);
    // Two points in one file, to show that they share a single surface. away.kml has no image
    // beside it and falls back on the default.
    writefile("kml/home.kml", kmldoc(pointmark("home", "0,0") + pointmark("home", "1,1")));
    writefile("kml/away.kml", kmldoc(pointmark("away", "0,0")));
    kml_load();
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 3u);
    SDL_Surface *own = nullptr, *fallback = nullptr;
    // The list is searched by name rather than by index, so the order of the two files does not
    // matter to this test.
    for (placemark *n : v) {
        ASSERT_NE(n->image, nullptr) << n->name;
        if (strcmp(n->name, "home") == 0) {
            EXPECT_EQ(n->image->w, 4);
            // Compares pointers and not sizes: a second copy of the same picture would have the
            // right width and still be wrong.
            EXPECT_TRUE(own == nullptr || own == n->image) << "one image per file";
            own = n->image;
        } else {
            EXPECT_EQ(n->image->w, 6);
            fallback = n->image;
        }
    }
    EXPECT_TRUE(kml_marker == own || kml_marker == fallback);  // that of the last file read

    // Without data/marker.png, points of files without their own marker have no image.
    kml_free();
    // The file is removed while no overlay is loaded; the load that follows has to notice its
    // absence and not reuse the earlier default.
    unlink("data/marker.png");
    kml_load();
    for (placemark *n : nodes()) {
        // Without the default, the points of away.kml are still in the list, just with a null
        // image, while those of home.kml keep their own.
        if (strcmp(n->name, "away") == 0) {
            EXPECT_EQ(n->image, nullptr);
        } else {
            EXPECT_NE(n->image, nullptr);
        }
    }
}

TEST_F(Kml, LoadingTwiceHoldsEverythingTwiceAndFreeEmpties)
{
    blackscreen();
    makemarker("data/marker.png", 3, 3, 0, 255, 0);
    // Red marks the point of a.kml, and the green default that of b.kml, 10 degrees or 14 pixels
    // to its right at column 174.
    makemarker("kml/a.png", 3, 3, 255, 0, 0);
    writefile("kml/a.kml", kmldoc(pointmark("a", "0,0")));
    writefile("kml/b.kml", kmldoc(pointmark("b", "10,0") + linemark("line", {"0,0 10,0"})));
    kml_load();
    // No kml_free in between: a second load adds to the list and does not replace it, so each name
    // appears twice.
    kml_load();
    EXPECT_EQ(sorted(names()),
              (std::vector<std::string>{"a", "a", "b", "b", "line", "line"}));
    // The nodes of the first call keep usable images: both copies draw.
    kml_display(video_screen, 1.0f, 1.0f, 16);
    // Row 119 is the top row of a 3x3 marker centred on row 120. The line of b.kml runs along row
    // 120, so it cannot be taken for a marker here.
    EXPECT_EQ(pixel(video_screen, 160, 119), 0xFF0000u);
    EXPECT_EQ(pixel(video_screen, 174, 119), 0x00FF00u);

    kml_free();
    EXPECT_EQ(kml_list, nullptr);
    blackscreen();
    // Drawing an empty list has to be harmless and leave the screen black.
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(litpixels(video_screen), 0);

    // Reloading after a free, as directions do after every route, gives one set again.
    for (int i = 0; i < 5; i++) {
        // The free comes before the load in each round, so the count ends at one set of three
        // nodes, however many rounds there are.
        kml_free();
        kml_load();
    }
    EXPECT_EQ(nodes().size(), 3u);
    // After the reloads the markers must draw in their colours again, which shows that the images
    // were loaded anew or kept valid.
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(pixel(video_screen, 160, 119), 0xFF0000u);
    EXPECT_EQ(pixel(video_screen, 174, 119), 0x00FF00u);
}

TEST_F(Kml, FilesChangedWhileRunningAreFoundOnTheNextLookAfterASecond)
{
    writefile("kml/a.kml", kmldoc(pointmark("a", "1,1")));
    // A refresh does not stand in for the first load: a.kml already exists, yet the list stays
    // empty until kml_load has run.
    kml_refresh();  // before the first load: nothing to look at
    EXPECT_EQ(kml_list, nullptr);
    kml_load();
    // A little over a second, so that the next kml_refresh really looks at the files instead of
    // returning because it is too soon.
    SDL_Delay(1100);
    const placemark *first = kml_list;
    kml_refresh();  // nothing changed: the list stays as it is
    // The same head pointer means that the list was not rebuilt, which equal names alone would not
    // prove.
    EXPECT_EQ(kml_list, first);
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));

    // A file added and another rewritten in place: found at the first look a second
    // after the last, not before.
    writefile("kml/b.kml", kmldoc(pointmark("b", "1,1")));
    // The new name is one character longer, so the file differs in size as well and not just in
    // its time of change.
    writefile("kml/a.kml", kmldoc(pointmark("a2", "1,1")));
    // Called within a second of the last look, so the old list must still be there even though
    // both files have changed.
    kml_refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
    SDL_Delay(1100);
    kml_refresh();
    // One set and not two: the refresh drops the old nodes before it reads again. b.kml is read
    // after a.kml and therefore heads the list.
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "a2"}));

    // The files and the folder itself gone.
    unlink("kml/a.kml");
    unlink("kml/b.kml");
    // rmdir removes an empty directory only, so the two files have to go first.
    rmdir("kml");
    // Waits out the second again; a look made earlier would leave the deleted overlays in the
    // list.
    SDL_Delay(1100);
    kml_refresh();
    EXPECT_EQ(kml_list, nullptr);
}

TEST_F(Kml, NoDirectoryNoOverlays)
{
    // Called before any file is written, as a directory with files in it would stay. Loading
    // without one must simply leave the list empty.
    rmdir("kml");
    kml_load();
    EXPECT_EQ(kml_list, nullptr);
}

// ---- real-world and hostile files --------------------------------------------------

TEST_F(Kml, RealWorldFiles)
{
    struct Case {
        const char *file;
        // Counts of nodes and not of placemarks: a polygon gives a line for each ring and, when it
        // is filled, one area as well.
        int points, lines, areas;  // nodes read of each kind
        // The head node comes from the last placemark read, so its name shows that reading went on
        // to the end of the file. It is "" where no node is expected.
        const char *head;          // name of the head node, or "(none)"
    } cases[] = {
        // Google's sample: 4 points, 6 LineStrings, 9 Polygons (10 rings, 8 with a
        // PolyStyle), all inside Folders after the Document's <name>; one placemark of
        // 20 is only a description.
        {"KML_Samples.kml", 4, 16, 8, "Relative Extruded"},
        {"ol2_lines_kml20.kml", 1, 6, 0, "Blue Icon"},  // the old 2.0 namespace
        {"ol_networklinks.kml", 0, 0, 0, ""},           // NetworkLinks only
        {"ol2_mc-search_iso8859-1.kml", 28, 0, 0, "Galveston County"},
        // 25 geometries, every one empty, short or well formed once
        {"gdal_geometries.kml", 5, 11, 0, "(none)"},
        {"gdal_folder_with_subfolder_placemark.kml", 0, 0, 0, ""},
        {"gdal_weird_empty_folders.kml", 0, 0, 0, ""},
        {"gdal_non_conformant_multi.kml", 1, 2, 0, "(none)"},  // GML's Multi* names
        {"ol_linearring.kml", 0, 1, 0, "hollow box"},
        {"tgj_bad.kml", 0, 0, 0, ""},  // "no,no": nothing scans
        {"tgj_cdata.kml", 1, 0, 0, "(none)"},
        {"tgj_gxtrack.kml", 0, 1, 0, "(none)"},
        {"tgj_multigeometry.kml", 0, 2, 0, "SF Marina Harbor Master"},
        {"tgj_multigeometry_discrete.kml", 1, 1, 0, "SF Marina Harbor Master"},
        {"tgj_noname.kml", 0, 1, 0, "(none)"},
        {"tgj_selfclosing.kml", 0, 0, 0, ""},
    };
    int total = 0;
    for (const Case &c : cases) {
        // Read from the source tree by full path; the copies in kml/ are made further down, for
        // the pass through kml_load.
        std::string path = REAL_KML_DIR + "/" + c.file;
        ASSERT_TRUE(exists(path)) << path;
        kml_loadfile(path.c_str());
        std::vector<placemark *> v = nodes();
        // Indexed directly by kind, so the kind constants have to stay below 5.
        int kinds[5] = {};
        for (placemark *n : v)
            kinds[n->kind]++;
        EXPECT_EQ(kinds[KML_POINT], c.points) << c.file;
        EXPECT_EQ(kinds[KML_TRACK], c.lines) << c.file;
        EXPECT_EQ(kinds[KML_AREA], c.areas) << c.file;
        // Catches nodes of a kind that none of the three counts above covers.
        EXPECT_EQ((int)v.size(), c.points + c.lines + c.areas) << c.file;
        // names()[0] exists only when there is a node; files that yield none have been checked by
        // their counts.
        if (!v.empty()) {
            EXPECT_EQ(names()[0], c.head) << c.file;
        }
        // Added up over all the files and compared later with what one kml_load of the whole
        // directory holds.
        total += (int)v.size();
        kml_free();
    }
    kml_loadfile((REAL_KML_DIR + "/ol2_mc-search_iso8859-1.kml").c_str());
    ASSERT_NE(kml_list, nullptr);
    // Compared within a tolerance, as the expected values are rounded to five decimals.
    EXPECT_NEAR(lat(kml_list), 29.36667f, 1e-5);
    EXPECT_NEAR(lon(kml_list), -94.96667f, 1e-5);
    kml_free();
    kml_loadfile((REAL_KML_DIR + "/tgj_cdata.kml").c_str());
    ASSERT_NE(kml_list, nullptr);
    EXPECT_NEAR(lat(kml_list), 37.42229f, 1e-5);
    EXPECT_NEAR(lon(kml_list), -122.08220f, 1e-5);
    ASSERT_NE(kml_list->description, nullptr);
    // Looks for a part of the text only, as the description holds more than this phrase.
    EXPECT_NE(strstr(kml_list->description, "Here is some text"), nullptr);
    kml_free();

    // Every file of the directory through kml_load, then drawn at a few views.
    DIR *d = opendir(REAL_KML_DIR.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (const struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Longer than four characters, so that a name consisting of the extension alone is not
        // taken.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".kml") {
            writefile("kml/" + n, readfile(REAL_KML_DIR + "/" + n));
            files++;
        }
    }
    closedir(d);
    // Keeps the table and the directory in step: a file added to the test data without a row in
    // cases fails here.
    EXPECT_EQ(files, (int)(sizeof cases / sizeof cases[0]));
    makemarker("data/marker.png", 8, 8, 255, 0, 0);
    kml_load();
    // The sum found file by file must come out of the directory scan too, so no file was skipped
    // for its name and no file disturbed another.
    EXPECT_EQ((int)nodes().size(), total);
    blackscreen();
    // The whole world, two middle zooms, and the deepest zoom with a centre a million tiles out,
    // where coordinates are largest.
    const struct {
        float x, y;
        int z;
    } views[] = {{1.0f, 1.0f, 16}, {0.5f, 0.8f, 10}, {300.0f, 700.0f, 6}, {1e6f, 1e6f, -4}};
    // No pixels are checked here. The point is that odd geometry can be drawn at each of these
    // views without a crash.
    for (const auto &view : views)
        kml_display(video_screen, view.x, view.y, view.z);
}

TEST_F(Kml, Latin1FileIsConverted)
{
    // The byte FC is a u with two dots in ISO-8859-1, as the declaration announces.
    writefile("kml/l.kml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kml><Placemark>"
                           "<name>Z\xfcrich</name><Point><coordinates>1,1</coordinates></Point>"
                           "</Placemark></kml>\n");
    kml_loadfile("kml/l.kml");
    ASSERT_NE(kml_list, nullptr);
    // The same letter in UTF-8 takes the two bytes C3 BC, so names in the list are UTF-8 whatever
    // encoding the file declares.
    EXPECT_STREQ(kml_list->name, "Z\xc3\xbcrich");
}

TEST_F(Kml, BrokenOrForeignFilesAddNothingAndSayWhy)
{
    // A complete, drawable placemark. Cases that contain it prove that a valid part is not kept
    // once the file as a whole is refused.
    const std::string p = "<Placemark><name>x</name><Point><coordinates>1,1</coordinates></Point></Placemark>";
    const char *xml = "not well-formed XML, not read";
    // The binary case gives its length of 10 explicitly, since it begins with a zero byte and
    // would otherwise come out as an empty string. The Latin-1 case fails because a lone E9 is not
    // valid UTF-8, the encoding assumed when none is declared.
    struct Case {
        const char *what;
        std::string bytes;
        // The text that kml_loadfile returns. It holds the reason alone, without the path, which
        // appears only in the lines that kml_load prints.
        const char *why;
    } cases[] = {
        {"empty file", "", xml},
        {"unclosed elements", "<kml><Document>" + p, xml},
        {"cut inside a tag", "<kml>" + p + "</km", xml},
        {"mismatched tags", "<kml><Placemark><name>x</Placemark></name></kml>", xml},
        {"two roots", "<kml>" + p + "</kml><kml>" + p + "</kml>", xml},
        {"plain text", "this is not xml\n", xml},
        {"binary", std::string("\x00\xff\xfe<kml>\x01\x02", 10), xml},
        {"Latin-1 bytes without a declaration",
         "<kml><Placemark><name>caf\xe9</name><Point><coordinates>1,1</coordinates></Point></Placemark></kml>", xml},
        {"undefined entity", "<kml><Placemark><name>&nope;</name></Placemark></kml>", xml},
        {"root is not kml", "<gpx>" + p + "</gpx>", "its root element is not <kml>, not read"},
        {"root is KML in upper case", "<KML>" + p + "</KML>", "its root element is not <kml>, not read"},
        {"placemarks without a position", "<kml><Placemark><name>a</name></Placemark><Placemark><Point>"
                                          "<coordinates>x</coordinates></Point></Placemark></kml>",
         "2 placemarks, none with a point, line or polygon to draw"},
        {"no placemark", "<kml><Document><name>empty</name></Document></kml>",
         "0 placemarks, none with a point, line or polygon to draw"},
    };
    for (const Case &c : cases) {
        writefile("kml/bad.kml", c.bytes);
        // The reason comes back as a pointer to text and is compared before kml_free and the next
        // load.
        const char *why = kml_loadfile("kml/bad.kml");
        EXPECT_STREQ(why, c.why) << c.what;
        EXPECT_EQ(kml_list, nullptr) << c.what;
        kml_free();
    }
    // A missing file has a reason of its own, different from that of an empty file, which is
    // reported as not well formed.
    EXPECT_STREQ(kml_loadfile("kml/missing.kml"), "cannot be read");
    EXPECT_EQ(kml_list, nullptr);
}

TEST_F(Kml, AFileThatDrawsNothingSaysSoOnceWhileUnchanged)
{
    // The good file must cause no line at all, so the captured text has to consist of the two
    // complaints alone.
    writefile("kml/a.kml", kmldoc(pointmark("a", "1,1")));
    writefile("kml/empty.kml", kmldoc("<Document><Placemark><name>n</name></Placemark></Document>"));
    writefile("kml/none.gpx", "<gpx version=\"1.1\"></gpx>");
    // One line per file in the order they are read, each with the path in front. The count takes
    // the singular for one placemark.
    const std::string told = "kml/empty.kml: 1 placemark, none with a point, line or polygon to draw\n"
                             "kml/none.gpx: no waypoint, route or track read\n";
    // Capturing begins just before the load, so the text compared comes from that call only.
    testing::internal::CaptureStderr();
    kml_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
    testing::internal::CaptureStderr();
    // What has been told is remembered across kml_free; otherwise each reload would repeat the
    // same lines.
    kml_free();
    kml_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Changed, it is told again.
    writefile("kml/empty.kml", kmldoc("<Document><Placemark><name>nn</name></Placemark></Document>"));
    testing::internal::CaptureStderr();
    kml_free();
    kml_load();
    // Cut after the first newline, which leaves the line about empty.kml. The GPX file has not
    // changed and stays silent.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told.substr(0, told.find('\n') + 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

TEST_F(Kml, EntitiesAndDtdsAreNeitherFetchedNorSubstituted)
{
    // A local server that records its requests. The documents name its address, so a fetch by the
    // parser would be seen and would not leave the machine.
    TileServer srv;
    // This file and evil.dtd lie beside the document, so references to them would succeed if they
    // were followed.
    writefile("kml/secret.txt", "SECRET");
    writefile("kml/evil.dtd", "<!ENTITY fromdtd \"DTDTEXT\">");
    std::string b = srv.base();
    struct Case {
        const char *what;
        // Where this is true the document must still give a node: external references and a DTD
        // are ignored and are no reason to refuse the file.
        bool loads;  // the document is accepted (the last may be refused as a blow-up)
        std::string bytes;
    } cases[] = {
        {"external DTD on the network", true,
         "<!DOCTYPE kml SYSTEM \"" + b + "/dtd\"><kml><Placemark><name>n</name></Placemark></kml>"},
        {"external DTD on disk defining an entity", true,
         "<!DOCTYPE kml SYSTEM \"evil.dtd\"><kml><Placemark><name>&fromdtd;</name>"
         "</Placemark></kml>"},
        {"external entities on disk and on the network", true,
         "<!DOCTYPE kml [<!ENTITY loc SYSTEM \"secret.txt\"><!ENTITY net SYSTEM \"" + b +
             "/ent\">]><kml><Placemark><name>&loc;</name><description><x>a&loc;&net;b</x>"
             "</description></Placemark></kml>"},
        {"external parameter entity", true,
         "<!DOCTYPE kml [<!ENTITY % p SYSTEM \"" + b + "/param\"> %p;]><kml><Placemark>"
         "<name>n</name></Placemark></kml>"},
        {"internal entity", true,
         "<!DOCTYPE kml [<!ENTITY in \"INSIDE\">]><kml><Placemark><name>&in;</name>"
         "</Placemark></kml>"},
        {"nested entities", false,
         "<!DOCTYPE kml [<!ENTITY a \"lollollollollollollollollollol\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "]><kml><Placemark><name>&g;</name><description><x>&g;&g;</x></description>"
         "</Placemark></kml>"},
    };
    for (const Case &c : cases) {
        // Every placemark with a position, so that it makes a node.
        std::string bytes = c.bytes;
        // The inserted point is 45 characters long and the closing tag after it 12. A step of 60
        // passes both; one of 45 or less would find the same tag again and never end.
        for (size_t at = 0; (at = bytes.find("</Placemark>", at)) != std::string::npos; at += 60)
            bytes.insert(at, "<Point><coordinates>1,1</coordinates></Point>");
        writefile("kml/e.kml", bytes);
        kml_loadfile("kml/e.kml");
        // For the nested entities either outcome is accepted. Expanded in full, g alone would
        // stand for a million copies of a.
        if (c.loads) {
            EXPECT_NE(kml_list, nullptr) << c.what;
        }
        for (placemark *n = kml_list; n; n = n->link) {
            // Both texts are checked alike, since the cases place their references in the name, in
            // the description or in both.
            for (const char *t : {n->name, n->description}) {
                if (!t)
                    continue;
                EXPECT_EQ(strstr(t, "SECRET"), nullptr) << c.what;
                EXPECT_EQ(strstr(t, "DTDTEXT"), nullptr) << c.what;
                EXPECT_EQ(strstr(t, "INSIDE"), nullptr) << c.what;
                // What remains without the entities is at most a few letters such as "n" or "ab",
                // so ten characters already mean that something was expanded.
                EXPECT_LT(strlen(t), 10u) << c.what;
            }
        }
        kml_free();
    }
    // Covers all the cases at once: neither the DTD nor an entity or parameter entity may have
    // been requested.
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(Kml, DeeplyNestedFiles)
{
    // Within the parser's depth limit the chain of Folders is followed to its end.
    std::string body;
    // 200 levels, with the one placemark at the very bottom, so its name in the list proves that
    // the search went all the way down.
    for (int i = 0; i < 200; i++)
        body += "<Folder>";
    body += "<Placemark><name>deep</name><Point><coordinates>1,1</coordinates></Point></Placemark>";
    for (int i = 0; i < 200; i++)
        body += "</Folder>";
    writefile("kml/d.kml", kmldoc(body));
    kml_loadfile("kml/d.kml");
    EXPECT_EQ(names(), (std::vector<std::string>{"deep"}));
    kml_free();

    // Far beyond it the file is refused, whether the nesting is on the chain or inside
    // a placemark's name.
    for (const char *tag : {"Folder", "b"}) {
        std::string open, close;
        for (int i = 0; i < 100000; i++) {
            open += std::string("<") + tag + ">";
            close += std::string("</") + tag + ">";
        }
        // The comparison converts tag to a string, because comparing two char pointers would
        // compare addresses.
        std::string inner = std::string(tag) == "Folder" ? open + close
                                                        : "<Placemark><name>" + open + "x" + close +
                                                              "</name></Placemark>";
        writefile("kml/d.kml", kmldoc(inner));
        kml_loadfile("kml/d.kml");
        EXPECT_EQ(kml_list, nullptr) << tag;
        kml_free();
    }
}

TEST_F(Kml, LargeFileUpToTheLimitAndNotPast)
{
    // Just under the limit: many points and one long line, all read.
    std::string body = "<Document>\n";
    // Together with the two long LineStrings below, this many placemarks bring the file above 3
    // MiB but keep it under the limit.
    const int points = 30000;
    for (int i = 0; i < points; i++)
        body += "<Placemark><name>p" + std::to_string(i) +
                "</name><Point><coordinates>2.5,48.5,0</coordinates></Point></Placemark>\n";
    std::string line;
    // Each round adds 22 characters with two tuples, so the loop stops at 600006 characters and
    // 54546 tuples.
    while (line.size() < 600000)
        line += "2.5,48.5,0 2.6,48.6,0 ";
    // The text is used twice, in two LineStrings of one collection, so the reader has to join them
    // into one line of 109092 points.
    body += linemark("long", {line, line}) + "</Document>";
    std::string bytes = kmldoc(body);
    // Guards the test itself: if the texts above shrink, the file might no longer come near the
    // limit that it is meant to probe.
    ASSERT_GT(bytes.size(), 3u << 20);
    ASSERT_LE(bytes.size(), (size_t)KML_BYTES_MAX);
    // The same with a comment that takes it one byte past the limit.
    std::string over = bytes + "<!--" + std::string(KML_BYTES_MAX - bytes.size() - 6, 'x') + "-->";
    // The comment marks take 7 characters and the filling stops 6 short of the limit, which makes
    // one byte too many. A comment after the root is legal XML, so size is the single reason to
    // refuse this file.
    ASSERT_EQ(over.size(), (size_t)KML_BYTES_MAX + 1);
    for (bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the limit" : "at most the limit");
        // Empties the list first, as the second round expects no nodes at all.
        kml_free();
        writefile("kml/big.kml", past ? over : bytes);
        testing::internal::CaptureStderr();
        kml_load();
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<placemark *> v = nodes();
        if (past) {
            EXPECT_TRUE(v.empty());
            EXPECT_EQ(err, "kml/big.kml: larger than 4 MiB, not read\n");
            // The refused file has no nodes, so the checks below, which index v, apply to the
            // first round only.
            continue;
        }
        EXPECT_EQ(err, "");
        // One node for each point plus one for the joined line, 30001 in all.
        ASSERT_EQ((int)v.size(), points + 1);
        EXPECT_EQ(v[0]->kind, KML_TRACK);
        // Each tuple in line ends with one space, so counting spaces counts tuples; the factor 2
        // is for the two LineStrings.
        EXPECT_EQ(((const gpx_track *)v[0]->coordinates)->count,
                  2 * (size_t)std::count(line.begin(), line.end(), ' '));
        // The last point of the file follows the line in the list, so p29999 in second place shows
        // that none was dropped at the end.
        EXPECT_STREQ(v[1]->name, ("p" + std::to_string(points - 1)).c_str());
        blackscreen();
        kml_display(video_screen, 1.0f, 1.0f, 16);
    }
}

TEST_F(Kml, ThePointCapHoldsForTheWholeList)
{
    // Three files of 900,000 points each (within 4 MiB as "0,0 " tuples): the first two
    // are read, the third would take the list past 2,000,000 and adds nothing; a GPX file
    // after it is measured against the same total.
    std::string coords;
    // Each tuple with its space is 4 bytes, so the text comes to 3.6 million bytes, which leaves
    // room for the tags under the file limit.
    coords.reserve(4 * 900000);
    // Alternates between two positions, so no two neighbouring points are equal.
    for (int i = 0; i < 900000; i++)
        coords += i % 2 ? "1,1 " : "0,0 ";
    std::string doc = "<kml><Placemark><LineString><coordinates>" + coords + "</coordinates></LineString></Placemark></kml>";
    ASSERT_LE(doc.size(), (size_t)KML_BYTES_MAX);
    // The same content three times: c.kml can be refused only for what the other two already hold,
    // not for anything of its own.
    for (const char *f : {"kml/a.kml", "kml/b.kml", "kml/c.kml"})
        writefile(f, doc);
    std::string gpts;
    // 300,000 points would be fine alone, but on top of the 1,800,000 already held they make
    // 2,100,000.
    for (int i = 0; i < 300000; i++)
        gpts += "<trkpt lat=\"1\" lon=\"1\"/>";
    writefile("kml/d.gpx", "<gpx><trk><trkseg>" + gpts + "</trkseg></trk></gpx>");
    testing::internal::CaptureStderr();
    kml_load();
    std::string err = testing::internal::GetCapturedStderr();
    // The KML file is refused with the cap as the reason. The GPX file has the general message
    // that is also printed for one without any content.
    EXPECT_EQ(err, "kml/c.kml: the overlays would hold more than 2000000 points, not read\n"
                   "kml/d.gpx: no waypoint, route or track read\n");
    // Nothing of c.kml or d.gpx is kept, not even the part that would still have fitted under the
    // cap.
    EXPECT_EQ(shapes(), "T900000 T900000");
    // The total is two above the 1,800,000 points of the two lines, so it is not simply the sum of
    // their counts.
    EXPECT_EQ(overlay_points(), 1800002u);
}
