// The menu: its seventeen lines and where they are drawn, the keys and every line's
// actions, the working cache size, the cache preload and resize, the favorites, and the
// ways out (Return, button 13, leaving actions, quit). menu() is driven by events pushed
// before it is called, always followed by a Return that a menu still open takes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/config.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/draw.h"
#include "display/transition.h"
#include "geo/services.h"
#include "support/support.h"
#include "ui/events.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"
#include "ui/favorite.h"
#include "ui/menu.h"
#include "ui/placelist.h"
#include "ui/preload.h"
#include "ui/search.h"

namespace {

const uint32_t WHITE = 0xF8FCF8;  // white as the 16-bit screen holds it (as565)
const uint32_t RED = 0xF80000;    // the progress bar's red as the 16-bit screen holds it
const int LINE_Y[17] = {55, 65, 76, 87, 98, 109, 119, 130, 141, 152, 163, 173, 184, 195, 206, 217, 228};

// ---- event helpers -----------------------------------------------------------------

// Runs the menu on keys followed by one Return. Returns true when the menu left before
// that Return, which is then still pending.
bool runmenu(std::initializer_list<int> keys)
{
    for (int k : keys)
        pushkey(k);
    pushkey(SDLK_RETURN);
    menu();
    return drain() > 0;
}

std::string line(int i)
{
    char buf[256];
    menuline(i, buf, sizeof buf);
    return buf;
}

// ---- frame capture -----------------------------------------------------------------

std::vector<std::string> line12s;  // line 12 at every flip
void recordline12() { line12s.push_back(line(12)); }

std::function<void()> onflip;  // per-test frame observer
void callonflip() { if (onflip) onflip(); }

std::vector<uint32_t> snapshot(SDL_Surface *surface)
{
    std::vector<uint32_t> out;
    for (int py = 0; py < surface->h; py++)
        for (int px = 0; px < surface->w; px++)
            out.push_back(pixel(surface, px, py));
    return out;
}

struct Box {
    int x0, y0, x1, y1;  // inclusive-exclusive
    bool has(int px, int py) const { return px >= x0 && px < x1 && py >= y0 && py < y1; }
};

// Pixels that differ between two frames.
std::vector<std::pair<int, int>> diff(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            out.push_back({(int)(i % SCREEN_W), (int)(i / SCREEN_W)});
    return out;
}

// ---- the fake text entry -----------------------------------------------------------

struct Entry {
    int calls = 0;
    SDL_Surface *surface = nullptr;
    int x = 0, y = 0, maxlen = 0;
    char *buffer = nullptr;
    uint32_t frame = 0;  // pixel of the prompt panel's frame when the entry began
    const char *text = "HOME";
    int confirmed = 1;  // what the entry returns: 0 when the user cancelled it
} entry;

int fakeentry(SDL_Surface *surface, int ex, int ey, char *buffer, int maxlen)
{
    entry.calls++;
    entry.surface = surface;
    entry.x = ex, entry.y = ey, entry.buffer = buffer, entry.maxlen = maxlen;
    entry.frame = as565(pixel(surface, 2, 0));
    snprintf(buffer, (size_t)maxlen + 2, "%s", entry.text);
    return entry.confirmed;
}

// ---- fixture -----------------------------------------------------------------------

struct View {
    float x, y;
    int z, s;
};

struct MenuTest : ::testing::Test {
    RunDir dir;
    int (*realentry)(SDL_Surface *, int, int, char *, int) = menu_textsource;
    long long (*realroom)() = menu_cardroom;

    void SetUp() override
    {
        video_start();
        config_defaults();
        diskindex_load();  // no data/disk.dat here: 1600 zero entries
        memset(favorite, 0, sizeof favorite);
        menu_item = 0, favorite_index = 0, cache_levels = 3;
        mapview.x = 1.0f, mapview.y = 1.0f, mapview.z = 16, mapview.s = 4;
        entry = Entry{};
        menu_textsource = fakeentry;
        menu_cardroom = [] { return 1LL << 40; };  // a card that holds every size
        flip_hook = nullptr;
        onflip = nullptr;
        line12s.clear();
        drain();
    }
    void TearDown() override
    {
        flip_hook = nullptr;
        onflip = nullptr;
        menu_textsource = realentry;
        menu_cardroom = realroom;
        config_defaults();
        diskindex_load();
        drain();
    }
    void setview(View v) { mapview.x = v.x, mapview.y = v.y, mapview.z = v.z, mapview.s = v.s; }
    void expectview(View v)
    {
        EXPECT_EQ(mapview.x, v.x);
        EXPECT_EQ(mapview.y, v.y);
        EXPECT_EQ(mapview.z, v.z);
        EXPECT_EQ(mapview.s, v.s);
    }
};

// The tile server and its templates, for the preload.
struct MenuPreloadTest : MenuTest {
    TileServer srv;
    void SetUp() override
    {
        MenuTest::SetUp();
        writefile("urls.txt", testurls(srv.base()));
        ASSERT_EQ(readurls("urls.txt"), 0);
        fetch_open();
        mkdir("cache", 0755);
        memory_clear();
        srv.clearlog();
    }
    void TearDown() override
    {
        memory_clear();
        MenuTest::TearDown();
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const Request &r : srv.requests())
            out.push_back(r.path);
        return out;
    }
};

// The favorites: saving, loading and showing entries.
using FavoriteTest = MenuTest;

// True when path is what the server sees for the tile with some server digit.
bool istile(const std::string &path, int tx, int ty, int tz, int v)
{
    for (int digit = 0; digit < 4; digit++)
        if (path == tilepath(tx, ty, tz, v, digit))
            return true;
    return false;
}

}  // namespace

// ---- the lines ---------------------------------------------------------------------

TEST_F(MenuTest, LinesShowTheStateWithTheirTexts)
{
    ASSERT_FALSE(runmenu({}));  // opens with the working size equal to cache_size
    const char *defaults[17] = {
        "Current view: Virtual Earth / Road",
        "Enter address...",
        "Get directions...",
        "Load favorite: (1) ",
        "Save favorite: (1) ",
        "Default view",
        "Show informations: No",
        "Show KML data: No",
        "Center map on GPS: Yes",
        "Transition effects: Yes",
        "Keyboard type: Danzeff",
        "Cache zoom levels: 3",
        "Cache size: 1600 (~ 32 MB)",
        "Switch to sky/moon/mars: No",
        "Help: keys and map sources",
        "Exit menu",
        "Quit Orvista",
    };
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(line(i), defaults[i]) << "line " << i;

    // The other values of every line that shows one; any non-zero field is "Yes".
    config = Config{1600, 0, 1, 0, 5, -1, 0};
    mapview.s = 19;
    cache_levels = 9;
    favorite_index = 41;
    snprintf(favorite[41].name, sizeof favorite[41].name, "%s", "Harbour");
    EXPECT_EQ(line(0), "Current view: Google Sky / Visible");
    EXPECT_EQ(line(3), "Load favorite: (42) Harbour");
    EXPECT_EQ(line(4), "Save favorite: (42) Harbour");
    EXPECT_EQ(line(6), "Show informations: Yes");
    EXPECT_EQ(line(7), "Show KML data: Yes");
    EXPECT_EQ(line(8), "Center map on GPS: No");
    EXPECT_EQ(line(9), "Transition effects: No");
    EXPECT_EQ(line(10), "Keyboard type: Arcade");
    EXPECT_EQ(line(11), "Cache zoom levels: 9");
    EXPECT_EQ(line(13), "Switch to sky/moon/mars: Yes");
    EXPECT_EQ(line(17), "");
}

TEST_F(FavoriteTest, NameWithoutTerminatorIsShownBounded)
{
    // The last entry, so that reading past its field would leave the table.
    memset(favorite[98].name, 'A', sizeof favorite[98].name);
    favorite_index = 98;
    std::string full(53, 'A');
    EXPECT_EQ(line(3), "Load favorite: (99) " + full);
    EXPECT_EQ(line(4), "Save favorite: (99) " + full);

    // Inside the table the next entry's bytes must not show either.
    memset(favorite[10].name, 'A', sizeof favorite[10].name);
    memset(&favorite[11], 'B', sizeof favorite[11]);
    favorite_index = 10;
    EXPECT_EQ(line(3), "Load favorite: (11) " + full);
    drawmenu();  // and drawing it is safe
}

TEST_F(MenuTest, DrawShowsTheCursorAtEachLine)
{
    ASSERT_NE(media_logo, nullptr);
    std::vector<std::vector<uint32_t>> frames;
    for (int i = 0; i < 17; i++) {
        menu_item = i;
        int before = flips;
        drawmenu();
        EXPECT_EQ(flips, before + 1);
        frames.push_back(snapshot(video_next));
    }
    EXPECT_EQ(snapshot(video_screen), frames[16]);  // next is what was shown

    // Moving the cursor from line i to line j changes the pixels of the two cursors
    // only, and the top of the ">" stands at the same height above each line's y.
    int offset = -1;
    for (int i = 0; i < 17; i++) {
        SCOPED_TRACE("line " + std::to_string(i));
        int j = (i + 8) % 17;
        Box at_i = {4, LINE_Y[i], 24, LINE_Y[i] + 14}, at_j = {4, LINE_Y[j], 24, LINE_Y[j] + 14};
        int top = SCREEN_H, in_i = 0, in_j = 0;
        for (auto [px, py] : diff(frames[i], frames[j])) {
            EXPECT_TRUE(at_i.has(px, py) || at_j.has(px, py)) << px << "," << py;
            in_i += at_i.has(px, py);
            in_j += at_j.has(px, py);
            if (at_i.has(px, py))
                top = std::min(top, py);
        }
        EXPECT_GT(in_i, 0);
        EXPECT_GT(in_j, 0);
        if (offset < 0)
            offset = top - LINE_Y[i];
        EXPECT_EQ(top - LINE_Y[i], offset);
    }
    EXPECT_GE(offset, 0);
}

TEST_F(MenuTest, DrawPutsEachLineAtItsHeight)
{
    // A change of state alters only its own line (lines 3 and 4 show the same entry),
    // from x 24 on, and the top of the changed text sits at the same height above each
    // line's y: one height for capitals and digits, one for taller lower-case letters.
    struct Case {
        std::function<void()> change;
        std::vector<int> lines;
        bool tall;  // the changed text has letters such as l, d or f
    } cases[] = {
        {[] { mapview.s = 5; }, {0}, true},  // "Road" to "Aerial"
        {[] { config.keyboard = 0; }, {10}, true},
        {[] { favorite_index = 7; }, {3, 4}, false},
        {[] { config.info = 1; }, {6}, false},
        {[] { config.kml = 1; }, {7}, false},
        {[] { config.gps = 0; }, {8}, false},
        {[] { config.effect = 0; }, {9}, false},
        {[] { cache_levels = 8; }, {11}, false},
        {[] { config.sky = 1; }, {13}, false},
    };
    int offsets[2] = {-1, -1};
    for (const Case &k : cases) {
        config_defaults();
        mapview.s = 4, favorite_index = 0, cache_levels = 3;
        menu_item = 16;  // the cursor stays out of the way
        drawmenu();
        auto before = snapshot(video_next);
        k.change();
        drawmenu();
        auto changed = diff(before, snapshot(video_next));
        ASSERT_FALSE(changed.empty());
        std::map<int, int> tops;
        for (auto [px, py] : changed) {
            bool inside = false;
            for (int l : k.lines) {
                // From 2 rows under the line's y: the line above may reach its y.
                if (px >= 24 && py >= LINE_Y[l] + 2 && py < LINE_Y[l] + 14) {
                    inside = true;
                    tops[l] = tops.count(l) ? std::min(tops[l], py) : py;
                }
            }
            EXPECT_TRUE(inside) << "line " << k.lines[0] << " changed " << px << "," << py;
        }
        for (int l : k.lines) {
            ASSERT_TRUE(tops.count(l)) << "line " << l << " did not change";
            int &offset = offsets[k.tall];
            if (offset < 0)
                offset = tops[l] - LINE_Y[l];
            EXPECT_EQ(tops[l] - LINE_Y[l], offset) << "line " << l;
        }
    }
}

// ---- keys --------------------------------------------------------------------------

TEST_F(MenuTest, UpAndDownWrap)
{
    struct Case {
        int from, key, to;
    } cases[] = {
        {0, SDLK_UP, 16}, {16, SDLK_DOWN, 0}, {7, SDLK_DOWN, 8}, {7, SDLK_UP, 6},
    };
    for (const Case &k : cases) {
        menu_item = k.from;
        int before = flips;
        EXPECT_FALSE(runmenu({k.key}));
        EXPECT_EQ(menu_item, k.to);
        EXPECT_EQ(flips, before + 2);  // the opening and the redraw
    }
    // The selection is kept from one opening to the next.
    EXPECT_FALSE(runmenu({}));
    EXPECT_EQ(menu_item, 6);
}

TEST_F(MenuTest, ReturnAndButton13LeaveFromAnyLine)
{
    for (int button = 0; button < 2; button++) {
        for (int i = 0; i < 17; i++) {
            SCOPED_TRACE("line " + std::to_string(i) + (button ? " button 13" : " Return"));
            menu_item = i;
            Config c = config;
            int before = flips;
            if (button)
                pushbutton(13);
            else
                pushkey(SDLK_RETURN);
            menu();
            EXPECT_EQ(drain(), 0);
            EXPECT_EQ(flips, before + 1);  // drawn on opening only
            EXPECT_EQ(menu_item, i);
            EXPECT_EQ(memcmp(&c, &config, sizeof c), 0);
            expectview({1, 1, 16, 4});
        }
    }
}

TEST_F(MenuTest, OtherKeysAndEventsAreIgnoredWithoutDrawing)
{
    menu_item = 6;
    int before = flips;
    pushkey('a');
    pushkey(SDLK_LSHIFT);
    pushkey(SDLK_LALT, SDL_KEYUP);
    pushbutton(0);
    pushbutton(8);
    pushbutton(13, SDL_JOYBUTTONUP);
    SDL_Event motion{};
    motion.type = SDL_JOYAXISMOTION;
    SDL_PushEvent(&motion);
    pushkey(SDLK_RETURN);
    menu();
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(flips, before + 1);
    EXPECT_EQ(config.info, 0);
    EXPECT_EQ(menu_item, 6);

    // Select (Escape) shows the help screen; a key leaves it, and the menu is drawn again.
    before = flips;
    pushkey(SDLK_ESCAPE);
    pushkey(SDLK_LALT);  // leaves the help, runs nothing in the menu
    pushkey(SDLK_RETURN);
    menu();
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(flips, before + 3);
    EXPECT_EQ(config.info, 0);

    // So does Left Alt on its line, for consoles without a Select button to spare.
    menu_item = 14;
    before = flips;
    pushkey(SDLK_LALT);
    pushkey(SDLK_LALT);  // leaves the help
    pushkey(SDLK_RETURN);
    menu();
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(flips, before + 3);
    EXPECT_EQ(menu_item, 14);
}

// ---- actions -----------------------------------------------------------------------

TEST_F(MenuTest, LineActions)
{
    struct State {
        View view;
        int sky, fav, levels;
    };
    struct Case {
        const char *what;
        int line, key;
        State before, after;
        bool leaves;
    } cases[] = {
        {"next view", 0, SDLK_RIGHT, {{1, 1, 16, 4}, 0, 0, 3}, {{1, 1, 16, 5}, 0, 0, 3}, false},
        {"next view wraps", 0, SDLK_RIGHT, {{1, 1, 16, 12}, 0, 0, 3}, {{1, 1, 16, 0}, 0, 0, 3}, false},
        {"previous view wraps", 0, SDLK_LEFT, {{1, 1, 16, 0}, 0, 0, 3}, {{1, 1, 16, 12}, 0, 0, 3}, false},
        {"next sky view wraps", 0, SDLK_RIGHT, {{1, 1, 16, 22}, 1, 0, 3}, {{1, 1, 16, 14}, 1, 0, 3}, false},
        {"previous sky view wraps", 0, SDLK_LEFT, {{1, 1, 16, 14}, 1, 0, 3}, {{1, 1, 16, 22}, 1, 0, 3}, false},
        {"next sky view from 12 skips 13", 0, SDLK_RIGHT, {{1, 1, 16, 12}, 1, 0, 3}, {{1, 1, 16, 14}, 1, 0, 3}, false},
        {"previous view from 14 skips 13", 0, SDLK_LEFT, {{1, 1, 16, 14}, 0, 0, 3}, {{1, 1, 16, 12}, 0, 0, 3}, false},
        {"previous sky view from the normal set", 0, SDLK_LEFT, {{1, 1, 16, 5}, 1, 0, 3}, {{1, 1, 16, 22}, 1, 0, 3}, false},
        {"current view leaves", 0, SDLK_LALT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, true},
        {"address: left does nothing", 1, SDLK_LEFT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, false},
        {"directions: right does nothing", 2, SDLK_RIGHT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, false},
        {"favorite below 1 is 99", 3, SDLK_LEFT, {{1, 1, 16, 4}, 0, 0, 3}, {{1, 1, 16, 4}, 0, 98, 3}, false},
        {"favorite above 99 is 1", 3, SDLK_RIGHT, {{1, 1, 16, 4}, 0, 98, 3}, {{1, 1, 16, 4}, 0, 0, 3}, false},
        {"save line steps the same entry", 4, SDLK_RIGHT, {{1, 1, 16, 4}, 0, 5, 3}, {{1, 1, 16, 4}, 0, 6, 3}, false},
        {"save line steps back", 4, SDLK_LEFT, {{1, 1, 16, 4}, 0, 5, 3}, {{1, 1, 16, 4}, 0, 4, 3}, false},
        {"default view: the start view, in the normal set", 5, SDLK_LALT, {{3, 4, 7, 19}, 1, 0, 3}, {{1, 1, 16, 4}, 0, 0, 3}, true},
        {"default view: left does nothing", 5, SDLK_LEFT, {{3, 4, 7, 9}, 0, 0, 3}, {{3, 4, 7, 9}, 0, 0, 3}, false},
        {"levels below 1 are 9", 11, SDLK_LEFT, {{1, 1, 16, 4}, 0, 0, 1}, {{1, 1, 16, 4}, 0, 0, 9}, false},
        {"levels above 9 are 1", 11, SDLK_RIGHT, {{1, 1, 16, 4}, 0, 0, 9}, {{1, 1, 16, 4}, 0, 0, 1}, false},
        {"levels step down", 11, SDLK_LEFT, {{1, 1, 16, 4}, 0, 0, 3}, {{1, 1, 16, 4}, 0, 0, 2}, false},
        {"switch to the sky set", 13, SDLK_RIGHT, {{1, 1, 16, 5}, 0, 0, 3}, {{1, 1, 16, 14}, 1, 0, 3}, false},
        {"switch back: the start view", 13, SDLK_LEFT, {{1, 1, 16, 14}, 1, 0, 3}, {{1, 1, 16, 4}, 0, 0, 3}, false},
        {"switch by activation", 13, SDLK_LALT, {{1, 1, 16, 20}, 1, 0, 3}, {{1, 1, 16, 4}, 0, 0, 3}, false},
        {"switch from outside the set", 13, SDLK_LALT, {{1, 1, 16, 17}, 0, 0, 3}, {{1, 1, 16, 14}, 1, 0, 3}, false},
        {"exit menu leaves", 15, SDLK_LALT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, true},
        {"exit menu: right does nothing", 15, SDLK_RIGHT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, false},
        {"help: left does nothing", 14, SDLK_LEFT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, false},
        {"quit: left does nothing", 16, SDLK_LEFT, {{2, 3, 15, 4}, 0, 0, 3}, {{2, 3, 15, 4}, 0, 0, 3}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        setview(k.before.view);
        config.sky = k.before.sky;
        favorite_index = k.before.fav;
        cache_levels = k.before.levels;
        menu_item = k.line;
        int before = flips;
        EXPECT_EQ(runmenu({k.key}), k.leaves);
        EXPECT_EQ(flips, before + (k.leaves ? 1 : 2));  // left at once, or drawn again
        expectview(k.after.view);
        EXPECT_EQ(config.sky, k.after.sky);
        EXPECT_EQ(favorite_index, k.after.fav);
        EXPECT_EQ(cache_levels, k.after.levels);
        EXPECT_EQ(menu_item, k.line);
    }
    // With an empty table the first line shows entry 1, and Left shows 99.
    favorite_index = 0;
    menu_item = 3;
    EXPECT_EQ(line(3), "Load favorite: (1) ");
    EXPECT_FALSE(runmenu({SDLK_LEFT}));
    EXPECT_EQ(line(3), "Load favorite: (99) ");
}

TEST_F(MenuTest, SettingsToggleWithEveryKey)
{
    struct Field {
        int line;
        int32_t Config::*field;
    } fields[] = {
        {7, &Config::kml}, {8, &Config::gps},
        {9, &Config::effect}, {10, &Config::keyboard},
    };
    for (const Field &f : fields) {
        for (int key : {SDLK_LEFT, SDLK_RIGHT, SDLK_LALT}) {
            SCOPED_TRACE("line " + std::to_string(f.line) + " key " + std::to_string(key));
            menu_item = f.line;
            struct {
                int from, to;
            } steps[] = {{0, 1}, {1, 0}, {7, 0}};
            for (auto st : steps) {
                config.*f.field = st.from;
                EXPECT_FALSE(runmenu({key}));
                EXPECT_EQ(config.*f.field, st.to);
            }
        }
    }
}

// The information line runs through off, on (metric scale) and on (imperial scale).
TEST_F(MenuTest, InformationLineStepsThroughTheScales)
{
    struct Case {
        int key, from, to;
        const char *shown;
    } cases[] = {
        {SDLK_RIGHT, 0, 1, "Yes"}, {SDLK_RIGHT, 1, 2, "Yes, miles"}, {SDLK_RIGHT, 2, 0, "No"},
        {SDLK_LALT, 0, 1, "Yes"}, {SDLK_LALT, 2, 0, "No"},
        {SDLK_LEFT, 0, 2, "Yes, miles"}, {SDLK_LEFT, 1, 0, "No"}, {SDLK_LEFT, 7, 0, "No"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.key) + " from " + std::to_string(k.from));
        menu_item = 6;
        config.info = k.from;
        EXPECT_FALSE(runmenu({k.key}));
        EXPECT_EQ(config.info, k.to);
        EXPECT_EQ(line(6), std::string("Show informations: ") + k.shown);
    }
}

TEST_F(MenuTest, AddressAndDirectionsLeave)
{
    // The Arcade entry takes its confirmation from the events; the services point at
    // a closed port, so the searches fail at once; the offline search that follows is
    // told to pick nothing.
    config.keyboard = 0;
    search_placechoice = [](const Place *, int, const char *) { return -1; };
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closedport());
    snprintf(geocode_url, sizeof geocode_url, "%s", nowhere.c_str());
    snprintf(directions_url, sizeof directions_url, "%s", nowhere.c_str());
    setview({2, 3, 15, 4});

    menu_item = 1;  // one entry
    EXPECT_TRUE(runmenu({SDLK_LALT, SDLK_RETURN}));
    expectview({2, 3, 15, 4});

    menu_item = 2;  // two entries
    EXPECT_TRUE(runmenu({SDLK_LALT, SDLK_RETURN, SDLK_RETURN}));
    expectview({2, 3, 15, 4});
    geocode_url[0] = directions_url[0] = 0;
    search_placechoice = placelist;
}

// ---- the working cache size --------------------------------------------------------

TEST_F(MenuTest, WorkingSizeRunsThroughItsRing)
{
    flip_hook = recordline12;
    menu_item = 12;
    struct Case {
        int size;
        std::vector<int> keys;
        std::vector<std::string> shown;  // line 12 after each key
    } cases[] = {
        {1600, {SDLK_RIGHT}, {"Cache size: 3200 (~ 64 MB)"}},
        {3276800, {SDLK_RIGHT, SDLK_RIGHT}, {"Cache size: 0 (~ 0 MB)", "Cache size: 100 (~ 2 MB)"}},
        {100, {SDLK_LEFT, SDLK_LEFT}, {"Cache size: 0 (~ 0 MB)", "Cache size: 3276800 (~ 65536 MB)"}},
        {200, {SDLK_LEFT}, {"Cache size: 100 (~ 2 MB)"}},
        {1000, {SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT},  // not on the ring
         {"Cache size: 500 (~ 10 MB)", "Cache size: 250 (~ 5 MB)", "Cache size: 125 (~ 2 MB)",
          "Cache size: 0 (~ 0 MB)", "Cache size: 3276800 (~ 65536 MB)"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.size);
        config.cache_size = k.size;
        line12s.clear();
        for (int key : k.keys)
            pushkey(key);
        pushkey(SDLK_RETURN);
        menu();
        ASSERT_EQ(line12s.size(), k.keys.size() + 1);
        EXPECT_EQ(line12s[0], "Cache size: " + std::to_string(k.size) + " (~ " +
                                  std::to_string(k.size / 50) + " MB)");
        for (size_t i = 0; i < k.shown.size(); i++)
            EXPECT_EQ(line12s[i + 1], k.shown[i]);
        EXPECT_EQ(config.cache_size, k.size);  // not applied
    }

    // Seventeen steps either way come back to the start.
    config.cache_size = 1600;
    for (int key : {SDLK_RIGHT, SDLK_LEFT}) {
        line12s.clear();
        for (int i = 0; i < 17; i++)
            pushkey(key);
        pushkey(SDLK_RETURN);
        menu();
        ASSERT_EQ(line12s.size(), 18u);
        EXPECT_EQ(line12s.back(), "Cache size: 1600 (~ 32 MB)");
        EXPECT_EQ(std::set<std::string>(line12s.begin(), line12s.end()).size(), 17u);
    }
}

TEST_F(MenuTest, UnappliedSizeIsDropped)
{
    menu_item = 12;
    EXPECT_FALSE(runmenu({SDLK_RIGHT, SDLK_RIGHT}));
    EXPECT_EQ(config.cache_size, 1600);
    EXPECT_EQ(disk_size, 1600);
    flip_hook = recordline12;
    EXPECT_FALSE(runmenu({}));
    ASSERT_EQ(line12s.size(), 1u);
    EXPECT_EQ(line12s[0], "Cache size: 1600 (~ 32 MB)");
}

TEST_F(MenuTest, ApplyingTheSizeCleansAndResizesTheCache)
{
    // An index of 1600 slots with keys of their own and the ring at 1000; files for
    // slots 0..1099.
    std::string index(4 + 12 * 1600, '\0');
    int32_t word = 1000;
    memcpy(&index[0], &word, 4);
    for (int n = 0; n < 1600; n++) {
        word = n + 1;
        memcpy(&index[4 + 12 * n], &word, 4);
        word = n;
        memcpy(&index[8 + 12 * n], &word, 4);
        index[12 + 12 * n] = 3;
        index[13 + 12 * n] = 4;
    }
    writefile("data/disk.dat", index);
    diskindex_load();
    ASSERT_EQ(disk_next, 1000);
    mkdir("cache", 0755);
    char path[DISKNAME_SIZE];
    for (int n = 0; n < 1100; n++) {
        diskname(path, sizeof path, n);
        writefile(path, "tile " + std::to_string(n));
    }
    auto slotfile = [&](int n) {
        diskname(path, sizeof path, n);
        return readfile(path);
    };

    // Through the menu: 1600 halved is 800, applied, then left.
    std::vector<bool> red;  // whether the bar reached x 290 on each frame
    onflip = [&] { red.push_back(as565(pixel(video_screen, 290, 128)) == RED); };
    flip_hook = callonflip;
    menu_item = 12;
    int before = flips;
    EXPECT_FALSE(runmenu({SDLK_LEFT, SDLK_LALT, SDLK_LALT}));  // the second Alt: delete
    flip_hook = nullptr;
    // Opening, the step, the question, 200 cleaning frames, the redraw.
    ASSERT_EQ(flips - before, 204);
    EXPECT_FALSE(red[196]);  // slot 993, fraction 193/200: 270 of 280 pixels from x 20, to x 289
    EXPECT_TRUE(red[197]);   // slot 994, fraction 194/200: 271, to x 290
    EXPECT_EQ(config.cache_size, 800);
    EXPECT_EQ(disk_size, 800);
    EXPECT_EQ(disk_next, 0);  // the ring starts again at slot 0
    for (int n = 0; n < 1100; n++) {
        bool kept = n < 800 || n >= 1000;
        ASSERT_EQ(slotfile(n), kept ? "tile " + std::to_string(n) : "") << "slot " << n;
    }
    for (int n = 0; n < 800; n++)
        ASSERT_EQ(disk_index[n].x, n + 1);
    // The settings went to their file, to be read with the index that goes with them.
    auto savedsize = [] {
        std::string saved = readfile("data/config.dat");
        int32_t size = -1;
        if (saved.size() == 28)
            memcpy(&size, saved.data(), 4);
        return size;
    };
    EXPECT_EQ(savedsize(), 800);

    // Growing deletes nothing and adds zeroed entries.
    before = flips;
    EXPECT_EQ(applysize(2000), 0);
    EXPECT_EQ(flips, before);
    EXPECT_EQ(config.cache_size, 2000);
    EXPECT_EQ(savedsize(), 2000);  // at once, not only when the menu is left
    EXPECT_EQ(disk_size, 2000);
    for (int n = 0; n < 800; n++) {
        ASSERT_EQ(disk_index[n].x, n + 1);
        ASSERT_EQ(slotfile(n), "tile " + std::to_string(n));
    }
    DiskEntry zero{};
    for (int n = 800; n < 2000; n++)
        ASSERT_EQ(memcmp(&disk_index[n], &zero, sizeof zero), 0) << "entry " << n;

    // The same size again does nothing; a size the index cannot take keeps everything.
    EXPECT_EQ(applysize(2000), 0);
    EXPECT_EQ(flips, before);
    disk_next = 500;
    EXPECT_EQ(applysize(-10), -1);
    EXPECT_EQ(config.cache_size, 2000);
    EXPECT_EQ(disk_size, 2000);
    EXPECT_EQ(disk_next, 500);
    EXPECT_EQ(slotfile(0), "tile 0");
}

// The size line goes no further than the card holds: the cache's own slots and its
// free room (50 tiles a MB); a size that deletes cached tiles asks first.
TEST_F(MenuTest, CacheSizeIsBoundedByTheCardAndAsksBeforeDeleting)
{
    menu_cardroom = [] { return 30LL << 20; };  // 1500 tiles more than the 1600 slots
    flip_hook = recordline12;
    menu_item = 12;
    for (auto k : std::vector<std::pair<std::vector<int>, std::string>>{
             {{SDLK_RIGHT}, "Cache size: 0 (~ 0 MB)"},       // 3200 does not fit
             {{SDLK_RIGHT, SDLK_RIGHT}, "Cache size: 100 (~ 2 MB)"},
             {{SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT},
              "Cache size: 1600 (~ 32 MB)"},                   // from 0 to the card's largest
         }) {
        line12s.clear();
        for (int key : k.first)
            pushkey(key);
        pushkey(SDLK_RETURN);
        menu();
        EXPECT_EQ(line12s.back(), k.second);
    }
    menu_cardroom = [] { return -1LL; };  // unknown: the whole ring
    line12s.clear();
    EXPECT_FALSE(runmenu({SDLK_RIGHT, SDLK_RIGHT, SDLK_LEFT, SDLK_LEFT}));
    EXPECT_EQ(line12s[1], "Cache size: 3200 (~ 64 MB)");
    flip_hook = nullptr;

    // 400 with 1000 slots used: asked; Return keeps every tile and the size.
    disk_next = 1000;
    for (int answer : {SDLK_RETURN, SDLK_ESCAPE}) {
        EXPECT_FALSE(runmenu({SDLK_LEFT, SDLK_LEFT, SDLK_LALT, answer}));
        EXPECT_EQ(config.cache_size, 1600);
        EXPECT_EQ(disk_next, 1000);
    }
    // Growing, or shrinking above the slots used, asks nothing.
    EXPECT_FALSE(runmenu({SDLK_RIGHT, SDLK_RIGHT, SDLK_LEFT, SDLK_LALT}));  // 3200
    EXPECT_EQ(config.cache_size, 3200);
    EXPECT_EQ(disk_next, 1000);
}

TEST_F(MenuTest, ApplyingZeroTurnsTheDiskCacheOff)
{
    mkdir("cache", 0755);
    char path[DISKNAME_SIZE];
    for (int n = 0; n < 10; n++) {
        diskname(path, sizeof path, n);
        writefile(path, "tile");
    }
    disk_next = 10;
    EXPECT_EQ(applysize(0), 0);
    EXPECT_EQ(config.cache_size, 0);
    EXPECT_EQ(disk_size, 0);
    EXPECT_EQ(disk_next, 0);
    for (int n = 0; n < 10; n++) {
        diskname(path, sizeof path, n);
        EXPECT_FALSE(exists(path));
    }
    EXPECT_EQ(applysize(100), 0);
    EXPECT_EQ(disk_size, 100);
    EXPECT_EQ(disk_next, 0);
}

// ---- the preload -------------------------------------------------------------------

TEST_F(MenuPreloadTest, FetchesTheSquareAroundTheCentre)
{
    struct Case {
        float x, y;
        int s;
        int c0, c1, r0, r1;  // columns and rows fetched, inclusive
        int basis;           // view fetched first for each tile, or -1
    } cases[] = {
        {3.0f, 5.0f, 4, 4, 7, 8, 11, -1},
        {3.25f, 5.25f, 4, 4, 8, 8, 12, -1},
        {3.0f, 5.0f, 2, 4, 7, 8, 11, 1},
        {3.25f, 5.25f, 10, 4, 8, 8, 12, 9},
    };
    cache_levels = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + " view " + std::to_string(k.s));
        memory_clear();
        unlink("data/disk.dat");
        diskindex_load();  // an empty disk ring
        srv.clearlog();
        mapview.x = k.x, mapview.y = k.y, mapview.z = 10, mapview.s = k.s;
        int before = flips;
        int tiles = (k.c1 - k.c0 + 1) * (k.r1 - k.r0 + 1);
        EXPECT_EQ(preload(), tiles);
        EXPECT_EQ(flips - before, tiles);  // one frame per tile
        // Each tile is asked for once; the disk ring holds them in the walk's order
        // (the downloads may reach the server in another).
        std::vector<std::string> got = paths();
        int per = k.basis < 0 ? 1 : 2;
        ASSERT_EQ(got.size(), (size_t)(tiles * per));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
        int i = 0;
        for (int r = k.r0; r <= k.r1; r++) {
            for (int c = k.c0; c <= k.c1; c++) {
                for (int v : {k.basis, k.s}) {
                    if (v < 0)
                        continue;
                    EXPECT_TRUE(disk_index[i].x == c && disk_index[i].y == r && disk_index[i].z == 9 && disk_index[i].s == v)
                        << "slot " << i;
                    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string &p) {
                        return istile(p, c, r, 9, v);
                    })) << c << " " << r << " view " << v;
                    i++;
                }
            }
        }
        // Both caches now hold them.
        EXPECT_NE(loadmemory({k.c1, k.r1, 9, k.s}), nullptr);
        EXPECT_EQ(disk_next, tiles * per);
        EXPECT_GE(disklookup({k.c0, k.r0, 9, k.s}), 0);
        EXPECT_FLOAT_EQ(mapview.x, k.x);  // the view itself does not move
        EXPECT_EQ(mapview.z, 10);
    }
}

// A local view's tiles are never preloaded: nothing to download, nothing to keep.
// Local tiles are not fetched: a hybrid over a local base fetches its overlay only; a
// view whose tiles are all local, and a view without a server (a placeholder), fetch
// nothing and say why on a panel until a key.
TEST_F(MenuPreloadTest, SkipsLocalViews)
{
    std::string urls = testurls(srv.base()), out, line;
    std::istringstream in(urls);
    for (int v = 0; std::getline(in, line); v++)
        out += (v == 1 ? "file:t/%d/%s.png" : v == 4 ? "file:t/%s.png" : v == 5 ? "http://127.0.0.1:9/v5/%s.png" : line) + "\n";
    writefile("urls.txt", out);
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 1;
    for (int view : {4, 2, 5}) {
        SCOPED_TRACE(view);
        memory_clear();
        unlink("data/disk.dat");
        diskindex_load();
        srv.clearlog();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = view;
        bool refused = view != 2;
        if (refused)
            pushkey(SDLK_UP);  // takes the panel away
        int before = flips;
        EXPECT_EQ(preload(), refused ? 0 : 16);
        EXPECT_EQ(flips - before, refused ? 1 : 16);
        EXPECT_EQ(drain(), 0);
        std::vector<std::string> got = paths();
        // View 2 over its local base 1: only view 2's own tiles.
        EXPECT_EQ(got.size(), refused ? 0u : 16u);
        for (const std::string &p : got)
            EXPECT_EQ(p.rfind("/alpha/v2/", 0), 0u) << p;
        EXPECT_EQ(loadmemory({4, 8, 9, 4}), nullptr);
        EXPECT_EQ(loadmemory({4, 8, 9, 1}), nullptr);
        EXPECT_EQ(disk_next, refused ? 0 : 16);
    }
}

// A view whose server allows no bulk download (or a hybrid over one, or another view
// of the same server) is refused: a message on the panel until a key, no request,
// nothing stored.
TEST_F(MenuPreloadTest, BulkNoViewsAreRefusedWithAMessage)
{
    // Views 4 and 1 on a server of their own, whose tiles view 7 shows too.
    std::string own = "http://localhost:" + std::to_string(srv.port);
    writefile("urls.txt", urlswith(srv.base(), {{4, own + "/v4/%s.png"}, {1, own + "/v1/%d/%s.png"},
                                                {7, own + "/v7/%s.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    writefile("views.txt", "4 bulk no\n1 bulk no\n");
    viewopts_load("views.txt");
    cache_levels = 1;
    struct Case {
        int view;
        bool refused;
    } cases[] = {{4, true}, {2, true}, {1, true}, {7, true}, {5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        memory_clear();
        srv.clearlog();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = c.view;
        drawmenu();
        int before = flips, stored = disk_next;
        pushkey(SDLK_UP);  // the key that takes the message away; a refused preload eats it
        Uint32 start = SDL_GetTicks();
        int got = preload();
        EXPECT_EQ(got, c.refused ? 0 : 16);
        EXPECT_EQ(paths().size(), c.refused ? 0u : 16u);
        EXPECT_EQ(disk_next, c.refused ? stored : (stored + 16) % config.cache_size);
        EXPECT_EQ(drain(), c.refused ? 0 : 1);
        if (c.refused) {
            EXPECT_EQ(flips - before, 1);
            EXPECT_LT(SDL_GetTicks() - start, 2000u);  // the key ended it, not the wait
            // Three lines of white text on the panel.
            for (int row : {90, 107, 131}) {
                bool white = false;
                for (int py = row; py < row + 12; py++)
                    for (int px = 50; px < 150; px++)
                        white = white || as565(pixel(video_screen, px, py)) == WHITE;
                EXPECT_TRUE(white) << row;
            }
        }
    }
    // A quit request during the message ends it and is left for the menu.
    mapview.s = 4;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(preload(), 0);
    SDL_Event left;
    ASSERT_EQ(SDL_PollEvent(&left), 1);
    EXPECT_EQ(left.type, SDL_QUIT);
    viewopts_load("no views.txt");
}

TEST_F(MenuPreloadTest, BarAndTwoLevels)
{
    // Two levels: 16 tiles of zoom 9, then 64 of zoom 8 over the same ground.
    std::vector<int> bar, start;  // right and left ends of the red bar on each frame
    onflip = [&] {
        int end = -1, first = -1;
        for (int px = 0; px < SCREEN_W; px++)
            if (as565(pixel(video_screen, px, 128)) == RED) {
                end = px;
                first = first < 0 ? px : first;
            }
        bar.push_back(end);
        start.push_back(first);
    };
    flip_hook = callonflip;
    cache_levels = 2;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 4;
    EXPECT_EQ(preload(), 80);
    flip_hook = nullptr;
    ASSERT_EQ(bar.size(), 80u);
    // The bar spans the panel (columns 10..310) less 10 pixels each side: 280 from 20.
    EXPECT_EQ(bar[0], 22);    // 1/80 of 280 is 3.5: 3 columns
    EXPECT_EQ(bar[5], 40);    // 6/80: 21
    EXPECT_EQ(bar[39], 159);  // halfway
    EXPECT_EQ(bar[79], 299);  // whole, inside the panel
    for (int first : start)
        EXPECT_EQ(first, 20);
    ASSERT_EQ(paths().size(), 80u);
    EXPECT_TRUE(disk_index[16].x == 8 && disk_index[16].y == 16 && disk_index[16].z == 8 && disk_index[16].s == 4);
    EXPECT_TRUE(disk_index[79].x == 15 && disk_index[79].y == 23 && disk_index[79].z == 8 && disk_index[79].s == 4);
}

TEST_F(MenuPreloadTest, ActivationKeepsTheMenuOpen)
{
    cache_levels = 1;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 4;
    menu_item = 11;
    int before = flips;
    EXPECT_FALSE(runmenu({SDLK_LALT}));
    EXPECT_EQ(flips - before, 1 + 16 + 1);
    EXPECT_EQ(paths().size(), 16u);
}

// The pixels of a rectangle of a surface, row by row.
std::vector<uint32_t> strip(SDL_Surface *surface, int x0, int y0, int w, int h)
{
    std::vector<uint32_t> out;
    for (int py = y0; py < y0 + h; py++)
        for (int px = x0; px < x0 + w; px++)
            out.push_back(pixel(surface, px, py));
    return out;
}

TEST_F(MenuPreloadTest, ReturnStopsAfterTheTransfersInFlight)
{
    // Every tile takes 40 ms, so downloads are in flight when the stop comes at the
    // fifth tile. Keys pressed before the preload stay for the menu; those during it are
    // dropped.
    writefile("urls.txt", urlswith(srv.base(), {{11, srv.base() + "/delay/40/v11/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    enum { BUTTON_RETURN = -1 };
    struct Row {
        int stop;  // the event that stops it: SDLK_RETURN or BUTTON_RETURN
    } rows[] = {{SDLK_RETURN}, {BUTTON_RETURN}};
    cache_levels = 2;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stop);
        memory_clear();
        unlink("data/disk.dat");
        diskindex_load();
        srv.clearlog();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 11;
        pushkey('a');
        SDL_Surface *before = SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE);
        int shown = 0;
        std::vector<uint32_t> last;
        onflip = [&] {
            if (++shown == 5) {
                pushkey(SDLK_DOWN);
                if (row.stop == BUTTON_RETURN) {
                    pushbutton(SDLK_RETURN);  // joystick button 13
                } else {
                    pushkey(SDLK_RETURN);
                }
                pushkey(SDLK_UP);
            }
            last = strip(video_screen, 50, 137, 260, 17);
        };
        flip_hook = callonflip;
        int got = preload();
        flip_hook = nullptr;
        EXPECT_GE(got, 5);
        EXPECT_LT(got, 80);
        EXPECT_EQ(shown, got);
        // Each tile it reached was downloaded once and cached; nothing else was asked.
        EXPECT_EQ(paths().size(), (size_t)got);
        EXPECT_EQ(disk_next, got);
        EXPECT_NE(loadmemory({disk_index[got - 1].x, disk_index[got - 1].y, disk_index[got - 1].z, 11}), nullptr);
        SDL_Event e;
        ASSERT_TRUE(SDL_PollEvent(&e));
        EXPECT_EQ(e.type, SDL_KEYDOWN);
        EXPECT_EQ(e.key.keysym.sym, 'a');
        EXPECT_EQ(drain(), 0);

        // The last frame shows "n / 80" under the bar.
        SDL_BlitSurface(before, nullptr, video_next, nullptr);
        SDL_FreeSurface(before);
        drawbox(video_next, 160, 120, 300, 70, 200);
        drawtext(video_next, 50, 137, (std::to_string(got) + " / 80").c_str());
        EXPECT_TRUE(strip(video_next, 50, 137, 260, 17) == last);
    }
}

TEST_F(MenuPreloadTest, QuitRequestEndsThePreloadWithTheCachedTilesIndexed)
{
    // The request at the fifth tile ends the program there, without waiting for the
    // walk or the transfers in flight; the tiles cached so far stay in the index.
    writefile("urls.txt", urlswith(srv.base(), {{11, srv.base() + "/delay/40/v11/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 2;
    unlink("data/disk.dat");
    unlink("data/config.dat");
    diskindex_load();
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 11;
    int shown = 0;
    onflip = [&] {
        if (++shown == 5) {
            SDL_Event q{};
            q.type = SDL_QUIT;
            SDL_PushEvent(&q);
        }
    };
    flip_hook = callonflip;
    state_loaded = 1;
    EXPECT_EXIT(preload(), ::testing::ExitedWithCode(0), "");
    state_loaded = 0;
    flip_hook = nullptr;
    EXPECT_EQ(readfile("data/config.dat").size(), 28u);
    diskindex_load();
    EXPECT_GE(disk_next, 4);
    EXPECT_LT(disk_next, 40);
    EXPECT_TRUE(exists("cache/000/000.dat"));
}

TEST_F(MenuPreloadTest, StopOverALocalViewTakesEveryDownloadInFlight)
{
    // A hybrid whose overlay is a local folder: only the web base's keys are downloaded
    // ahead, and a stop still waits for each of them and caches it.
    writefile("urls.txt", urlswith(srv.base(), {{1, srv.base() + "/delay/40/v1/%d/%s.png"},
                                                {2, "file:none/%d/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 2;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 2;
    int shown = 0;
    onflip = [&] {
        if (++shown == 5)
            pushkey(SDLK_RETURN);
    };
    flip_hook = callonflip;
    int got = preload();
    flip_hook = nullptr;
    EXPECT_GE(got, 5);
    EXPECT_LT(got, 80);
    EXPECT_GT(paths().size(), 0u);
    EXPECT_EQ(paths().size(), (size_t)disk_next) << "a download was dropped";
    for (const std::string &p : paths())
        EXPECT_EQ(p.rfind("/delay/40/v1/", 0), 0u) << p;
    EXPECT_EQ(drain(), 0);
}

TEST_F(MenuPreloadTest, KeepAliveServerSeesAtMostTwoConnections)
{
    TileServer keep(SERVE_KEEPALIVE);
    writefile("urls.txt", urlswith(keep.base(), {}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 2;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 4;
    EXPECT_EQ(preload(), 80);
    EXPECT_EQ(keep.requests().size(), 80u);
    EXPECT_LE(keep.connections().size(), 2u);
}

// The frame the preload's panel with lines (y, text) gives over the frame under.
std::vector<uint32_t> panelover(SDL_Surface *under, const std::vector<std::pair<int, std::string>> &lines)
{
    SDL_Surface *s = SDL_ConvertSurface(under, under->format, SDL_SWSURFACE);
    drawbox(s, 160, 120, 300, 70, 200);
    for (const auto &l : lines)
        drawtext(s, 50, l.first, l.second.c_str());
    std::vector<uint32_t> out = snapshot(s);
    SDL_FreeSurface(s);
    return out;
}

// Rows y0..y1 - 1 of a whole frame.
std::vector<uint32_t> rows(const std::vector<uint32_t> &frame, int y0, int y1)
{
    return std::vector<uint32_t>(frame.begin() + y0 * SCREEN_W, frame.begin() + y1 * SCREEN_W);
}

const char *const LOADING = "Loading zoom levels to cache...";

// Every frame a preload shows, with the menu under it.
struct Frames {
    SDL_Surface *under = nullptr;          // the menu as it was before the preload
    std::vector<std::vector<uint32_t>> shown;
    std::function<void(const std::vector<uint32_t> &)> then;  // called on each frame
    Frames()
    {
        drawmenu();
        under = SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE);
        onflip = [this] {
            shown.push_back(snapshot(video_screen));
            if (then)
                then(shown.back());
        };
        flip_hook = callonflip;
    }
    ~Frames()
    {
        flip_hook = nullptr;
        onflip = nullptr;
        SDL_FreeSurface(under);
    }
    // The loading panel's title and its status line (the tiles, or a wait) as drawn.
    std::vector<uint32_t> status(const std::string &text) const
    {
        return rows(panelover(under, {{90, LOADING}, {104, text}}), 88, 120);
    }
    // The count under the bar, "n / N", as drawn.
    std::vector<uint32_t> counter(const std::string &text) const
    {
        return rows(panelover(under, {{137, text}}), 137, 154);
    }
    // A panel of its own: the question or the failures.
    std::vector<uint32_t> panel(const std::vector<std::pair<int, std::string>> &lines) const
    {
        return panelover(under, lines);
    }
    int count(const std::vector<uint32_t> &want, int y0 = 88, int y1 = 120) const
    {
        int n = 0;
        for (const auto &f : shown)
            n += (y1 - y0 == SCREEN_H ? f : rows(f, y0, y1)) == want;
        return n;
    }
};

// The count comes first, under the title, on every frame: each layer of a hybrid counts,
// a local view's tiles do not, and a square off the whole tiles has its extra row and
// column.
TEST_F(MenuPreloadTest, ShowsHowManyTilesItLoads)
{
    writefile("urls.txt", urlswith(srv.base(), {{9, "file:t/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    struct Case {
        float x, y;
        int s, levels;
        int tiles;      // tiles visited
        long count;     // tiles counted: the requests
    } cases[] = {
        {3.0f, 5.0f, 4, 1, 16, 16},
        {3.25f, 5.25f, 4, 2, 25 + 64, 89},  // zoom 8's centre is whole
        {3.0f, 5.0f, 2, 1, 16, 32},     // view 1 under view 2
        {3.0f, 5.0f, 10, 2, 80, 80},    // a local base (view 9) under view 10
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.s) + " at " + std::to_string(k.x));
        memory_clear();
        unlink("data/disk.dat");
        diskindex_load();
        srv.clearlog();
        mapview.x = k.x, mapview.y = k.y, mapview.z = 10, mapview.s = k.s;
        cache_levels = k.levels;
        Frames frames;
        EXPECT_EQ(preload(), k.tiles);
        EXPECT_EQ(frames.shown.size(), (size_t)k.tiles);  // no question, no other panel
        EXPECT_EQ(frames.count(frames.status(std::to_string(k.count) + " tiles to load")), k.tiles);
        EXPECT_EQ(paths().size(), (size_t)k.count);
        // The count under the bar ends on the same number of tiles.
        std::string all = std::to_string(k.count);
        EXPECT_TRUE(rows(frames.shown.back(), 137, 154) == frames.counter(all + " / " + all));
    }
}

// More tiles than the disk cache holds (or any with the disk cache off): the panel says
// so and asks. Return, button 13 or a quit go back with nothing fetched; Left Alt goes
// on. As many as it holds: no question.
TEST_F(MenuPreloadTest, AsksBeforeLoadingMoreThanTheDiskCacheHolds)
{
    enum { BUTTON_RETURN = -1, NONE = 0 };
    const std::vector<std::pair<int, std::string>> over = {
        {90, "80 tiles: more than the disk"}, {107, "cache holds (79 tiles)."}, {131, "B (Alt): go on. Start (Return): back."}};
    const std::vector<std::pair<int, std::string>> off = {
        {90, "80 tiles, but the disk cache"}, {107, "is off: they will not be kept."}, {131, "B (Alt): go on. Start (Return): back."}};
    struct Case {
        int size;       // the disk cache's size, tiles
        int answer;     // the event pushed on the question's frame, or NONE
        bool asked, fetched;
    } cases[] = {
        {79, SDLK_RETURN, true, false},
        {79, BUTTON_RETURN, true, false},
        {79, SDL_QUIT, true, false},
        {79, SDLK_LALT, true, true},
        {0, SDLK_RETURN, true, false},
        {0, SDLK_LALT, true, true},
        {80, NONE, false, true},
    };
    cache_levels = 2;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + " answer " + std::to_string(k.answer));
        config.cache_size = k.size;
        unlink("data/disk.dat");
        diskindex_load();
        memory_clear();
        srv.clearlog();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 4;
        pushkey('a');  // pressed before: the menu's
        Frames frames;
        frames.then = [&](const std::vector<uint32_t> &) {
            if (frames.shown.size() > 1)
                return;
            pushkey(SDLK_DOWN);  // dropped
            if (k.answer == SDL_QUIT) {
                SDL_Event q{};
                q.type = SDL_QUIT;
                SDL_PushEvent(&q);
            } else if (k.answer == BUTTON_RETURN) {
                pushbutton(SDLK_RETURN);
            } else if (k.answer != NONE) {
                pushkey(k.answer);
            }
        };
        int got = preload();
        EXPECT_EQ(got, k.fetched ? 80 : 0);
        EXPECT_EQ(paths().size(), k.fetched ? 80u : 0u);
        EXPECT_EQ(disk_next, k.fetched && k.size ? 80 % k.size : 0);
        ASSERT_FALSE(frames.shown.empty());
        EXPECT_EQ(frames.shown[0] == frames.panel(k.size ? over : off), k.asked);
        EXPECT_EQ(frames.shown.size(), (size_t)(k.asked + got));
        if (k.fetched)  // the loading panel over the menu, not over the question
            EXPECT_EQ(frames.count(frames.status("80 tiles to load")), 80);
        else  // going back leaves next as the menu drew it
            EXPECT_TRUE(snapshot(video_next) == snapshot(frames.under));
        SDL_Event e;
        ASSERT_TRUE(SDL_PollEvent(&e));
        EXPECT_EQ(e.key.keysym.sym, 'a');
        if (k.answer == SDL_QUIT) {
            ASSERT_TRUE(SDL_PollEvent(&e));
            EXPECT_EQ(e.type, SDL_QUIT);
        }
        EXPECT_EQ(drain(), 0);
    }
}

// A server that answers 429 or 503 with Retry-After is waited for, the seconds shown,
// and the preload then goes on from the tile it stopped at: every tile is had, each
// once. A tile still refused after the wait counts as failed.
TEST_F(MenuPreloadTest, WaitsForAPausedServerAndGoesOn)
{
    struct Case {
        const char *busy;  // /busy/STATUS/RETRY/MS: refused for MS from the first request
        int failed;        // tiles refused again after the wait
    } cases[] = {
        {"/busy/429/1/300", 0},
        {"/busy/503/1/300", 0},
        {"/busy/429/1/1500", 1},  // the first tile again after 1 s; the next one after 2 s
    };
    cache_levels = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.busy);
        writefile("urls.txt", urlswith(srv.base(), {{11, srv.base() + k.busy + "/v11/%d/%d/%d.png"}}));
        ASSERT_EQ(readurls("urls.txt"), 0);
        memory_clear();
        unlink("data/disk.dat");
        diskindex_load();
        srv.clearlog();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 11;
        Frames frames;
        frames.then = [&](const std::vector<uint32_t> &) { pushkey(SDLK_UP); };  // ends the failures' panel
        Uint32 start = SDL_GetTicks();
        EXPECT_EQ(preload(), 16);
        Uint32 took = SDL_GetTicks() - start;
        EXPECT_GE(took, k.failed ? 2000u : 1000u);
        EXPECT_EQ(frames.count(frames.status("Server busy: waiting 1 s")), 1 + k.failed);
        EXPECT_EQ(frames.count(frames.status("Server busy: waiting 2 s")), 0);
        EXPECT_EQ(disk_next, 16 - k.failed);
        std::set<std::string> had;  // tiles answered, each once
        int refused = 0;
        for (const Request &r : srv.requests()) {
            if (r.time - srv.requests()[0].time < (k.failed ? 1.5 : 0.3))
                refused++;
            else
                EXPECT_TRUE(had.insert(r.path).second) << r.path;
        }
        EXPECT_EQ(had.size(), (size_t)(16 - k.failed));
        EXPECT_LE(refused, 2 + 2 * k.failed);  // two connections, then the server is left alone
        const std::vector<std::pair<int, std::string>> told = {
            {90, "1 tile could not be loaded."}, {107, "Try the preload again later."}, {131, "Press a key."}};
        EXPECT_EQ(frames.shown.back() == frames.panel(told), k.failed == 1);
        EXPECT_EQ(drain(), 0);
    }
}

// A hybrid whose base view's server is paused: the wait is for that server, and both
// layers of every tile are had in the end, in the walk's order.
TEST_F(MenuPreloadTest, HybridWaitsForItsPausedBase)
{
    TileServer other;
    writefile("urls.txt", urlswith(srv.base(), {{9, srv.base() + "/busy/429/1/300/v9/%d/%d/%d.png"},
                                                {10, other.base() + "/alpha/v10/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 1;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 10;
    Frames frames;
    EXPECT_EQ(preload(), 16);
    EXPECT_EQ(frames.count(frames.status("Server busy: waiting 1 s")), 1);
    EXPECT_EQ(frames.shown.size(), 17u);  // no failures' panel
    ASSERT_EQ(disk_next, 32);
    for (int i = 0; i < 32; i++) {
        int c = 4 + i / 2 % 4, r = 8 + i / 8;
        EXPECT_TRUE(disk_index[i].x == c && disk_index[i].y == r && disk_index[i].z == 9 &&
                    disk_index[i].s == (i % 2 ? 10 : 9)) << "slot " << i;
    }
    EXPECT_LE(paths().size(), 16u + 2u);
}

TEST_F(MenuPreloadTest, ReturnStopsTheWait)
{
    writefile("urls.txt", urlswith(srv.base(), {{11, srv.base() + "/busy/429/2/60000/v11/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    cache_levels = 1;
    mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 11;
    Frames frames;
    const std::vector<uint32_t> waiting = frames.status("Server busy: waiting 2 s");
    frames.then = [&](const std::vector<uint32_t> &f) {
        if (rows(f, 88, 120) == waiting)
            pushkey(SDLK_RETURN);
        else if (rows(f, 88, 120) != frames.status("16 tiles to load"))
            pushkey(SDLK_UP);  // the failures' panel
    };
    Uint32 start = SDL_GetTicks();
    int got = preload();
    EXPECT_LT(SDL_GetTicks() - start, 1500u);
    EXPECT_GE(got, 1);
    EXPECT_LT(got, 16);
    EXPECT_EQ(frames.count(waiting), 1);
    EXPECT_LE(paths().size(), 2u);  // refused, and left alone since
    EXPECT_EQ(disk_next, 0);
    EXPECT_EQ(drain(), 0);
}

// A view whose every tile fails: the panel says how many at the end and stays until a
// key or button (eaten) or a quit request (kept for the menu).
TEST_F(MenuPreloadTest, TellsHowManyTilesFailed)
{
    writefile("urls.txt", urlswith(srv.base(), {{11, srv.base() + "/404/v11/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    enum { BUTTON = -1 };
    cache_levels = 1;
    for (int end : {(int)SDLK_UP, (int)BUTTON, (int)SDL_QUIT}) {
        SCOPED_TRACE(end);
        memory_clear();
        mapview.x = 3.0f, mapview.y = 5.0f, mapview.z = 10, mapview.s = 11;
        Frames frames;
        const std::vector<uint32_t> told = frames.panel(
            {{90, "16 tiles could not be loaded."}, {107, "Try the preload again later."}, {131, "Press a key."}});
        frames.then = [&](const std::vector<uint32_t> &f) {
            if (f != told)
                return;
            if (end == SDL_QUIT) {
                SDL_Event q{};
                q.type = SDL_QUIT;
                SDL_PushEvent(&q);
            } else if (end == BUTTON) {
                pushbutton(3);
            } else {
                pushkey(end);
            }
        };
        Uint32 start = SDL_GetTicks();
        EXPECT_EQ(preload(), 16);
        EXPECT_LT(SDL_GetTicks() - start, 3000u);  // the key ended it, not the wait
        ASSERT_EQ(frames.shown.size(), 17u);
        EXPECT_TRUE(frames.shown.back() == told);
        EXPECT_EQ(disk_next, 0);
        SDL_Event e;
        EXPECT_EQ(SDL_PollEvent(&e), end == SDL_QUIT ? 1 : 0);
        drain();
    }
}

// ---- favorites ---------------------------------------------------------------------

TEST_F(FavoriteTest, SavedFavoriteLoadsBackExactly)
{
    const View place = {3.3f, 7.7f, 5, 17};  // a sky view, saved with the normal set on
    setview(place);
    favorite_index = 6;
    menu_item = 4;
    EXPECT_TRUE(runmenu({SDLK_LALT}));

    EXPECT_EQ(entry.calls, 1);
    EXPECT_EQ(entry.surface, video_next);
    EXPECT_EQ(entry.x, 8);
    EXPECT_EQ(entry.y, 40);
    EXPECT_EQ(entry.maxlen, 46);
    EXPECT_EQ(entry.frame, WHITE);  // the prompt's panel was drawn first
    const Favorite &f = favorite[6];
    EXPECT_EQ(f.x, place.x);
    EXPECT_EQ(f.y, place.y);
    EXPECT_EQ(f.z, 5);
    EXPECT_EQ(f.s, 17);
    EXPECT_EQ(f.used, 1);
    EXPECT_STREQ(f.name, "HOME");
    EXPECT_EQ(line(3), "Load favorite: (7) HOME");

    // Written at once, the table's exact image.
    std::string saved = readfile("data/favorite.dat");
    ASSERT_EQ(saved.size(), 6336u);
    EXPECT_EQ(memcmp(saved.data(), favorite, sizeof favorite), 0);

    setview({1, 1, 16, 4});
    menu_item = 3;
    EXPECT_TRUE(runmenu({SDLK_LALT}));
    expectview(place);
    EXPECT_EQ(config.sky, 0);
}

// A named favorite is replaced only when the user says so, and never by a cancelled
// entry or a blank name; an unnamed or unused entry is named without asking.
TEST_F(FavoriteTest, NamedEntryIsReplacedOnlyWhenConfirmed)
{
    const Favorite paris = {0.51f, 0.35f, 9, 11, 1, "paris"};
    struct Case {
        const char *what;
        Favorite before;
        std::vector<int> keys;  // after Left Alt on "Save favorite"
        const char *typed;
        int confirmed;
        bool replaced;
        int entries;  // calls of the entry
    } cases[] = {
        {"replace, then a name", paris, {SDLK_LALT}, "HOME", 1, true, 1},
        {"keep it (Return)", paris, {SDLK_RETURN}, "HOME", 1, false, 0},
        {"keep it (Escape)", paris, {SDLK_ESCAPE}, "HOME", 1, false, 0},
        {"replace, then the entry cancelled", paris, {SDLK_LALT}, "HOME", 0, false, 1},
        {"replace, then a blank name", paris, {SDLK_LALT}, "   ", 1, false, 1},
        {"replace, then an empty name", paris, {SDLK_LALT}, "", 1, false, 1},
        {"an unused entry is not asked about", {0, 0, 0, 0, 0, "old"}, {}, "HOME", 1, true, 1},
        {"a used entry without a name neither", {0, 0, 0, 0, 1, " "}, {}, "HOME", 1, true, 1},
        {"an empty entry keeps no blank name", {0, 0, 0, 0, 0, ""}, {}, " ", 1, false, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        unlink("data/favorite.dat");
        favorite[3] = k.before;
        favorite_index = 3, menu_item = 4;
        entry = Entry{};
        entry.text = k.typed, entry.confirmed = k.confirmed;
        setview({2.5f, 1.5f, 12, 4});
        std::vector<int> keys = {SDLK_LALT};
        keys.insert(keys.end(), k.keys.begin(), k.keys.end());
        for (int key : keys)
            pushkey(key);
        pushkey(SDLK_RETURN);
        menu();
        EXPECT_EQ(drain(), 1);  // the menu left by the action, not by the Return
        EXPECT_EQ(entry.calls, k.entries);
        if (k.replaced) {
            EXPECT_STREQ(favorite[3].name, "HOME");
            EXPECT_EQ(favorite[3].x, 2.5f);
            EXPECT_EQ(favorite[3].z, 12);
            EXPECT_TRUE(exists("data/favorite.dat"));
        } else {
            EXPECT_EQ(memcmp(&favorite[3], &k.before, sizeof k.before), 0);
            EXPECT_FALSE(exists("data/favorite.dat"));
        }
    }
}

TEST_F(FavoriteTest, LoadingAnUnusableEntryChangesNothing)
{
    // An empty entry, and entries from a damaged file whose view cannot be shown.
    favorite[1] = Favorite{5, 6, 3, 50, 1, "bad view"};
    favorite[2] = Favorite{5, 6, 100, 4, 1, "bad zoom"};
    favorite[3] = Favorite{NAN, 6, 3, 4, 1, "bad x"};
    favorite[4] = Favorite{5, 6, 3, 4, 0, "unused"};
    for (int i = 0; i <= 4; i++) {
        SCOPED_TRACE(i);
        setview({2, 3, 15, 4});
        favorite_index = i;
        menu_item = 3;
        EXPECT_TRUE(runmenu({SDLK_LALT}));
        expectview({2, 3, 15, 4});
    }
    EXPECT_FALSE(exists("data/favorite.dat"));
}

// ---- leaving -----------------------------------------------------------------------

TEST_F(MenuTest, LeavingWritesTheSettings)
{
    menu_item = 6;
    EXPECT_FALSE(runmenu({SDLK_LALT}));  // info on, then Return
    std::string saved = readfile("data/config.dat");
    ASSERT_EQ(saved.size(), 28u);
    EXPECT_EQ(saved[8], 1);

    unlink("data/config.dat");
    menu_item = 15;
    EXPECT_TRUE(runmenu({SDLK_LALT}));  // "Exit menu"
    EXPECT_EQ(readfile("data/config.dat").size(), 28u);
}

TEST_F(MenuTest, QuitWritesTheStateFiles)
{
    struct Case {
        const char *what;
        std::function<void()> push;
    } cases[] = {
        {"Quit Orvista", [] { menu_item = 16; pushkey(SDLK_LALT); }},
        {"quit request", [] {
             SDL_Event e{};
             e.type = SDL_QUIT;
             SDL_PushEvent(&e);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        unlink("data/config.dat");
        unlink("data/favorite.dat");
        unlink("data/disk.dat");
        state_loaded = 1;
        config.info = 1;
        EXPECT_EXIT(
            {
                k.push();
                menu();
            },
            ::testing::ExitedWithCode(0), "");
        state_loaded = 0;
        std::string saved = readfile("data/config.dat");
        ASSERT_EQ(saved.size(), 28u);
        EXPECT_EQ(saved[8], 1);
        EXPECT_EQ(readfile("data/favorite.dat").size(), 6336u);
        EXPECT_EQ(readfile("data/disk.dat").size(), 4u + 12u * 1600u);
    }
}
