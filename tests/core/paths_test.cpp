// Where the files live: paths taken from the file that names them, the choice between
// the program's directory and the user's folder, and resources read from the user's
// folder first, the program's directory behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.h"
#include "support/support.h"
#include "tiles/local.h"

TEST(Paths, BesideTheNamingFile)
{
    struct Case {
        const char *from, *path;
        bool pattern;
        const char *want;
    } cases[] = {
        {"urls.txt", "maps/a.mbtiles", false, "maps/a.mbtiles"},
        {"/opt/orvista/urls.txt", "maps/a.mbtiles", false, "/opt/orvista/maps/a.mbtiles"},
        {"/opt/orvista/urls.txt", "/media/maps/a.mbtiles", false, "/media/maps/a.mbtiles"},
        {"/opt/100%/urls.txt", "osm/%d/%d/%d.png", true, "/opt/100%%/osm/%d/%d/%d.png"},
        {"/opt/100%/urls.txt", "a.mbtiles", false, "/opt/100%/a.mbtiles"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(beside(c.from, c.path, c.pattern), c.want) << c.from << " " << c.path;
}

TEST(Paths, LocalWordsAreRebasedOnTheirUrlsFile)
{
    struct Case {
        const char *word, *urls, *want;
    } cases[] = {
        {"mbtiles:maps/a.mbtiles", "/ro/urls.txt", "mbtiles:/ro/maps/a.mbtiles"},
        {"file:osm/%d/%d/%d.png", "/ro/urls.txt", "file:/ro/osm/%d/%d/%d.png"},
        {"file:osm/%d/%d/%d.png", "/ro%x/urls.txt", "file:/ro%%x/osm/%d/%d/%d.png"},
        {"mbtiles:/abs/a.mbtiles", "/ro/urls.txt", "mbtiles:/abs/a.mbtiles"},
        {"file:///srv/%d/%d/%d.png", "/ro/urls.txt", "file:///srv/%d/%d/%d.png"},
        {"https://tile.example/%d/%d/%d.png", "/ro/urls.txt", "https://tile.example/%d/%d/%d.png"},
        {"mbtiles:maps/a.mbtiles", "urls.txt", "mbtiles:maps/a.mbtiles"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(local_rebase(c.word, c.urls), c.want) << c.word << " in " << c.urls;
}

TEST(Paths, ReadOnlyProgramDirectoryMovesToTheUserFolder)
{
    RunDir prog;
    RunDir home(false);
    ASSERT_EQ(chdir(prog.path.c_str()), 0);
    writefile("urls.txt", "x");

    // Writable: nothing moves, every resource is read where it is.
    EXPECT_EQ(paths_setup(prog.path, true, home.path.c_str()), 0);
    EXPECT_EQ(resource("urls.txt"), "urls.txt");
    EXPECT_FALSE(exists(home.path + "/.orvista"));

    // Read-only: the user's folder is made and becomes the working directory; resources
    // it lacks come from the program's directory, those it holds from itself.
    EXPECT_EQ(paths_setup(prog.path, false, home.path.c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), home.path + "/.orvista");
    EXPECT_TRUE(exists(home.path + "/.orvista/data"));
    EXPECT_EQ(resource("urls.txt"), prog.path + "/urls.txt");
    EXPECT_EQ(resource("data/font.ttf"), prog.path + "/data/font.ttf");
    writefile("urls.txt", "mine");
    EXPECT_EQ(resource("urls.txt"), "urls.txt");
    EXPECT_EQ(resource("/etc/hostname"), "/etc/hostname");
    // The user's urls.txt names the world overview by the program's path: the user's
    // folder lacks it.
    EXPECT_EQ(local_rebase("mbtiles:data/world.mbtiles", "urls.txt"),
              "mbtiles:" + prog.path + "/data/world.mbtiles");

    // Made once: a second start finds the folder there.
    EXPECT_EQ(paths_setup(prog.path, false, home.path.c_str()), 0);

    // No place for the state: the run stays in the program's directory.
    // A home whose .orvista/data is a file is found wanting before the run moves there.
    writefile(home.path + "/plainfile", "");
    RunDir badhome(false);
    ASSERT_EQ(mkdir((badhome.path + "/.orvista").c_str(), 0755), 0);
    writefile(badhome.path + "/.orvista/data", "");
    const char *nohome[] = {nullptr, "", "/nonexistent/dir", nullptr, badhome.path.c_str()};
    std::string filehome = home.path + "/plainfile";
    nohome[3] = filehome.c_str();
    for (const char *h : nohome) {
        SCOPED_TRACE(h ? h : "(unset)");
        ASSERT_EQ(chdir(prog.path.c_str()), 0);
        EXPECT_EQ(paths_setup(prog.path, false, h), -1);
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), prog.path);
        EXPECT_EQ(resource("urls.txt"), "urls.txt");
        EXPECT_FALSE(paths_saving());
    }
    paths_setup(prog.path, true, nullptr);
    EXPECT_TRUE(paths_saving());
}
