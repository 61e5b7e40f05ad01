// The last view's file: what quit writes comes back at the next start, and a file that
// is not exactly such a record (cut, grown, another version, bit flips, a place the map
// cannot show) leaves the map where it opens without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "app/lastview.h"
#include "core/geometry.h"
#include "core/mapview.h"
#include "support/support.h"

namespace {

std::string bytes(const LastView &r) { return std::string((const char *)&r, sizeof r); }

}  // namespace

TEST(LastView, SavedViewComesBackExactly)
{
    RunDir dir;
    mapview = MapView{5.25f, 6.75f, 12, 11};
    ASSERT_EQ(lastview_save(), 0);
    std::string saved = readfile("data/lastview.dat");
    ASSERT_EQ(saved.size(), 28u);
    EXPECT_EQ(saved.substr(0, 4), "OVLV");
    mapview = MAPVIEW_START;
    EXPECT_EQ(lastview_load(), 1);
    EXPECT_EQ(mapview.x, 5.25f);
    EXPECT_EQ(mapview.y, 6.75f);
    EXPECT_EQ(mapview.z, 12);
    EXPECT_EQ(mapview.s, 11);
}

TEST(LastView, DamagedFilesChangeNothing)
{
    RunDir dir;
    std::string good = bytes(lastview_record(5.25f, 6.75f, 12, 11));
    std::string flipped = good;
    flipped[9] ^= 0x10;
    LastView v2 = lastview_record(5.25f, 6.75f, 12, 11);
    v2.version = 2;
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"cut", good.substr(0, 27)},
        {"grown", good + "x"},
        {"a bit flipped", flipped},
        {"another version", bytes(v2)},
        {"another magic", "XVLV" + good.substr(4)},
        {"view 13", bytes(lastview_record(1, 1, 16, 13))},
        {"view 23", bytes(lastview_record(1, 1, 16, 23))},
        {"zoom past the deepest", bytes(lastview_record(1, 1, ZOOM_DEEPEST - 1, 4))},
        {"zoom past the world", bytes(lastview_record(1, 1, ZOOM_WORLD + 1, 4))},
        {"x not a number", bytes(lastview_record(NAN, 1, 12, 4))},
        {"y past the world", bytes(lastview_record(1, 33, 12, 4))},  // 32 tiles at zoom 12
        {"x below it", bytes(lastview_record(-1, 1, 12, 4))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        writefile("data/lastview.dat", k.file);
        mapview = MAPVIEW_START;
        EXPECT_EQ(lastview_load(), 0);
        EXPECT_EQ(memcmp(&mapview, &MAPVIEW_START, sizeof mapview), 0);
    }
    unlink("data/lastview.dat");
    EXPECT_EQ(lastview_load(), 0);  // the first start
}
