// The list screen of the offline search: the keys that choose, pick and go back, the
// lines it lists at most, the cursor and a screen drawn anew (not over itself) on every
// key, the "not found" panel, and the population's thousands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <SDL/SDL_ttf.h>
#include <vector>

#include "core/screen.h"
#include "support/support.h"
#include "ui/events.h"
#include "ui/placelist.h"

namespace {

std::vector<Place> places(int n)
{
    std::vector<Place> out(n);
    for (int i = 0; i < n; i++) {
        Place &p = out[i];
        p.lat = (float)i;
        p.lon = (float)-i;
        p.population = 1000000u - (uint32_t)i * 1000u;
        snprintf(p.name, sizeof p.name, "Place %d", i);
        snprintf(p.country, sizeof p.country, "ZZ");
    }
    return out;
}

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Runs the list over a grey next with keys pushed first; the result and next after it.
int run(const std::vector<int> &keys, int count, Surface *after = nullptr)
{
    SDL_FillRect(video_next, nullptr, SDL_MapRGB(video_next->format, 128, 128, 128));
    for (int k : keys)
        pushkey(k);
    std::vector<Place> p = places(count > 0 ? count : 1);
    int got = placelist(p.data(), count, "qq");
    if (after)
        after->reset(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE));
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    return got;
}

// Whether text is drawn in the box: a pixel much brighter than the grey under the panel.
bool whitein(SDL_Surface *s, int x0, int y0, int x1, int y1)
{
    for (int yy = y0; yy < y1; yy++)
        for (int xx = x0; xx < x1; xx++) {
            uint32_t p = pixel(s, xx, yy);
            if ((p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0)
                return true;
        }
    return false;
}

struct PlaceList : ::testing::Test {
    void SetUp() override { video_start(); }
};

TEST_F(PlaceList, KeysChoosePickAndGoBack)
{
    struct Row {
        const char *name;
        std::vector<int> keys;
        int count, want;
    } rows[] = {
        {"Left Alt picks the first", {SDLK_LALT}, 5, 0},
        {"Down then Left Alt", {SDLK_DOWN, SDLK_LALT}, 5, 1},
        {"Up from the first wraps to the last", {SDLK_UP, SDLK_LALT}, 5, 4},
        {"Down from the last wraps to the first", {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN,
                                                   SDLK_DOWN, SDLK_LALT}, 5, 0},
        {"other keys do nothing", {SDLK_LEFT, SDLK_RIGHT, SDLK_a, SDLK_DOWN, SDLK_LALT}, 5, 1},
        {"Return goes back", {SDLK_DOWN, SDLK_RETURN, SDLK_LALT}, 5, -1},
        {"no more lines than fit", {SDLK_UP, SDLK_LALT}, PLACELIST_LINES + 3, PLACELIST_LINES - 1},
        {"nothing found: a key ends it", {SDLK_LALT}, 0, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run(r.keys, r.count), r.want);
    }
}

TEST_F(PlaceList, CursorOnTheChosenLineAndEachFrameDrawnAfresh)
{
    Surface once(nullptr, SDL_FreeSurface), after_many(nullptr, SDL_FreeSurface);
    ASSERT_EQ(run({SDLK_DOWN, SDLK_LALT}, 5, &once), 1);
    ASSERT_EQ(run({SDLK_DOWN, SDLK_UP, SDLK_DOWN, SDLK_DOWN, SDLK_UP, SDLK_LALT}, 5, &after_many), 1);
    // The cursor ">" sits left of line 1 (y 89..101), not of line 0 (y 76..88).
    EXPECT_TRUE(whitein(once.get(), 8, 89, 18, 101));
    EXPECT_FALSE(whitein(once.get(), 8, 76, 18, 88));
    // Several keys later the same choice gives the same pixels: the panel is not
    // blended again over the one before.
    ASSERT_EQ(once->pitch, after_many->pitch);
    EXPECT_EQ(memcmp(once->pixels, after_many->pixels, (size_t)once->pitch * once->h), 0);
    // The map shows around the panel, which ends below the five lines, darkened in it.
    EXPECT_EQ(pixel(once.get(), 1, 2), pixel(once.get(), 319, 239));
    EXPECT_EQ(pixel(once.get(), 300, 150), pixel(once.get(), 1, 2));
    EXPECT_NE(pixel(once.get(), 300, 130), pixel(once.get(), 1, 2));
}

TEST_F(PlaceList, NotFoundSaysSoAndEndsByItself)
{
    Surface after(nullptr, SDL_FreeSurface);
    Uint32 t0 = SDL_GetTicks();
    EXPECT_EQ(run({}, 0, &after), -1);
    EXPECT_GE(SDL_GetTicks() - t0, 2500u);  // stays a while without a key
    EXPECT_TRUE(whitein(after.get(), 20, 104, 200, 118));   // its first line
}

int width(const char *t)
{
    int w = 0, h = 0;
    return media_font && TTF_SizeText(media_font, t, &w, &h) == 0 ? w : 0;
}

// A line says name, region and country while they fit; narrower, the region is cut, then
// left out, then the name is cut; the country code is always there and the line fits.
TEST_F(PlaceList, LineShortensTheRegionBeforeTheName)
{
    ASSERT_NE(media_font, nullptr);
    Place p{};
    snprintf(p.name, sizeof p.name, "Springfield");
    snprintf(p.region, sizeof p.region, "Massachusetts");
    snprintf(p.country, sizeof p.country, "US");
    const int whole = width("Springfield, Massachusetts, US");
    struct Row {
        int width;
        const char *begins, *ends;  // what the line begins and ends with
    } rows[] = {
        {whole, "Springfield, Massachusetts, US", "Springfield, Massachusetts, US"},
        {whole - 1, "Springfield, Massa", "..., US"},
        {width("Springfield, Mas..., US"), "Springfield, Mas..., US", "Springfield, Mas..., US"},
        {width("Springfield, Mas..., US") - 1, "Springfield, US", "Springfield, US"},
        {width("Springfield, US") - 1, "Spring", "..., US"},
        {0, "...", ", US"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width);
        char line[PLACE_NAME + PLACE_REGION + 8];
        placeline(p, r.width, line, sizeof line);
        std::string got = line;
        EXPECT_EQ(got.compare(0, strlen(r.begins), r.begins), 0) << got;
        ASSERT_GE(got.size(), strlen(r.ends));
        EXPECT_EQ(got.compare(got.size() - strlen(r.ends), std::string::npos, r.ends), 0) << got;
        if (r.width > 0) {
            EXPECT_LE(width(line), r.width) << got;
        }
    }
    // No region: the name and the country alone.
    p.region[0] = 0;
    char line[PLACE_NAME + PLACE_REGION + 8];
    placeline(p, whole, line, sizeof line);
    EXPECT_STREQ(line, "Springfield, US");
}

TEST(PlacePeople, ThousandsAreSeparated)
{
    struct Row {
        uint32_t n;
        const char *shown;
    } rows[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {15000, "15,000"},
                {1260391, "1,260,391"}, {4294967295u, "4,294,967,295"}};
    for (const Row &r : rows) {
        char buf[24];
        placepeople(r.n, buf, sizeof buf);
        EXPECT_STREQ(buf, r.shown);
    }
    char small[4];
    placepeople(1260391, small, sizeof small);
    EXPECT_STREQ(small, "1,2");
}

}  // namespace
