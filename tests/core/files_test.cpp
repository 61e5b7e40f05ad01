// Whole-file saves through a power cut: the order of the calls that make a new file, its
// name and its directory durable, for every state file; and what a failed save does, in
// the save, at quit and on the screen. This binary is linked with write, fsync and
// rename wrapped (tests/CMakeLists.txt), so that the calls can be seen and made to fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/config.h"
#include "core/files.h"
#include "core/quit.h"
#include "core/screen.h"
#include "display/transition.h"
#include "support/support.h"
#include "tiles/disk.h"
#include "tiles/fresh.h"
#include "ui/favorite.h"

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t n);
int __real_fsync(int fd);
int __real_rename(const char *from, const char *to);
}

namespace {

std::vector<std::string> *trace;  // the calls seen while a Trace lives, or NULL
const char *failing;               // the call that fails ("write", "fsync", "rename"), or NULL
int failerrno;                     // with failing: the errno it fails with
std::string rundir;                // stripped from the paths in the trace

// The path fd is open on, relative to the run directory when inside it.
std::string fdpath(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return "?";
    std::string p(target, (size_t)n);
    if (p == rundir)
        return ".";
    if (p.compare(0, rundir.size() + 1, rundir + "/") == 0)
        return p.substr(rundir.size() + 1);
    return p;
}

bool isfile(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Sees the calls into files of the run directory while it lives.
struct Trace {
    std::vector<std::string> calls;
    explicit Trace(const std::string &dir)
    {
        char real[4096];
        rundir = realpath(dir.c_str(), real) ? real : dir;
        trace = &calls;
    }
    ~Trace()
    {
        trace = nullptr;
        failing = nullptr;
    }
    // The position of call in the trace, or -1.
    int at(const std::string &call) const
    {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == call)
                return (int)i;
        return -1;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string &c : calls)
            out += c + "\n";
        return out;
    }
};

bool fails(const char *call)
{
    if (!failing || strcmp(failing, call) != 0)
        return false;
    errno = failerrno;
    return true;
}

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t n)
{
    if (trace && isfile(fd) && fails("write"))
        return -1;
    return __real_write(fd, buf, n);
}

extern "C" int __wrap_fsync(int fd)
{
    if (trace) {
        trace->push_back("fsync " + fdpath(fd));
        if (fails("fsync"))
            return -1;
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char *from, const char *to)
{
    if (trace) {
        trace->push_back(std::string("rename ") + from + " " + to);
        if (fails("rename"))
            return -1;
    }
    return __real_rename(from, to);
}

namespace {

// Each state file is made whole under a temporary name, synced, renamed over the old one,
// synced again under its new name, and only then is its directory synced: a power cut at
// any moment leaves the old file or the new one, and a finished save survives.
TEST(DurableSave, EveryStateFileIsSyncedRenamedAndItsFolderSynced)
{
    RunDir dir;
    config_defaults();
    diskindex_load();
    struct Case {
        const char *path;
        int (*save)();
    } cases[] = {
        {"data/config.dat", config_save},
        {"data/favorite.dat", favorite_save},
        // An index whose file was changed from outside is written whole.
        {"data/disk.dat", [] { return diskindex_save(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        writefile(c.path, "old");
        Trace t(dir.path);
        ASSERT_EQ(c.save(), 0);
        std::string tmp = std::string(c.path) + ".tmp";
        int synced = t.at("fsync " + tmp);
        int renamed = t.at("rename " + tmp + " " + c.path);
        int entry = t.at("fsync " + std::string(c.path));  // FAT keeps the size in the entry
        int folder = t.at("fsync data");
        ASSERT_GE(synced, 0) << t.all();
        EXPECT_LT(synced, renamed) << t.all();
        EXPECT_LT(renamed, entry) << t.all();
        EXPECT_LT(entry, folder) << t.all();
        EXPECT_NE(readfile(c.path), "old");
        EXPECT_FALSE(exists(tmp));
    }
}

TEST(DurableSave, ANewFreshnessFileIsMadeDurableWithItsName)
{
    RunDir dir;
    Trace t(dir.path);
    ASSERT_EQ(fresh_load("data/fresh.dat"), 0);
    EXPECT_GE(t.at("fsync data"), 0) << t.all();
    fresh_close();
}

// A save that cannot be finished leaves the old file whole and no temporary file, and
// says which file and why on stderr.
TEST(DurableSave, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    RunDir dir;
    struct Case {
        const char *call;
        int err;
    } cases[] = {
        {"write", ENOSPC},
        {"fsync", EIO},
        {"rename", EIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        writefile("data/config.dat", "old");
        testing::internal::CaptureStderr();
        int rc;
        {
            Trace t(dir.path);
            failing = c.call;
            failerrno = c.err;
            rc = config_save();
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(readfile("data/config.dat"), "old");
        EXPECT_FALSE(exists("data/config.dat.tmp"));
        EXPECT_EQ(err, std::string("data/config.dat: not saved: ") + strerror(c.err) + "\n");
    }
}

// Runs quit() in a child with saves failing as given; its exit status, output, errors.
Child quitwith(const char *call, int err, bool screen)
{
    Child c;
    int out[2], errs[2];
    if (pipe(out) != 0 || pipe(errs) != 0)
        return c;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(errs[1], 2);
        if (screen) {
            video_start();
            // The panel is the one frame quit shows; a key press then ends its wait.
            flip_hook = [] {
                fputs("panel\n", stdout);
                SDL_Event key = {};
                key.type = SDL_KEYDOWN;
                key.key.keysym.sym = SDLK_RETURN;
                SDL_PushEvent(&key);
            };
        }
        config_defaults();
        state_loaded = 1;
        rundir = "/";
        static std::vector<std::string> calls;
        trace = &calls;
        failing = call;
        failerrno = err;
        quit();
    }
    close(out[1]);
    close(errs[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        c.out.append(buf, (size_t)n);
    while ((n = read(errs[0], buf, sizeof buf)) > 0)
        c.err.append(buf, (size_t)n);
    close(out[0]);
    close(errs[0]);
    int status;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        c.status = WEXITSTATUS(status);
    return c;
}

// The user's quit on a full card: every file that could not be written is named on
// stderr, the screen says so, and the exit status is 1; with room, nothing of that.
TEST(DurableSave, QuitOnAFullCardSaysSoAndEndsWithStatusOne)
{
    RunDir dir;
    Child full = quitwith("write", ENOSPC, true);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "panel\nquit!\n");
    for (const char *path : {"data/config.dat", "data/favorite.dat"})
        EXPECT_NE(full.err.find(std::string(path) + ": not saved: No space left on device\n"), std::string::npos)
            << full.err;

    Child room = quitwith(nullptr, 0, true);
    EXPECT_EQ(room.status, 0);
    EXPECT_EQ(room.out, "quit!\n");
    EXPECT_EQ(room.err, "");
    EXPECT_EQ(readfile("data/config.dat").size(), 28u);
}

}  // namespace
