// Tests of views.txt (attribution, maxzoom, bulk; bad lines reported with their number
// and skipped), of the sample file, and of cleaning attributions written as HTML.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "tiles/attribclean.h"
#include "tiles/fixture.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

static std::string clean(const std::string &in, size_t size = ATTRIBUTION_SIZE)
{
    char out[ATTRIBUTION_SIZE * 2];
    attribution_clean(in.data(), in.size(), out, size);
    return out;
}

TEST(ViewOpts, AttributionCleaning)
{
    struct Row {
        std::string in, out;
    } rows[] = {
        {"© OpenStreetMap contributors", "© OpenStreetMap contributors"},
        // what map files write: links, entities, line breaks
        {"&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors",
         "© OpenStreetMap contributors"},
        {"Tiles &amp; data &lt;CC-BY&gt; &quot;x&quot; &apos;y&apos;", "Tiles & data <CC-BY> \"x\" 'y'"},
        {"&#169; A &#xA9; B &#XA9; C", "© A © B © C"},
        {"a&#10;&#9;b&#16;c&#127;d&#x85;e&#0;", "a b?c?d?e?"},  // control characters as entities
        {"a<br>b<br/>c<p>d</p>e", "a b c d e"},
        {"Open<b>Street</b>Map", "OpenStreetMap"},  // inline tags join
        {"  many \t\n  spaces \r\n ", "many spaces"},
        {"a&nbsp;b", "a b"},
        // kept as written: unknown or broken entities, a lone ampersand
        {"R&D &unknown; &#; &#xZZ; &#1114112; &amp", "R&D &unknown; &#; &#xZZ; &#1114112; &amp"},
        {"<unterminated tag", ""},
        {"<b></b>", ""},
        // bytes that are no UTF-8, control characters, C1 controls, overlong and
        // surrogate forms become '?'
        {"caf\xE9 ok", "caf? ok"},
        {"bell\x07 x", "bell? x"},
        {"c1\xC2\x85 x", "c1? x"},
        {"over\xC0\xAF long", "over?? long"},
        {"sur\xED\xA0\x80 x", "sur??? x"},
        {"ok \xE2\x82\xAC euro", "ok € euro"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(clean(r.in), r.out);
    }
    // Bounded, and never cut inside a character: 200 "é" (2 bytes each) fit 80 times in
    // 161 bytes.
    std::string many;
    for (int i = 0; i < 200; i++)
        many += "\xC3\xA9";
    EXPECT_EQ(clean(many), many.substr(0, 160));
    EXPECT_EQ(clean("abcdef", 4), "abc");
    EXPECT_EQ(clean("ab \xC3\xA9", 5), "ab");  // the space goes with the character after it
}

TEST(ViewOpts, ViewsFileLinesAndTheirProblems)
{
    RunDir dir(false);
    writefile("views.txt",
              "\xEF\xBB\xBF# comment after a byte order mark\n"
              "\n"
              "11 attribution   © OpenStreetMap   contributors  \n"
              "11 maxzoom 19\n"
              "11 bulk no\n"
              "12 maxzoom 17\r\n"
              "   4 attribution <i>World</i> &amp; more\n"
              "13 bulk no\n"          // 8: view 13 is no view
              "23 maxzoom 3\n"        // 9
              "x attribution y\n"     // 10
              "5 color red\n"         // 11
              "5 maxzoom 31\n"        // 12
              "5 maxzoom 1x\n"        // 13
              "5 bulk maybe\n"        // 14
              "5 attribution   \n"    // 15
              "5\n"                   // 16
              "-1 bulk no\n"          // 17
              "6 attribution " + std::string(1100, 'a') + "\n"  // 18: line too long
              "7 attribution " + std::string(200, 'b') + "\n"   // 19: cut
              "11 name   OpenStreetMap  \n"  // 20
              "5 name " + std::string(41, 'n') + "\n"  // 21
              "5 name Z\xC3\xBCrich\n"   // 22: not ASCII
              "5 name\n"                  // 23
              "3 maxzoom 0\n"
              "12 bulk yes\n"
              "11 scheme tms\n"
              "14 scheme xyz\n"
              "4 scheme tms\n"     // 28: a quadkey has no rows
              "12 scheme TMS\n"    // 29
              "0 bulk no");  // no line end at the end of the file
    testing::internal::CaptureStderr();
    viewopts_load("views.txt");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "views.txt: line 8: no such view (0-22 but 13)\n"
              "views.txt: line 9: no such view (0-22 but 13)\n"
              "views.txt: line 10: no view number\n"
              "views.txt: line 11: unknown option (attribution, maxzoom, bulk, scheme or name)\n"
              "views.txt: line 12: maxzoom needs a standard zoom 0-30\n"
              "views.txt: line 13: maxzoom needs a standard zoom 0-30\n"
              "views.txt: line 14: bulk needs no or yes\n"
              "views.txt: line 15: attribution without text\n"
              "views.txt: line 16: unknown option (attribution, maxzoom, bulk, scheme or name)\n"
              "views.txt: line 17: no such view (0-22 but 13)\n"
              "views.txt: line 18: longer than 1022 bytes\n"
              "views.txt: line 19: attribution cut to 160 bytes\n"
              "views.txt: line 21: name needs 1-40 characters\n"
              "views.txt: line 22: name needs printable ASCII characters\n"
              "views.txt: line 23: name needs 1-40 characters\n"
              "views.txt: line 28: scheme for a view whose template takes no row (quadkey, qrst or Yahoo's)\n"
              "views.txt: line 29: scheme needs tms or xyz\n");
    EXPECT_STREQ(view_shownname(11), "OpenStreetMap");
    EXPECT_STREQ(view_shownname(5), viewtitle(5));
    EXPECT_STREQ(view_shownname(-1), "");
    EXPECT_STREQ(view_attribution(11), "© OpenStreetMap contributors");
    EXPECT_STREQ(view_attribution(4), "World & more");
    EXPECT_EQ(view_attribution(6), nullptr);
    EXPECT_EQ(std::string(view_attribution(7)), std::string(160, 'b'));
    EXPECT_EQ(view_attribution(5), nullptr);
    // maxzoom N is zoom level 17 - N; past the program's deepest level it changes nothing.
    EXPECT_EQ(view_deepest(11), -2);
    EXPECT_EQ(view_deepest(12), 0);
    EXPECT_EQ(view_deepest(3), 17);
    EXPECT_EQ(view_deepest(5), -4);
    EXPECT_EQ(view_deepest(99), -4);
    EXPECT_EQ(view_bulk(11), 0);
    EXPECT_EQ(view_bulk(0), 0);
    EXPECT_EQ(view_bulk(12), 1);
    EXPECT_EQ(view_bulk(5), 1);
    EXPECT_EQ(view_scheme(11), SCHEME_TMS);
    EXPECT_EQ(view_scheme(14), SCHEME_XYZ);
    EXPECT_EQ(view_scheme(4), SCHEME_UNSAID);
    EXPECT_EQ(view_scheme(12), SCHEME_UNSAID);

    // Read again without the file: every view back to its defaults.
    unlink("views.txt");
    viewopts_load("views.txt");
    EXPECT_EQ(view_attribution(11), nullptr);
    EXPECT_EQ(view_deepest(11), -4);
    EXPECT_EQ(view_bulk(11), 1);

    // A byte order mark before the first option.
    writefile("views.txt", "\xEF\xBB\xBF" "11 maxzoom 19\n");
    testing::internal::CaptureStderr();
    viewopts_load("views.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(view_deepest(11), -2);
}

TEST(ViewOpts, SampleFileGivesWhatTheServicesAsk)
{
    testing::internal::CaptureStderr();
    viewopts_load((sourcedir() + "/views.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(view_attribution(11), "© OpenStreetMap contributors");
    EXPECT_EQ(view_deepest(11), 17 - 19);
    EXPECT_EQ(view_bulk(11), 0);
    EXPECT_NE(std::string(view_attribution(12)).find("© OpenTopoMap (CC-BY-SA)"), std::string::npos);
    EXPECT_EQ(view_deepest(12), 17 - 17);
    for (int v = 0; v < VIEWS; v++)
        if (v != 11 && v != 12) {
            EXPECT_EQ(view_deepest(v), -4) << v;
            EXPECT_EQ(view_bulk(v), 1) << v;
        }
    viewopts_load("no such file");
}

// A server's credit and its bulk rule go with its host, whichever slots show its tiles:
// the same host in another slot (another scheme, port, case or user) is credited and
// refused a preload too; another host, or one that only starts or ends the same, is not.
TEST(ViewOpts, AttributionAndBulkFollowTheServersHost)
{
    RunDir dir(false);
    writefile("urls.txt", urlswith("http://127.0.0.1:9", {
        {11, "https://tile.openstreetmap.org/%d/%d/%d.png"},
        {5, "http://TILE.OpenStreetMap.org:8080/a/%s.png"},
        {6, "https://me@tile.openstreetmap.org/%s.png?k=1"},
        {7, "https://tile.openstreetmap.org.example/%s.png"},
        {8, "https://a.tile.openstreetmap.org/%d/%d/%d.png"},
        {12, "https://a.tile.opentopomap.org/%d/%d/%d.png"},
        {0, "http://[::1]:8080/%d/%d/%d/%d.png"},
        {1, "http://[::1]/%d/%s.png"},
        {2, "mbtiles:tile.openstreetmap.org"},
    }));
    ASSERT_EQ(readurls("urls.txt"), 0);
    writefile("views.txt", "11 attribution OSM\n11 bulk no\n12 attribution Topo\n0 bulk no\n");
    viewopts_load("views.txt");
    struct Row {
        int view;
        const char *attribution;  // NULL: none
        int bulk;
    } rows[] = {
        {11, "OSM", 0}, {5, "OSM", 0}, {6, "OSM", 0}, {7, nullptr, 1}, {8, nullptr, 1},
        {12, "Topo", 1}, {0, nullptr, 0}, {1, nullptr, 0}, {2, nullptr, 1}, {3, nullptr, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.view);
        const char *got = view_attribution(r.view);
        EXPECT_EQ(got ? std::string(got) : "(none)", r.attribution ? r.attribution : "(none)");
        EXPECT_EQ(view_bulk(r.view), r.bulk);
    }
    viewopts_load("no views.txt");
}
