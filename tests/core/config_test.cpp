// The settings record in memory and the safe writing of state files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/config.h"
#include "support/support.h"

TEST(Config, DefaultsAndShortFiles)
{
    RunDir dir;
    config_defaults();
    EXPECT_EQ(config.cache_size, 1600);
    EXPECT_EQ(config.effect, 1);
    EXPECT_EQ(config.info, 0);
    EXPECT_EQ(config.keyboard, 1);
    EXPECT_EQ(config.kml, 0);
    EXPECT_EQ(config.sky, 0);
    EXPECT_EQ(config.gps, 1);

    config_load();  // no file: unchanged
    EXPECT_EQ(config.cache_size, 1600);

    int32_t three[3] = {200, 0, 1};
    writefile("data/config.dat", std::string(reinterpret_cast<char *>(three), sizeof three));
    config_load();
    EXPECT_EQ(config.cache_size, 200);
    EXPECT_EQ(config.effect, 0);
    EXPECT_EQ(config.info, 1);
    EXPECT_EQ(config.keyboard, 1);
    EXPECT_EQ(config.gps, 1);
    config_defaults();
}

TEST(Config, SavefileReplacesWholeOrNotAtAll)
{
    RunDir dir;
    ASSERT_EQ(savefile("data/x.dat", "new bytes", 9), 0);
    EXPECT_EQ(readfile("data/x.dat"), "new bytes");
    EXPECT_FALSE(exists("data/x.dat.tmp"));

    // The temporary file cannot be made: the old file stays as it was.
    mkdir("data/x.dat.tmp", 0755);
    EXPECT_EQ(savefile("data/x.dat", "other", 5), -1);
    EXPECT_EQ(readfile("data/x.dat"), "new bytes");

    // No data directory: nothing is written, nothing is created.
    EXPECT_EQ(savefile("missing/x.dat", "x", 1), -1);
    EXPECT_FALSE(exists("missing"));
}
