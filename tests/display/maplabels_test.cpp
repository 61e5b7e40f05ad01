// Vector map names on the frame: which names win where they would overlap, one label for
// a name offered by several tiles, none crossing the frame's edge, road names along their
// line where it is straight and long enough, and the pictures drawn with their halo.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/screen.h"
#include "display/maplabels.h"
#include "support/support.h"

static VectorLabel point(const char *text, int kind, int rank, int x, int y, uint16_t colour = 0x0000)
{
    VectorLabel l;
    l.text = text, l.kind = (uint8_t)kind, l.rank = (uint16_t)rank, l.colour = colour;
    l.x = (int16_t)x, l.y = (int16_t)y;
    return l;
}

static VectorLabel road(const char *text, int rank, std::vector<int16_t> line)
{
    VectorLabel l = point(text, VL_ROAD, rank, 0, 0, 0x4208);
    l.line = std::move(line);
    return l;
}

struct MapLabels : ::testing::Test {
    void SetUp() override
    {
        video_start();
        ASSERT_NE(media_font, nullptr);
    }
    // The labels placed of tiles on the 320 x 240 frame at standard zoom 14.
    std::vector<PlacedLabel> place(const std::vector<LabelTile> &tiles, int zoom = 14)
    {
        PlacedLabel out[MAPLABELS_MAX];
        int n = placemaplabels(tiles.data(), (int)tiles.size(), zoom, SCREEN_W, SCREEN_H, out, MAPLABELS_MAX);
        return std::vector<PlacedLabel>(out, out + n);
    }
    std::vector<PlacedLabel> place(const std::vector<VectorLabel> &one, int zoom = 14)
    {
        return place({LabelTile{&one, 0, 0}}, zoom);
    }
    static std::string texts(const std::vector<PlacedLabel> &placed)
    {
        std::string s;
        for (const PlacedLabel &p : placed)
            s += (s.empty() ? "" : ",") + std::string(p.text);
        return s;
    }
    static int width(const char *text)
    {
        int w = 0, h = 0;
        TTF_SizeText(media_font, text, &w, &h);
        return w;
    }
};

TEST_F(MapLabels, TheMoreImportantOfTwoOverlappingNamesWins)
{
    struct Case {
        const char *what;
        VectorLabel first, second;  // in list order, 4 pixels apart
        const char *placed;
    } cases[] = {
        {"a city over a village listed first", point("Vil", VL_VILLAGE, 0, 100, 100), point("City", VL_CITY, 9, 100, 104),
         "City"},
        {"a country over a city", point("City", VL_CITY, 0, 100, 100), point("Land", VL_COUNTRY, 5, 104, 100), "Land"},
        {"the lower rank among towns", point("Small", VL_TOWN, 7, 100, 100), point("Big", VL_TOWN, 2, 100, 104), "Big"},
        {"a place over a road name", road("Main Street", 0, {40, 100, 200, 100}), point("Town", VL_TOWN, 9, 120, 100),
         "Town"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texts(place(std::vector<VectorLabel>{c.first, c.second})), c.placed) << c.what;
    // Apart, both are placed, in order of importance.
    EXPECT_EQ(texts(place(std::vector<VectorLabel>{point("Vil", VL_VILLAGE, 0, 100, 60),
                                                   point("City", VL_CITY, 9, 100, 160)})),
              "City,Vil");
}

TEST_F(MapLabels, ACountryWhosePointIsTakenMovesBesideItATownDoesNot)
{
    // Two names of each kind 4 pixels apart: the second country sits above, below or
    // beside its point, clear of the first and still over its point; the second town
    // gives way.
    std::vector<PlacedLabel> lands = place(std::vector<VectorLabel>{point("Northland", VL_COUNTRY, 1, 160, 120),
                                                                    point("Southland", VL_COUNTRY, 2, 164, 120)});
    ASSERT_EQ(texts(lands), "Northland,Southland");
    const SDL_Rect &a = lands[0].box, &b = lands[1].box;
    EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h);
    EXPECT_TRUE(b.x <= 164 && 164 < b.x + b.w && b.y <= 120 + b.h && 120 - b.h < b.y + b.h) << b.x << "," << b.y;
    EXPECT_EQ(texts(place(std::vector<VectorLabel>{point("Uptown", VL_TOWN, 1, 160, 120),
                                                   point("Downtown", VL_TOWN, 2, 164, 120)})),
              "Uptown");
}

TEST_F(MapLabels, PlacedNamesNeverOverlap)
{
    // A crowd of names on a 7 x 7 lattice 20 pixels apart: fewer fit than are offered,
    // and no two placed boxes meet.
    std::vector<VectorLabel> crowd;
    for (int i = 0; i < 49; i++)
        crowd.push_back(point(("Place " + std::to_string(i)).c_str(), VL_TOWN, i % 5, 90 + 20 * (i % 7), 60 + 20 * (i / 7)));
    std::vector<PlacedLabel> placed = place(crowd);
    ASSERT_GT(placed.size(), 3u);
    EXPECT_LT(placed.size(), crowd.size());
    for (size_t i = 0; i < placed.size(); i++)
        for (size_t j = i + 1; j < placed.size(); j++) {
            const SDL_Rect &a = placed[i].box, &b = placed[j].box;
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                << placed[i].text << " and " << placed[j].text;
        }
}

TEST_F(MapLabels, ANameOfferedByNeighbouringTilesIsOneLabel)
{
    // Tiles side by side: the place lies in the left one and in the right one's buffer;
    // the road runs through both; the river's name is in each, far apart.
    std::vector<VectorLabel> left = {point("Nice", VL_CITY, 1, 250, 100), road("Rue Haute", 3, {0, 200, 255, 200}),
                                     point("Var", VL_WATER, 0, 40, 40)};
    std::vector<VectorLabel> right = {point("Nice", VL_CITY, 1, -6, 100), road("Rue Haute", 3, {-10, 200, 60, 200}),
                                      point("Var", VL_WATER, 0, 40, 180)};
    std::vector<PlacedLabel> placed = place({LabelTile{&left, -100, 0}, LabelTile{&right, 156, 0}});
    EXPECT_EQ(texts(placed), "Nice,Var,Rue Haute");
    // Names differing only in their white space are one name as shown.
    std::vector<VectorLabel> spaced = {point("Le  Port", VL_TOWN, 0, 100, 50), point("Le Port ", VL_TOWN, 0, 100, 150)};
    EXPECT_EQ(texts(place(spaced)), "Le Port");
}

TEST_F(MapLabels, ANameCrossingTheFrameEdgeIsLeftOutAndBlocksNothing)
{
    int half = width("Edgeville") / 2, hw = width("Hamlet") / 2 + 2;
    struct Case {
        const char *what;
        int x, y;    // of the name
        int hx, hy;  // of a lesser name its box would hide
        bool placed;
    } cases[] = {
        {"whole, near the left edge", half + 2, 120, hw + 4, 120, true},
        {"cut by the left edge", half - 2, 120, hw, 120, false},
        {"cut by the right edge", SCREEN_W - half + 2, 120, SCREEN_W - hw, 120, false},
        {"cut by the top", 160, 3, 160, 12, false},
        {"cut by the bottom", 160, SCREEN_H - 3, 160, SCREEN_H - 12, false},
        {"anchored off the frame, reaching into it", -5, 120, hw, 120, false},
    };
    for (const Case &c : cases) {
        // The lesser name is placed whether or not the cut one would have hidden it.
        std::vector<VectorLabel> l = {point("Edgeville", VL_CITY, 0, c.x, c.y), point("Hamlet", VL_VILLAGE, 0, c.hx, c.hy)};
        EXPECT_EQ(texts(place(l)), c.placed ? "Edgeville" : "Hamlet") << c.what;
    }
    // Nor on a part of the frame drawn over later (the attribution), nor touching it.
    SDL_Rect covered = {200, 226, 120, 14};
    std::vector<VectorLabel> l = {point("Under", VL_CITY, 0, 260, 230), point("Touching", VL_CITY, 0, 260, 220),
                                  point("Above", VL_CITY, 0, 260, 200), point("Beside", VL_CITY, 0, 100, 230)};
    LabelTile tile = {&l, 0, 0};
    PlacedLabel out[MAPLABELS_MAX];
    int n = placemaplabels(&tile, 1, 14, SCREEN_W, SCREEN_H, out, MAPLABELS_MAX, &covered);
    EXPECT_EQ(texts(std::vector<PlacedLabel>(out, out + n)), "Above,Beside");
}

TEST_F(MapLabels, KindsByZoom)
{
    std::vector<VectorLabel> l = {point("Country", VL_COUNTRY, 0, 160, 30), point("Suburb", VL_SUBURB, 0, 160, 90),
                                  point("Village", VL_VILLAGE, 0, 160, 150), point("Lake", VL_WATER, 0, 160, 210)};
    EXPECT_EQ(texts(place(l, 4)), "Country,Lake");
    EXPECT_EQ(texts(place(l, 9)), "Country,Village,Lake");
    EXPECT_EQ(texts(place(l, 14)), "Country,Village,Suburb,Lake");
}

TEST_F(MapLabels, ALongPointNameTakesTwoLines)
{
    int w = 0, line = 0;
    TTF_SizeText(media_font, "Democratic Republic", &w, &line);
    struct Case {
        const char *what;
        VectorLabel label;
        const char *text;  // as placed
        int split;         // where its second line starts
    } cases[] = {
        {"split at the space nearest the middle", point("Democratic Republic of the Congo", VL_COUNTRY, 0, 160, 120),
         "Democratic Republic of the Congo", 20},
        {"each half cut on its own", point("Abcdefghijklmnopqrstuvwxyz Abcdefghijklmnopqrstuvwxyz", VL_COUNTRY, 0, 160, 120),
         "Abcdefghijklmnopqrstu... Abcdefghijklmnopqrstu...", 25},
        {"one word stays on one line", point("Saint-Jean-Cap-Ferrat", VL_TOWN, 0, 160, 120), "Saint-Jean-Cap-Ferrat", 0},
        {"sixteen characters stay on one line", point("Mer Mediterranee", VL_WATER, 0, 160, 120), "Mer Mediterranee", 0},
        {"a road name never splits", road("Boulevard de Suisse et Italie", 0, {0, 120, 320, 120}),
         "Boulevard de Suisse e...", 0},
    };
    for (const Case &c : cases) {
        std::vector<PlacedLabel> placed = place(std::vector<VectorLabel>{c.label});
        ASSERT_EQ(placed.size(), 1u) << c.what;
        EXPECT_STREQ(placed[0].text, c.text) << c.what;
        EXPECT_EQ(placed[0].split, c.split) << c.what;
        EXPECT_EQ(placed[0].box.h > 3 * line / 2, c.split > 0) << c.what;
    }
    // Both lines are drawn, centred under each other within the box.
    SDL_Surface *frame = video_next;
    SDL_FillRect(frame, nullptr, SDL_MapRGB(frame->format, 200, 200, 200));
    std::vector<VectorLabel> l = {point("Democratic Republic of the Congo", VL_COUNTRY, 0, 160, 120)};
    LabelTile tile = {&l, 0, 0};
    paintmaplabels(frame, &tile, 1, 14);
    auto inked = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < frame->w; x++)
                n += (pixel(frame, x, y) & 0xFF) < 60;
        return n;
    };
    EXPECT_GT(inked(120 - line, 120), 30);
    EXPECT_GT(inked(120, 120 + line), 30);
    EXPECT_EQ(inked(0, 120 - line - 4) + inked(120 + line + 4, frame->h), 0);
}

TEST_F(MapLabels, RoadNamesAlongTheirLineWhereItFits)
{
    int w = width("High Street");
    struct Case {
        const char *what;
        std::vector<int16_t> line;
        int angle;  // of the name; 999: not placed
        int cx, cy; // centre, when placed
    } cases[] = {
        {"a long straight line, named at its middle", {20, 120, 300, 120}, 0, 160, 120},
        {"drawn right to left, still read left to right", {300, 120, 20, 120}, 0, 160, 120},
        {"down to the right", {40, 20, 240, 220}, 45, 140, 120},
        {"straight up", {160, 230, 160, 10}, -90, 160, 120},
        {"straight down, read upwards", {160, 10, 160, 230}, -90, 160, 120},
        {"gently bent by a pixel", {20, 120, 160, 121, 300, 120}, 0, 160, 120},
        {"bumped by 5 pixels under its middle",
         {(int16_t)(154 - w / 2), 120, 150, 120, 160, 115, 170, 120, (int16_t)(166 + w / 2), 120}, 999, 0, 0},
        {"too short for the name", {100, 120, (int16_t)(100 + w / 2), 120}, 999, 0, 0},
        {"a zig-zag never straight for the name's length",
         {20, 100, 40, 140, 60, 100, 80, 140, 100, 100, 120, 140, 140, 100, 160, 140, 180, 100}, 999, 0, 0},
        {"long, but only off the frame", {-400, -50, -20, -50}, 999, 0, 0},
        {"a single point", {100, 100}, 999, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<PlacedLabel> placed = place(std::vector<VectorLabel>{road("High Street", 0, c.line)});
        if (c.angle == 999) {
            EXPECT_TRUE(placed.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(placed.size(), 1u) << c.what;
        EXPECT_EQ(placed[0].angle, c.angle) << c.what;
        EXPECT_NEAR(placed[0].cx, c.cx, 2) << c.what;
        EXPECT_NEAR(placed[0].cy, c.cy, 2) << c.what;
    }
    // A line running far past the frame, as the deepest zooms draw a road of the source's
    // deepest tile, is named on the part the frame shows, wherever that is.
    std::vector<VectorLabel> far = {road("High Street", 0, {-30000, 120, 30000, 120})};
    for (int px : {0, 2345, -17000, 29900}) {
        std::vector<PlacedLabel> at = place({LabelTile{&far, px, 0}});
        ASSERT_EQ(at.size(), 1u) << px;
        EXPECT_EQ(at[0].cy, 120) << px;
    }
    // Where its middle is taken, the name moves along the line.
    std::vector<PlacedLabel> placed =
        place(std::vector<VectorLabel>{point("Centre", VL_CITY, 0, 160, 120), road("High Street", 0, {0, 120, 320, 120})});
    ASSERT_EQ(texts(placed), "Centre,High Street");
    EXPECT_NE(placed[1].cx, 160);
    EXPECT_EQ(placed[1].cy, 120);
}

TEST_F(MapLabels, ARoadCutIntoPiecesIsJoinedUnderItsName)
{
    // The road runs from (40, 120) to (280, 120) in three pieces, each shorter than its name.
    int w = width("Boulevard des Moulins");
    ASSERT_GT(w, 82);
    using Line = std::vector<int16_t>;
    Line a = {40, 120, 70, 121, 120, 120}, b = {120, 120, 200, 120}, c = {200, 120, 240, 119, 280, 120};
    auto rev = [](Line l) {
        Line r;
        for (size_t i = l.size(); i >= 2; i -= 2)
            r.push_back(l[i - 2]), r.push_back(l[i - 1]);
        return r;
    };
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, Line>> pieces;
        bool placed;
    } cases[] = {
        {"in order", {{"B", a}, {"B", b}, {"B", c}}, true},
        {"the middle one drawn backwards", {{"B", a}, {"B", rev(b)}, {"B", c}}, true},
        {"offered last piece first", {{"B", c}, {"B", a}, {"B", b}}, true},
        {"the first and last backwards, offered middle first", {{"B", b}, {"B", rev(c)}, {"B", rev(a)}}, true},
        {"a pixel apart", {{"B", a}, {"B", {121, 120, 200, 120}}, {"B", {201, 120, 280, 120}}}, false},
        {"the middle piece another road's", {{"B", a}, {"C", b}, {"B", c}}, false},
    };
    for (const Case &k : cases) {
        std::vector<VectorLabel> l;
        for (const auto &p : k.pieces)
            l.push_back(road(*p.first == 'B' ? "Boulevard des Moulins" : "Rue Basse", 2, p.second));
        std::vector<PlacedLabel> placed = place(l);
        bool found = false;
        for (const PlacedLabel &p : placed)
            if (std::string(p.text) == "Boulevard des Moulins") {
                found = true;
                EXPECT_EQ(p.angle, 0) << k.what;
                EXPECT_NEAR(p.cx, 160, 2) << k.what;
            }
        EXPECT_EQ(found, k.placed) << k.what;
    }
}

TEST_F(MapLabels, PanningKeepsTheSameNames)
{
    // The same crowd seen with the frame moved by a few pixels: the same names win, moved
    // with the map.
    std::vector<VectorLabel> crowd;
    unsigned seed = 7;
    auto next = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    for (int i = 0; i < 40; i++)
        crowd.push_back(point(("N" + std::to_string(i * 7)).c_str(), VL_TOWN, next(3), 50 + next(150), 50 + next(110)));
    std::vector<PlacedLabel> a = place({LabelTile{&crowd, 0, 0}});
    std::vector<PlacedLabel> b = place({LabelTile{&crowd, 37, 21}});
    ASSERT_EQ(texts(a), texts(b));
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_EQ(b[i].cx - a[i].cx, 37) << a[i].text;
}

TEST_F(MapLabels, AnyListIsPlacedWithinTheFrameWithoutOverlap)
{
    // Lists as a broken or hostile tile could make them: unknown kinds, bytes that are no
    // UTF-8, lines of odd length, of one point, of points at the ends of int16, many
    // pieces of one name meeting end to end.
    unsigned seed = 99;
    auto next = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    static const char *const NAMES[] = {"A", "Via Roma", "\xff\xfe\xc3", "", "   ", "Long name of a place far away",
                                        "Nice", "Rue", "\xe6\x9d\xb1\xe4\xba\xac"};
    std::vector<VectorLabel> lists[4];
    for (int t = 0; t < 4; t++)
        for (int i = 0; i < 300; i++) {
            VectorLabel l = point(NAMES[next(9)], next(VL_OTHER + 3), next(3), next(700) - 200, next(700) - 200);
            if (next(2)) {
                int n = next(12), x = next(65536) - 32768, y = next(600) - 200;
                for (int k = 0; k < n; k++)
                    l.line.push_back((int16_t)(next(4) ? x + k * (next(80) - 20) : next(65536) - 32768));
                if (!l.line.empty() && next(2))
                    l.line.push_back((int16_t)y);
            }
            lists[t].push_back(l);
        }
    std::vector<LabelTile> tiles;
    for (int t = 0; t < 4; t++)
        tiles.push_back(LabelTile{&lists[t], (t % 2) * 256 - 100, (t / 2) * 256 - 100});
    std::vector<PlacedLabel> placed = place(tiles);
    EXPECT_FALSE(placed.empty());
    for (size_t i = 0; i < placed.size(); i++) {
        const SDL_Rect &a = placed[i].box;
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= SCREEN_W && a.y + a.h <= SCREEN_H) << placed[i].text;
        for (size_t j = i + 1; j < placed.size(); j++) {
            const SDL_Rect &b = placed[j].box;
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                << placed[i].text << " and " << placed[j].text;
            EXPECT_STRNE(placed[i].text, placed[j].text);
        }
    }
    paintmaplabels(video_next, tiles.data(), (int)tiles.size(), 14);
}

TEST_F(MapLabels, ANameOfTheFrameBeforeHoldsItsPlace)
{
    auto placewith = [](const std::vector<VectorLabel> &l, const std::vector<PlacedLabel> &prior) {
        LabelTile tile = {&l, 0, 0};
        PlacedLabel out[MAPLABELS_MAX];
        int n = placemaplabels(&tile, 1, 14, SCREEN_W, SCREEN_H, out, MAPLABELS_MAX, nullptr, prior.data(),
                               (int)prior.size());
        return std::vector<PlacedLabel>(out, out + n);
    };
    // Two towns of one rank where only one fits: the one placed before stays, not the one
    // the order would take; a larger place still wins over it.
    std::vector<VectorLabel> towns = {point("Upper", VL_TOWN, 3, 150, 100), point("Lower", VL_TOWN, 3, 150, 104)};
    EXPECT_EQ(texts(placewith(towns, {})), "Upper");
    std::vector<PlacedLabel> lower = placewith({towns[1]}, {});
    EXPECT_EQ(texts(placewith(towns, lower)), "Lower");
    towns.push_back(point("Capital", VL_CITY, 0, 150, 102));
    EXPECT_EQ(texts(placewith(towns, lower)), "Capital");
    // A road name moved off its line's middle by a place stays where it went when the
    // place is gone, and moves with the map while it stays on the frame.
    std::vector<VectorLabel> street = {point("Centre", VL_CITY, 0, 160, 120), road("High Street", 0, {0, 120, 320, 120})};
    std::vector<PlacedLabel> moved = placewith(street, {});
    ASSERT_EQ(texts(moved), "Centre,High Street");
    int x = moved[1].cx;
    ASSERT_GT(std::abs(x - 160), 20);
    std::vector<PlacedLabel> held = placewith({street[1]}, {moved[1]});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].cx, x);
    std::vector<PlacedLabel> fresh = placewith({street[1]}, {});
    EXPECT_NEAR(fresh[0].cx, 160, 2);
    // The map panned 24 pixels left: the name with it.
    PlacedLabel before = moved[1];
    before.cx -= 24, before.sx -= 24;
    std::vector<VectorLabel> line = {street[1]};
    LabelTile panned = {&line, -24, 0};
    PlacedLabel out[MAPLABELS_MAX];
    ASSERT_EQ(placemaplabels(&panned, 1, 14, SCREEN_W, SCREEN_H, out, MAPLABELS_MAX, nullptr, &before, 1), 1);
    EXPECT_EQ(out[0].cx, x - 24);
}

// The drawn frame: a light map, dark text on its light halo, nothing where no tile has
// labels.
TEST_F(MapLabels, DrawnWithAHaloOnlyWhereTilesOfferLabels)
{
    SDL_Surface *frame = video_next;
    const uint32_t paper = SDL_MapRGB(frame->format, 200, 200, 200);
    SDL_FillRect(frame, nullptr, paper);
    auto unchanged = [&]() {
        for (int y = 0; y < frame->h; y++)
            for (int x = 0; x < frame->w; x++)
                if (pixel(frame, x, y) != pixel(frame, 0, 0))
                    return false;
        return true;
    };
    const uint32_t grey = pixel(frame, 0, 0);
    // A raster view: no tile has labels, and the vector path offers none for its keys.
    LabelTile none[] = {{nullptr, 0, 0}};
    paintmaplabels(frame, none, 1, 14);
    drawmaplabels(frame, 1.5f, 1.5f, 3, 0);
    EXPECT_TRUE(unchanged());

    std::vector<VectorLabel> l = {point("Monaco", VL_CITY, 0, 100, 60, 0x0000), road("Avenue", 0, {60, 200, 280, 140})};
    LabelTile tile = {&l, 0, 0};
    paintmaplabels(frame, &tile, 1, 14);
    std::vector<PlacedLabel> placed = place({tile});
    ASSERT_EQ(placed.size(), 2u);
    int dark = 0, white = 0, outside = 0;
    for (int y = 0; y < frame->h; y++)
        for (int x = 0; x < frame->w; x++) {
            uint32_t v = pixel(frame, x, y);
            if (v == grey)
                continue;
            bool in = false;
            for (const PlacedLabel &p : placed)
                in = in || (x >= p.box.x - 1 && x <= p.box.x + p.box.w && y >= p.box.y - 1 && y <= p.box.y + p.box.h);
            outside += !in;
            dark += (v & 0xFF) < 60;
            white += (v & 0xFF) > 240;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(dark, 40);   // the text of both
    EXPECT_GT(white, 80);  // their halo, lighter than the map
}
