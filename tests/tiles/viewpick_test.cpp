// Which views can show tiles: the shipped urls.txt (placeholders in all but three
// views), a file whose start view is a placeholder, and no file at all.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "tiles/viewpick.h"
#include "tiles/views.h"

namespace {

// The shipped urls.txt with view v's template replaced by word.
std::string sample(int v = -1, const std::string &word = "")
{
    std::string in = readfile(sourcedir() + "/urls.txt"), out;
    int slot = 0;
    for (size_t at = 0; at < in.size();) {
        size_t end = in.find('\n', at);
        std::string line = in.substr(at, end - at);
        out += (slot == v ? word : line) + "\n";
        at = end == std::string::npos ? in.size() : end + 1;
        slot += slot == 12 ? 2 : 1;
    }
    return out;
}

}  // namespace

TEST(ViewPick, ShippedFileStepsOverThePlaceholders)
{
    RunDir dir;
    writefile("urls.txt", sample());
    ASSERT_EQ(readurls("urls.txt"), 0);
    for (int v = 0; v < VIEWS; v++)
        EXPECT_EQ(view_usable(v), v == 4 || v == 11 || v == 12) << v;
    struct Case {
        int from, by, sky, to;
    } cases[] = {
        {4, 1, 0, 11}, {11, 1, 0, 12}, {12, 1, 0, 4}, {4, -1, 0, 12}, {11, -1, 0, 4},
        {0, 1, 0, 4},                // from a placeholder too
        {14, 1, 1, 15}, {22, 1, 1, 14},  // no sky view is usable: the plain step
    };
    for (const Case &k : cases)
        EXPECT_EQ(view_next(k.from, k.by, k.sky), k.to) << k.from << " by " << k.by;
    EXPECT_EQ(view_setstart(0, 4), 4);
    EXPECT_EQ(view_setstart(1, 4), 14);
}

TEST(ViewPick, SetStartsWhereAViewCanShowTiles)
{
    RunDir dir;
    writefile("urls.txt", sample(4, "http://127.0.0.1:9/v4/%s.png"));
    ASSERT_EQ(readurls("urls.txt"), 0);
    EXPECT_EQ(view_setstart(0, 4), 11);  // the start view is a placeholder
    writefile("urls.txt", sample(16, "file:mars/%s.png"));
    ASSERT_EQ(readurls("urls.txt"), 0);
    EXPECT_EQ(view_setstart(1, 4), 16);
    EXPECT_EQ(view_next(16, 1, 1), 16);  // the one usable view of the set
}
