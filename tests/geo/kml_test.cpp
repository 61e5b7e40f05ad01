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
#include "geo/fixture.h"
#include "geo/kml.h"
#include "support/support.h"

// Real-world KML files from other map software's test suites.
static const std::string REAL_KML_DIR = sourcedir() + "/tests/data/kml";

// ---- helpers -----------------------------------------------------------------------

static std::string kmldoc(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n" +
           body + "\n</kml>\n";
}

static std::string pointmark(const std::string &name, const std::string &coords)
{
    return "  <Placemark>\n    <name>" + name + "</name>\n    <Point>\n      <coordinates>" +
           coords + "</coordinates>\n    </Point>\n  </Placemark>\n";
}

static std::string linemark(const std::string &name, const std::vector<std::string> &parts)
{
    std::string s = "  <Placemark>\n    <name>" + name + "</name>\n    <GeometryCollection>\n";
    for (const std::string &p : parts)
        s += "      <LineString><coordinates>" + p + "</coordinates></LineString>\n";
    return s + "    </GeometryCollection>\n  </Placemark>\n";
}

static std::vector<placemark *> nodes()
{
    std::vector<placemark *> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n);
    return v;
}

static std::vector<std::string> names()
{
    std::vector<std::string> v;
    for (placemark *n = kml_list; n; n = n->link)
        v.push_back(n->name ? n->name : "(none)");
    return v;
}

static std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

static float lat(const placemark *n) { return ((const float *)n->coordinates)[0]; }
static float lon(const placemark *n) { return ((const float *)n->coordinates)[1]; }
static std::string text(const placemark *n) { return (const char *)n->coordinates; }

static int litpixels(SDL_Surface *surface)
{
    int count = 0;
    for (int py = 0; py < surface->h; py++)
        for (int px = 0; px < surface->w; px++)
            count += pixel(surface, px, py) != 0;
    return count;
}

static bool isblue(uint32_t rgb) { return (rgb & 0xFFFF00) == 0 && (rgb & 0xFF) != 0; }

static void blackscreen()
{
    video_start();
    SDL_FillRect(video_screen, nullptr, 0);
}

class Kml : public OverlayTest {};

// ---- reading -----------------------------------------------------------------------

TEST_F(Kml, TwoPlacemarkFileNewestFirstLatitudeFirst)
{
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
    EXPECT_EQ(v[1]->description, nullptr);
    EXPECT_EQ(v[1]->link, nullptr);
}

TEST_F(Kml, OnlyTheFirstChildChainOfDocumentsAndFoldersIsFollowed)
{
    auto pm = [](const char *n) { return std::string("<Placemark><name>") + n + "</name></Placemark>"; };
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::string> expect;  // names in list order
    } cases[] = {
        {"first-child Folder is read with its siblings; Document's own placemark is not",
         "<Document><Folder>" + pm("A") + pm("B") + "</Folder>" + pm("C") + "</Document>",
         {"B", "A"}},
        {"a Folder that is the second child is passed over",
         "<Document><name>d</name><Folder>" + pm("F") + "</Folder>" + pm("P") + "</Document>",
         {"P"}},
        {"placemarks straight under the root, a Folder among them is passed over",
         pm("A") + "<Folder>" + pm("X") + "</Folder>" + pm("B"),
         {"B", "A"}},
        {"the second of two Folders is not read",
         "<Document><Folder>" + pm("A") + "</Folder><Folder>" + pm("B") + "</Folder></Document>",
         {"A"}},
        {"a chain of Documents and Folders is followed to the end",
         "<Document><Folder><Document><Folder><name>n</name>" + pm("A") +
             "</Folder></Document></Folder></Document>",
         {"A"}},
        {"an empty Document holds nothing", "<Document/>", {}},
        {"a comment as first child stops the descent there",
         "<Document><!-- c -->" + pm("A") + "</Document>", {"A"}},
        {"a comment before the Document keeps it from being entered",
         "<!-- c --><Document>" + pm("A") + "</Document>", {}},
    };
    for (const Case &c : cases) {
        writefile("kml/t.kml", kmldoc(c.body));
        kml_loadfile("kml/t.kml");
        EXPECT_EQ(names(), c.expect) << c.what;
        kml_free();
    }
}

TEST_F(Kml, PlacemarkFields)
{
    writefile("kml/f.kml",
              kmldoc("<Document>\n"
                     // name and description; a later element overrides an earlier one
                     "<Placemark><name>one</name><description>first</description>"
                     "<name>two</name><description><![CDATA[ <b>cdata</b> ]]></description>"
                     "<Point><coordinates>1,2</coordinates></Point></Placemark>\n"
                     // the last coordinates that scans wins; one that does not keeps it
                     "<Placemark><name>multi</name><Point><coordinates>1,2,0</coordinates>"
                     "<coordinates>3, 4,0</coordinates><coordinates>x,y</coordinates>"
                     "</Point></Placemark>\n"
                     // no coordinates that scan: never drawn
                     "<Placemark><name>bad</name><Point><coordinates>no,no</coordinates>"
                     "<coordinates/><coordinates>5</coordinates><coordinates>nan,nan</coordinates>"
                     "</Point></Placemark>\n"
                     "<Placemark><name>nocoords</name><Point/></Placemark>\n"
                     // a LineString straight under the Placemark is read but not drawn
                     "<Placemark><name>direct</name><description>d</description>"
                     "<LineString><coordinates>0,0 1,1</coordinates></LineString></Placemark>\n"
                     "<Placemark><name>poly</name><Polygon/></Placemark>\n"
                     "<Placemark><name/><description></description></Placemark>\n"
                     "<Placemark><name>A &amp; B</name></Placemark>\n"
                     // two LineStrings join end to start with nothing in between
                     "<Placemark><GeometryCollection><LineString><coordinates>0,0,0 10,0,0"
                     "</coordinates></LineString><Point/><LineString><coordinates>20,0,0 30,0,0"
                     "</coordinates></LineString><LineString/></GeometryCollection></Placemark>\n"
                     "</Document>"));
    kml_loadfile("kml/f.kml");
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 9u);
    std::reverse(v.begin(), v.end());  // file order

    EXPECT_STREQ(v[0]->name, "two");
    EXPECT_STREQ(v[0]->description, " <b>cdata</b> ");
    EXPECT_EQ(v[0]->kind, KML_POINT);
    EXPECT_FLOAT_EQ(lat(v[0]), 2.0f);
    EXPECT_FLOAT_EQ(lon(v[0]), 1.0f);

    EXPECT_EQ(v[1]->kind, KML_POINT);
    EXPECT_FLOAT_EQ(lat(v[1]), 4.0f);
    EXPECT_FLOAT_EQ(lon(v[1]), 3.0f);

    EXPECT_STREQ(v[2]->name, "bad");
    EXPECT_EQ(v[2]->kind, KML_NONE);
    EXPECT_EQ(v[3]->kind, KML_NONE);

    EXPECT_STREQ(v[4]->name, "direct");
    EXPECT_STREQ(v[4]->description, "d");
    EXPECT_EQ(v[4]->kind, KML_NONE);
    EXPECT_STREQ(v[5]->name, "poly");
    EXPECT_EQ(v[5]->kind, KML_NONE);

    ASSERT_NE(v[6]->name, nullptr);  // an element without text counts as empty text
    EXPECT_STREQ(v[6]->name, "");
    ASSERT_NE(v[6]->description, nullptr);
    EXPECT_STREQ(v[6]->description, "");
    EXPECT_STREQ(v[7]->name, "A & B");

    EXPECT_EQ(v[8]->name, nullptr);
    EXPECT_EQ(v[8]->kind, KML_LINE);
    EXPECT_EQ(text(v[8]), "0,0,0 10,0,020,0,0 30,0,0");
}

TEST_F(Kml, DirectoryEntriesThatAreSkipped)
{
    auto one = [](const std::string &n) { return kmldoc(pointmark(n, "1,1")); };
    std::string fits(95, 'f');
    std::string toolong = std::string(95, 'f') + "g";
    writefile("kml/home.kml", one("home"));
    writefile("kml/.hidden.kml", one("hidden"));
    writefile("kml/notes.txt", one("notes"));
    writefile("kml/a.b.kml", one("ab"));
    writefile("kml/README", one("readme"));
    writefile("kml/route.kml~", one("backup"));
    writefile("kml/" + fits + ".kml", one("fits"));
    writefile("kml/" + toolong + ".kml", one("toolong"));
    // What a path cut at 104 bytes would name instead of the over-long entry.
    writefile("kml/" + toolong + ".km", one("truncated"));
    mkdir("kml/sub.kml", 0755);
    kml_load();
    EXPECT_EQ(sorted(names()), (std::vector<std::string>{"fits", "home"}));
}

TEST_F(Kml, UpperCaseExtensionIsReadThroughTheLowerCasePath)
{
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
    writefile("kml/line.kml", kmldoc(linemark("l", {"0,0,0 10,0,0"})));
    kml_load();
    kml_display(video_screen, 1.0f, 1.0f, 16);
    for (int px : {160, 167, 174})
        EXPECT_TRUE(isblue(pixel(video_screen, px, 120))) << px;
    EXPECT_EQ(pixel(video_screen, 159, 120), 0u);
    EXPECT_EQ(pixel(video_screen, 175, 120), 0u);
    EXPECT_EQ(pixel(video_screen, 167, 119), 0u);
    EXPECT_EQ(pixel(video_screen, 167, 121), 0u);
    EXPECT_EQ(litpixels(video_screen), 15);
}

TEST_F(Kml, LineTokensAreSplitAtSpacesOnly)
{
    struct Case {
        const char *what;
        std::vector<std::string> parts;  // LineString texts of one GeometryCollection
        int from, to;                    // lit columns on row 120, or -1 for nothing
    } cases[] = {
        {"runs of spaces are one separator", {"  0,0,0   10,0,0  "}, 160, 174},
        {"a token that does not scan repeats the previous point", {"0,0,0 junk 10,0,0"}, 160, 174},
        {"tokens before the first that scans are passed over", {"junk 0,0,0 10,0,0"}, 160, 174},
        {"two LineStrings join into one polyline", {"0,0,0 10,0,0 ", "20,0,0"}, 160, 188},
        {"digits meeting at the join merge the boundary tuples",
         {"0,0,0 10,0,0", "20,5,0 20,0,0"}, 160, 188},
        {"newline-separated tuples are one token: nothing drawn", {"0,0,0\n10,0,0"}, -1, -1},
        {"a single tuple draws nothing", {"0,0,0"}, -1, -1},
        {"an empty text draws nothing", {""}, -1, -1},
        {"numbers too large for the screen draw nothing", {"1e30,0 2e30,0"}, -1, -1},
    };
    for (const Case &c : cases) {
        blackscreen();
        writefile("kml/l.kml", kmldoc(linemark("l", c.parts)));
        kml_loadfile("kml/l.kml");
        kml_display(video_screen, 1.0f, 1.0f, 16);
        if (c.from < 0) {
            EXPECT_EQ(litpixels(video_screen), 0) << c.what;
        } else {
            EXPECT_TRUE(isblue(pixel(video_screen, c.from, 120))) << c.what;
            EXPECT_TRUE(isblue(pixel(video_screen, (c.from + c.to) / 2, 120))) << c.what;
            EXPECT_TRUE(isblue(pixel(video_screen, c.to, 120))) << c.what;
            EXPECT_EQ(pixel(video_screen, c.from - 1, 120), 0u) << c.what;
            EXPECT_EQ(pixel(video_screen, c.to + 1, 120), 0u) << c.what;
            EXPECT_EQ(litpixels(video_screen), c.to - c.from + 1) << c.what;
        }
        kml_free();
    }
}

TEST_F(Kml, PointMarkerIsCentredOnThePoint)
{
    blackscreen();
    makemarker("kml/spot.png", 5, 3, 255, 0, 0);
    writefile("kml/spot.kml", kmldoc(pointmark("spot", "0,0,0")));
    kml_load();
    // The point (0, 0) sits 40 pixels right of and 20 above the view centre: (200, 100).
    kml_display(video_screen, 1.0f - 40.0f / 256.0f, 1.0f + 20.0f / 256.0f, 16);
    const uint32_t red = 0xFF0000u;  // pure colours survive the 16-bit screen
    // 5x3 marker: half sizes 2 and 1, so it covers columns 198..202 and rows 99..101.
    EXPECT_EQ(pixel(video_screen, 198, 99), red);
    EXPECT_EQ(pixel(video_screen, 202, 101), red);
    EXPECT_EQ(pixel(video_screen, 200, 100), red);
    EXPECT_EQ(pixel(video_screen, 197, 100), 0u);
    EXPECT_EQ(pixel(video_screen, 203, 100), 0u);
    EXPECT_EQ(pixel(video_screen, 200, 98), 0u);
    EXPECT_EQ(pixel(video_screen, 200, 102), 0u);
    EXPECT_EQ(litpixels(video_screen), 15);
}

TEST_F(Kml, PointsWithoutImageOrPositionAreNotDrawn)
{
    blackscreen();
    unlink("data/marker.png");
    writefile("kml/a.kml", kmldoc(pointmark("noimage", "0,0,0")));
    makemarker("kml/b.png", 4, 4, 255, 0, 0);
    writefile("kml/b.kml", kmldoc(pointmark("noplace", "x,y,z") + linemark("noline", {"0,0"})));
    kml_load();
    ASSERT_EQ(nodes().size(), 3u);
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(litpixels(video_screen), 0);
}

// ---- marker images -----------------------------------------------------------------

TEST_F(Kml, PerFileMarkerOrTheDefault)
{
    makemarker("data/marker.png", 6, 6, 0, 255, 0);
    makemarker("kml/home.png", 4, 4, 255, 0, 0);
    writefile("kml/home.kml", kmldoc(pointmark("home", "0,0") + pointmark("home", "1,1")));
    writefile("kml/away.kml", kmldoc(pointmark("away", "0,0")));
    kml_load();
    std::vector<placemark *> v = nodes();
    ASSERT_EQ(v.size(), 3u);
    SDL_Surface *own = nullptr, *fallback = nullptr;
    for (placemark *n : v) {
        ASSERT_NE(n->image, nullptr) << n->name;
        if (strcmp(n->name, "home") == 0) {
            EXPECT_EQ(n->image->w, 4);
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
    unlink("data/marker.png");
    kml_load();
    for (placemark *n : nodes()) {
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
    makemarker("kml/a.png", 3, 3, 255, 0, 0);
    writefile("kml/a.kml", kmldoc(pointmark("a", "0,0")));
    writefile("kml/b.kml", kmldoc(pointmark("b", "10,0") + linemark("line", {"0,0 10,0"})));
    kml_load();
    kml_load();
    EXPECT_EQ(sorted(names()),
              (std::vector<std::string>{"a", "a", "b", "b", "line", "line"}));
    // The nodes of the first call keep usable images: both copies draw.
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(pixel(video_screen, 160, 119), 0xFF0000u);
    EXPECT_EQ(pixel(video_screen, 174, 119), 0x00FF00u);

    kml_free();
    EXPECT_EQ(kml_list, nullptr);
    blackscreen();
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(litpixels(video_screen), 0);

    // Reloading after a free, as directions do after every route, gives one set again.
    for (int i = 0; i < 5; i++) {
        kml_free();
        kml_load();
    }
    EXPECT_EQ(nodes().size(), 3u);
    kml_display(video_screen, 1.0f, 1.0f, 16);
    EXPECT_EQ(pixel(video_screen, 160, 119), 0xFF0000u);
    EXPECT_EQ(pixel(video_screen, 174, 119), 0x00FF00u);
}

TEST_F(Kml, NoDirectoryNoOverlays)
{
    rmdir("kml");
    kml_load();
    EXPECT_EQ(kml_list, nullptr);
}

// ---- real-world and hostile files --------------------------------------------------

TEST_F(Kml, RealWorldFiles)
{
    struct Case {
        const char *file;
        int count, points;  // nodes read, of which kind 1 (no file has a GeometryCollection)
        const char *head;   // name of the head node, or "(none)"
    } cases[] = {
        // file                                     nodes points head
        {"KML_Samples.kml", 0, 0, ""},  // every placemark sits in a Folder after <name>
        {"ol2_lines_kml20.kml", 0, 0, ""},
        {"ol_networklinks.kml", 0, 0, ""},
        {"ol2_mc-search_iso8859-1.kml", 28, 28, "Galveston County"},
        {"gdal_geometries.kml", 25, 1, "(none)"},  // only <Point><coordinates>0,0 scans
        {"gdal_folder_with_subfolder_placemark.kml", 1, 0, "(none)"},
        {"gdal_weird_empty_folders.kml", 1, 0, "(none)"},
        {"gdal_non_conformant_multi.kml", 3, 0, "(none)"},
        {"ol_linearring.kml", 1, 0, "hollow box"},
        {"tgj_bad.kml", 3, 0, "hollow box"},  // its Point "no,no" does not scan
        {"tgj_cdata.kml", 1, 1, "(none)"},
        {"tgj_gxtrack.kml", 1, 0, "(none)"},
        {"tgj_multigeometry.kml", 1, 0, "SF Marina Harbor Master"},
        {"tgj_multigeometry_discrete.kml", 1, 0, "SF Marina Harbor Master"},
        {"tgj_noname.kml", 1, 0, "(none)"},
        {"tgj_selfclosing.kml", 1, 0, "unextruded"},
    };
    int total = 0;
    for (const Case &c : cases) {
        std::string path = REAL_KML_DIR + "/" + c.file;
        ASSERT_TRUE(exists(path)) << path;
        kml_loadfile(path.c_str());
        std::vector<placemark *> v = nodes();
        int points = 0;
        for (placemark *n : v)
            points += n->kind == KML_POINT;
        EXPECT_EQ((int)v.size(), c.count) << c.file;
        EXPECT_EQ(points, c.points) << c.file;
        if (!v.empty()) {
            EXPECT_EQ(names()[0], c.head) << c.file;
        }
        total += c.count;
        kml_free();
    }
    kml_loadfile((REAL_KML_DIR + "/ol2_mc-search_iso8859-1.kml").c_str());
    ASSERT_NE(kml_list, nullptr);
    EXPECT_NEAR(lat(kml_list), 29.36667f, 1e-5);
    EXPECT_NEAR(lon(kml_list), -94.96667f, 1e-5);
    kml_free();
    kml_loadfile((REAL_KML_DIR + "/tgj_cdata.kml").c_str());
    ASSERT_NE(kml_list, nullptr);
    EXPECT_NEAR(lat(kml_list), 37.42229f, 1e-5);
    EXPECT_NEAR(lon(kml_list), -122.08220f, 1e-5);
    ASSERT_NE(kml_list->description, nullptr);
    EXPECT_NE(strstr(kml_list->description, "Here is some text"), nullptr);
    kml_free();

    // Every file of the directory through kml_load, then drawn at a few views.
    DIR *d = opendir(REAL_KML_DIR.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (const struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".kml") {
            writefile("kml/" + n, readfile(REAL_KML_DIR + "/" + n));
            files++;
        }
    }
    closedir(d);
    EXPECT_EQ(files, (int)(sizeof cases / sizeof cases[0]));
    makemarker("data/marker.png", 8, 8, 255, 0, 0);
    kml_load();
    EXPECT_EQ((int)nodes().size(), total);
    blackscreen();
    const struct {
        float x, y;
        int z;
    } views[] = {{1.0f, 1.0f, 16}, {0.5f, 0.8f, 10}, {300.0f, 700.0f, 6}, {1e6f, 1e6f, -4}};
    for (const auto &view : views)
        kml_display(video_screen, view.x, view.y, view.z);
}

TEST_F(Kml, Latin1FileIsConverted)
{
    writefile("kml/l.kml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kml><Placemark>"
                           "<name>Z\xfcrich</name></Placemark></kml>\n");
    kml_loadfile("kml/l.kml");
    ASSERT_NE(kml_list, nullptr);
    EXPECT_STREQ(kml_list->name, "Z\xc3\xbcrich");
}

TEST_F(Kml, BrokenOrForeignFilesAddNothing)
{
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"unclosed elements", "<kml><Document><Placemark><name>x</name>"},
        {"cut inside a tag", "<kml><Placemark><name>x</name></Placemark></km"},
        {"mismatched tags", "<kml><Placemark><name>x</Placemark></name></kml>"},
        {"two roots", "<kml><Placemark/></kml><kml><Placemark/></kml>"},
        {"plain text", "this is not xml\n"},
        {"binary", std::string("\x00\xff\xfe<kml>\x01\x02", 10)},
        {"root is not kml", "<gpx><Placemark><name>x</name></Placemark></gpx>"},
        {"root is KML in upper case", "<KML><Placemark><name>x</name></Placemark></KML>"},
        {"Latin-1 bytes without a declaration",
         "<kml><Placemark><name>caf\xe9</name></Placemark></kml>"},
        {"undefined entity", "<kml><Placemark><name>&nope;</name></Placemark></kml>"},
    };
    for (const Case &c : cases) {
        writefile("kml/bad.kml", c.bytes);
        kml_loadfile("kml/bad.kml");
        EXPECT_EQ(kml_list, nullptr) << c.what;
        kml_free();
    }
    kml_loadfile("kml/missing.kml");
    EXPECT_EQ(kml_list, nullptr);
}

TEST_F(Kml, EntitiesAndDtdsAreNeitherFetchedNorSubstituted)
{
    TileServer srv;
    writefile("kml/secret.txt", "SECRET");
    writefile("kml/evil.dtd", "<!ENTITY fromdtd \"DTDTEXT\">");
    std::string b = srv.base();
    struct Case {
        const char *what;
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
        writefile("kml/e.kml", c.bytes);
        kml_loadfile("kml/e.kml");
        if (c.loads) {
            EXPECT_NE(kml_list, nullptr) << c.what;
        }
        for (placemark *n = kml_list; n; n = n->link) {
            for (const char *t : {n->name, n->description}) {
                if (!t)
                    continue;
                EXPECT_EQ(strstr(t, "SECRET"), nullptr) << c.what;
                EXPECT_EQ(strstr(t, "DTDTEXT"), nullptr) << c.what;
                EXPECT_EQ(strstr(t, "INSIDE"), nullptr) << c.what;
                EXPECT_LT(strlen(t), 10u) << c.what;
            }
        }
        kml_free();
    }
    EXPECT_TRUE(srv.requests().empty());
}

TEST_F(Kml, DeeplyNestedFiles)
{
    // Within the parser's depth limit the chain of Folders is followed to its end.
    std::string body;
    for (int i = 0; i < 200; i++)
        body += "<Folder>";
    body += "<Placemark><name>deep</name></Placemark>";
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
    const int points = 30000;
    for (int i = 0; i < points; i++)
        body += "<Placemark><name>p" + std::to_string(i) +
                "</name><Point><coordinates>2.5,48.5,0</coordinates></Point></Placemark>\n";
    std::string line;
    while (line.size() < 600000)
        line += "2.5,48.5,0 2.6,48.6,0 ";
    body += linemark("long", {line, line}) + "</Document>";
    std::string bytes = kmldoc(body);
    ASSERT_GT(bytes.size(), 3u << 20);
    ASSERT_LE(bytes.size(), (size_t)KML_BYTES_MAX);
    // The same with a comment that takes it one byte past the limit.
    std::string over = bytes + "<!--" + std::string(KML_BYTES_MAX - bytes.size() - 6, 'x') + "-->";
    ASSERT_EQ(over.size(), (size_t)KML_BYTES_MAX + 1);
    for (bool past : {false, true}) {
        SCOPED_TRACE(past ? "one byte past the limit" : "at most the limit");
        kml_free();
        writefile("kml/big.kml", past ? over : bytes);
        testing::internal::CaptureStderr();
        kml_load();
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<placemark *> v = nodes();
        if (past) {
            EXPECT_TRUE(v.empty());
            EXPECT_EQ(err, "kml/big.kml: larger than 4 MiB, not read\n");
            continue;
        }
        EXPECT_EQ(err, "");
        ASSERT_EQ((int)v.size(), points + 1);
        EXPECT_EQ(v[0]->kind, KML_LINE);
        EXPECT_EQ(text(v[0]).size(), 2 * line.size());
        EXPECT_STREQ(v[1]->name, ("p" + std::to_string(points - 1)).c_str());
        blackscreen();
        kml_display(video_screen, 1.0f, 1.0f, 16);
    }
}
