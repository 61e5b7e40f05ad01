// Point names beside their markers: the text a name becomes, and where names are drawn,
// moved to the left or left out.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/screen.h"
#include "display/labels.h"
#include "geo/coords.h"
#include "geo/kml.h"
#include "support/support.h"

TEST(Labels, TextOfAName)
{
    struct Case {
        const char *what;
        const char *name;
        size_t size;  // of the buffer
        const char *text;
    } cases[] = {
        {"plain", "Null Island", 64, "Null Island"},
        {"UTF-8 of Latin-1 letters", "Z\xc3\xbcrich caf\xc3\xa9", 64, "Z\xfcrich caf\xe9"},
        {"letters Latin-1 has not", "\xe2\x82\xac 5 \xe6\x9d\xb1\xe4\xba\xac", 64, "? 5 ??"},
        {"bytes that are no UTF-8", "a\xff" "b\xc3", 64, "a?b?"},
        {"a sequence cut by a plain byte", "a\xe2\x82x", 64, "a?x"},
        {"control characters", "a\x01" "b", 64, "a?b"},
        {"white space runs and ends", "  New \n\t York  ", 64, "New York"},
        {"cut at 24 characters", "abcdefghijklmnopqrstuvwxyz", 64, "abcdefghijklmnopqrstu..."},
        {"exactly 24 characters stay whole", "abcdefghijklmnopqrstuvwx", 64, "abcdefghijklmnopqrstuvwx"},
        {"a short buffer", "abcdefgh", 5, "a..."},
        {"a buffer of one byte", "abc", 1, ""},
        {"no name", nullptr, 64, ""},
    };
    for (const Case &c : cases) {
        char out[64];
        memset(out, 'Z', sizeof out);
        size_t n = labeltext(c.name, out, c.size);
        EXPECT_STREQ(out, c.text) << c.what;
        EXPECT_EQ(n, strlen(c.text)) << c.what;
    }
}

// Points read from a KML file at screen pixels of the view (1, 1) at zoom 16, on a grey
// screen; the markers are 6 x 6 and red.
struct LabelsOnScreen : ::testing::Test {
    RunDir dir;
    void SetUp() override
    {
        video_start();
        kml_free();
        mkdir("kml", 0755);
        writefile("data/marker.png", pngsolid(6, 6, 255, 0, 0));
        SDL_FillRect(video_screen, nullptr, SDL_MapRGB(video_screen->format, 128, 128, 128));
        ASSERT_GT(red(0, 0), 100);
    }
    void TearDown() override { kml_free(); }
    // Placemarks (name, screen column, row) in file order; a NULL name makes none.
    void load(const std::vector<std::tuple<const char *, int, int>> &points)
    {
        std::string body;
        for (const auto &p : points) {
            float lat, lon;
            xy2latlon(1.0f + (std::get<1>(p) + 0.5f - 160.0f) / 256.0f,
                      1.0f + (std::get<2>(p) + 0.5f - 120.0f) / 256.0f, &lat, &lon, 16);
            body += "<Placemark>" + (std::get<0>(p) ? "<name>" + std::string(std::get<0>(p)) + "</name>" : "") +
                    "<Point><coordinates>" + std::to_string(lon) + "," + std::to_string(lat) +
                    "</coordinates></Point></Placemark>";
        }
        writefile("kml/p.kml", "<kml><Document>" + body + "</Document></kml>");
        kml_load();
        drawlabels(video_screen, 1.0f, 1.0f, 16);
    }
    // How dark the screen is at (x, y): 0 the grey as it was, more the darker.
    int darkness(int x, int y) { return red(0, 0) - red(x, y); }
    int red(int x, int y) { return (int)(pixel(video_screen, x, y) >> 16 & 0xFF); }
    // Whether the row y has white text pixels between columns x0 and x1.
    bool text(int x0, int x1, int y0, int y1)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if ((pixel(video_screen, x, y) & 0xFF) > 200)
                    return true;
        return false;
    }
    int textheight()
    {
        int w = 0, h = 0;
        TTF_SizeText(media_font, "A", &w, &h);
        return h;
    }
};

TEST_F(LabelsOnScreen, BesideTheMarkerOnADarkBand)
{
    ASSERT_NE(media_font, nullptr);
    load({{"North", 60, 60}, {"South", 60, 180}, {nullptr, 60, 120}});
    int h = textheight();
    for (int row : {60, 180}) {
        // The band starts 2 pixels right of the 6-pixel marker: column 60 + 3 + 2.
        EXPECT_EQ(darkness(64, row), 0) << row;
        EXPECT_GT(darkness(65, row - h / 2), 40) << row;
        EXPECT_TRUE(text(66, 120, row - h / 2, row + h / 2)) << row;
        EXPECT_FALSE(text(0, 62, row - h / 2, row + h / 2)) << row;
    }
    // The unnamed point has no band.
    EXPECT_EQ(darkness(70, 120), 0);
}

TEST_F(LabelsOnScreen, MovedLeftAtTheRightEdgeLeftOutAtTopAndBottom)
{
    ASSERT_NE(media_font, nullptr);
    int h = textheight();
    load({{"Right edge", 300, 120}, {"Top", 60, 1}, {"Bottom", 60, 239}});
    EXPECT_TRUE(text(200, 294, 120 - h / 2, 120 + h / 2));
    EXPECT_FALSE(text(304, 319, 120 - h / 2, 120 + h / 2));
    EXPECT_EQ(darkness(70, 1), 0);
    EXPECT_EQ(darkness(70, 239), 0);
}

TEST_F(LabelsOnScreen, ANameOverlappingOneDrawnBeforeIsLeftOut)
{
    ASSERT_NE(media_font, nullptr);
    int h = textheight();
    // The list holds the file's last placemark first: "Second" is drawn, "First" (its band
    // would cover the same place a few pixels lower) is not; "Apart" is.
    load({{"First", 100, 104}, {"Second", 100, 100}, {"Apart", 100, 104 + 2 * h}});
    int top = 100 - (h + 2) / 2;
    int one = darkness(105, top);  // a corner of Second's band, where it has no text
    EXPECT_GT(one, 40);
    // Where First's band would lie over Second's, the darkness is that of one band.
    EXPECT_EQ(darkness(105, top + h), one);
    EXPECT_GT(darkness(105, 104 + 2 * h - (h + 2) / 2), 40);
}

TEST_F(LabelsOnScreen, NoFontNoNames)
{
    TTF_Font *font = media_font;
    media_font = nullptr;
    load({{"North", 60, 60}});
    media_font = font;
    EXPECT_EQ(darkness(70, 60), 0);
}
