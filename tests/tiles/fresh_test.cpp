// Tests of the freshness file: verdicts of a record against a key, the clock and the
// template, damaged, short and foreign files, and sessions killed while they store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/support.h"
#include "tiles/fixture.h"
#include "tiles/fresh.h"
#include "tiles/views.h"

namespace {

const char *const PATH = "data/fresh.dat";
const int64_t NOW = 1767225600;
const int HEAD = 16, RECORD = 128;  // bytes of the header and of one record

FreshRecord record(int x, int y, int z, int s, int64_t staleat, const char *etag)
{
    FreshRecord r{};
    r.x = x, r.y = y, r.z = (int8_t)z, r.s = (int8_t)s;
    r.staleat = staleat;
    r.lastmodified = NOW - 3600;
    r.print = fresh_viewprint(s);
    snprintf(r.etag, sizeof r.etag, "%s", etag);
    return r;
}

struct FreshTest : ::testing::Test {
    RunDir dir{false};
    void SetUp() override
    {
        mkdir("data", 0755);
        writefile("urls.txt", testurls("http://127.0.0.1:9"));
        ASSERT_EQ(readurls("urls.txt"), 0);
        ASSERT_EQ(fresh_load(PATH), 0);
    }
    void TearDown() override { fresh_close(); }
};

}  // namespace

TEST_F(FreshTest, VerdictsOfAKeptRecord)
{
    ASSERT_EQ(fresh_set(3, record(5, 6, 14, 11, NOW + 100, "W/\"abc\"")), 0);
    ASSERT_EQ(fresh_set(0, record(1, 1, 16, 12, NOW - 1, "")), 0);
    struct Row {
        const char *what;
        int n, x, y, z, s;
        int64_t now;
        FreshVerdict want;
    } rows[] = {
        {"fresh", 3, 5, 6, 14, 11, NOW, FRESH_FRESH},
        {"stale from staleat on", 3, 5, 6, 14, 11, NOW + 100, FRESH_STALE},
        {"another key in the slot", 3, 5, 7, 14, 11, NOW, FRESH_UNKNOWN},
        {"another view", 3, 5, 6, 14, 12, NOW, FRESH_UNKNOWN},
        {"another zoom", 3, 5, 6, 13, 11, NOW, FRESH_UNKNOWN},
        {"record of another slot", 2, 5, 6, 14, 11, NOW, FRESH_UNKNOWN},
        {"past the end of the file", 4000, 5, 6, 14, 11, NOW, FRESH_UNKNOWN},
        {"no validators, stale", 0, 1, 1, 16, 12, NOW, FRESH_STALE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(fresh_judge(r.n, keyof(r), r.now), r.want);
    }
    // Read back whole, after a restart.
    ASSERT_EQ(fresh_load(PATH), 0);
    FreshRecord got;
    ASSERT_EQ(fresh_get(3, got), 1);
    EXPECT_EQ(got.x, 5);
    EXPECT_EQ(got.y, 6);
    EXPECT_EQ(got.staleat, NOW + 100);
    EXPECT_EQ(got.lastmodified, NOW - 3600);
    EXPECT_STREQ(got.etag, "W/\"abc\"");
    EXPECT_EQ((long)readfile(PATH).size(), HEAD + 4 * RECORD);

    // A cleared slot is unknown; clearing an unknown one is no error.
    EXPECT_EQ(fresh_clear(3), 0);
    EXPECT_EQ(fresh_judge(3, {5, 6, 14, 11}, NOW), FRESH_UNKNOWN);
    EXPECT_EQ(fresh_clear(1234), 0);

    // A smaller ring: the records past it go, those inside stay.
    ASSERT_EQ(fresh_set(9, record(9, 9, 12, 11, NOW + 100, "")), 0);
    ASSERT_EQ(fresh_resize(2), 0);
    EXPECT_EQ((long)readfile(PATH).size(), HEAD + 2 * RECORD);
    EXPECT_EQ(fresh_judge(9, {9, 9, 12, 11}, NOW), FRESH_UNKNOWN);
    EXPECT_EQ(fresh_judge(0, {1, 1, 16, 12}, NOW), FRESH_STALE);
    ASSERT_EQ(fresh_resize(50), 0);  // growing writes nothing
    EXPECT_EQ((long)readfile(PATH).size(), HEAD + 2 * RECORD);
}

TEST_F(FreshTest, ATemplateChangeMakesTheOldTilesForeign)
{
    ASSERT_EQ(fresh_set(0, record(2, 3, 15, 11, NOW + 999, "\"x\"")), 0);
    ASSERT_EQ(fresh_set(1, record(2, 3, 15, 12, NOW + 999, "\"y\"")), 0);
    fresh_close();
    // Only view 11's template changes.
    writefile("urls.txt", urlswith("http://127.0.0.1:9", {{11, "http://other/%d/%d/%d.png"}}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    ASSERT_EQ(fresh_load(PATH), 0);
    EXPECT_EQ(fresh_judge(0, {2, 3, 15, 11}, NOW), FRESH_FOREIGN);
    EXPECT_EQ(fresh_judge(1, {2, 3, 15, 12}, NOW), FRESH_FRESH);
    // A tile stored from the new template is the view's own again.
    ASSERT_EQ(fresh_set(0, record(2, 3, 15, 11, NOW + 999, "\"x2\"")), 0);
    EXPECT_EQ(fresh_judge(0, {2, 3, 15, 11}, NOW), FRESH_FRESH);
    EXPECT_NE(fresh_print("a"), fresh_print("b"));
    EXPECT_EQ(fresh_print(nullptr), fresh_print(""));
}

TEST_F(FreshTest, DamagedShortAndForeignFiles)
{
    for (int n = 0; n < 4; n++)
        ASSERT_EQ(fresh_set(n, record(n, n, 10, 11, NOW + 50, "\"t\"")), 0);
    fresh_close();
    const std::string whole = readfile(PATH);
    ASSERT_EQ((int)whole.size(), HEAD + 4 * RECORD);

    struct Row {
        const char *what;
        std::string bytes;
        const char *sound;  // per slot 0..3: 1 when its record must still be read
    } rows[] = {
        {"cut inside record 2", whole.substr(0, HEAD + 2 * RECORD + 60), "1100"},
        {"cut after record 0", whole.substr(0, HEAD + RECORD), "1000"},
        {"header only", whole.substr(0, HEAD), "0000"},
        {"a byte of record 1's ETag flipped", [&] { std::string b = whole; b[HEAD + RECORD + 40] ^= 1; return b; }(), "1011"},
        {"record 3's stale time changed", [&] { std::string b = whole; b[HEAD + 3 * RECORD + 17] ^= 0x40; return b; }(), "1110"},
        {"record 0 copied over record 2", [&] { std::string b = whole; b.replace(HEAD + 2 * RECORD, RECORD, whole.substr(HEAD, RECORD)); return b; }(), "1101"},
        {"zeros", std::string(whole.size(), '\0'), "0000"},
        {"another version", [&] { std::string b = whole; b[4] = 2; return b; }(), "0000"},
        {"empty", "", "0000"},
        {"short header", whole.substr(0, 7), "0000"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        writefile(PATH, r.bytes);
        ASSERT_EQ(fresh_load(PATH), 0);
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(fresh_judge(n, {n, n, 10, 11}, NOW), r.sound[n] == '1' ? FRESH_FRESH : FRESH_UNKNOWN) << n;
        // The file takes new records again, whatever it held.
        ASSERT_EQ(fresh_set(2, record(2, 2, 10, 11, NOW + 50, "\"n\"")), 0);
        EXPECT_EQ(fresh_judge(2, {2, 2, 10, 11}, NOW), FRESH_FRESH);
        fresh_close();
    }
    // Missing: made. A directory in its place: no file kept, every slot unknown.
    unlink(PATH);
    ASSERT_EQ(fresh_load(PATH), 0);
    EXPECT_EQ((int)readfile(PATH).size(), HEAD);
    fresh_close();
    unlink(PATH);
    mkdir(PATH, 0755);
    // Said once a run, however often it is loaded.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fresh_load(PATH), -1);
    EXPECT_EQ(fresh_load(PATH), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "data/fresh.dat: cannot be read (not a regular file): tiles on disk are not shown\n");
    EXPECT_EQ(fresh_writable(), 0);
    EXPECT_EQ(fresh_set(0, record(0, 0, 10, 11, NOW + 50, "")), -1);
    EXPECT_EQ(fresh_judge(0, {0, 0, 10, 11}, NOW), FRESH_UNKNOWN);
}

// A console without a clock starts at the same date every boot: a record stored at a
// later time than now (by this clock, or by the server's Date or Last-Modified) is stale
// whatever its lifetime, so that each boot does not replay the same lifetimes for ever.
TEST_F(FreshTest, AStoredTimeLaterThanNowIsStale)
{
    const int64_t BOOT = 946684800;  // 2000-01-01, where such a clock starts
    struct Row {
        const char *what;
        const char *headers;
        int64_t arrived;  // the local clock when the answer came
        int64_t now;      // when it is judged
        FreshVerdict want;
    } rows[] = {
        {"judged later the same boot", "", BOOT + 600, BOOT + 900, FRESH_FRESH},
        {"judged at its arrival", "", BOOT + 600, BOOT + 600, FRESH_FRESH},
        {"the next boot, earlier", "", BOOT + 600, BOOT + 300, FRESH_STALE},
        {"the server's Date is later than the clock", "Date: Fri, 01 Jan 2027 00:00:00 GMT\r\n", BOOT + 600,
         BOOT + 900, FRESH_STALE},
        {"its Last-Modified is later than the clock", "Last-Modified: Fri, 01 Jan 2027 00:00:00 GMT\r\n",
         BOOT + 600, BOOT + 900, FRESH_STALE},
        {"a right clock, a Date a little behind", "Date: Wed, 31 Dec 2025 23:59:58 GMT\r\n", NOW, NOW + 1,
         FRESH_FRESH},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        HttpMeta m;
        httpmeta_start(m, r.arrived);
        std::string head = std::string("HTTP/1.1 200 OK\r\n") + r.headers;
        httpmeta_parse(m, head.data(), head.size());
        ASSERT_EQ(fresh_set(0, fresh_fromanswer({4, 4, 12, 11}, m, httpmeta_fresh(m))), 0);
        EXPECT_EQ(fresh_judge(0, {4, 4, 12, 11}, r.now), r.want);
    }
    // A record of a file from before it kept the time is judged by its lifetime alone.
    ASSERT_EQ(fresh_set(1, record(1, 1, 12, 11, NOW + 60, "")), 0);
    EXPECT_EQ(fresh_judge(1, {1, 1, 12, 11}, BOOT), FRESH_FRESH);
}

// A session stores tiles into a small ring of slot files as the disk cache does (old
// file out, record, new file under a temporary name, rename) and renews some after a
// 304; it is killed at random instants. After every kill, a record that names the key
// of its slot's file must carry that file's ETag: no record ever vouches for another
// tile's bytes.
TEST_F(FreshTest, KilledStoresLeaveNoRecordVouchingForAnotherTile)
{
    const int RING = 8, KILLS = 60;
    mkdir("slots", 0755);
    auto slotpath = [](int n) { return "slots/" + std::to_string(n); };
    std::mt19937 rng(7);
    int matched = 0;
    unsigned start = 0;
    for (int kill = 0; kill < KILLS; kill++) {
        SCOPED_TRACE(kill);
        fresh_close();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (fresh_load(PATH) != 0)
                _exit(2);
            for (unsigned i = start;; i++) {
                int n = (int)(i % RING);
                std::string etag = "\"e" + std::to_string(i) + "\"";
                if (i % 3 == 2 && exists(slotpath(n))) {
                    // A 304: the same bytes, renewed.
                    unsigned key;
                    char old[64];
                    if (sscanf(readfile(slotpath(n)).c_str(), "%u %63s", &key, old) == 2)
                        fresh_set(n, record((int)key, 1, 9, 11, NOW + i, old));
                    continue;
                }
                unlink(slotpath(n).c_str());
                fresh_set(n, record((int)i, 1, 9, 11, NOW + i, etag.c_str()));
                writefile("slots/tmp", std::to_string(i) + " " + etag);
                rename("slots/tmp", slotpath(n).c_str());
            }
        }
        // Every slot stored once before the first kills, however slow the machine (or
        // an emulator): the kills then come while most records stand in step.
        for (int waited = 0; waited < 10000 && !exists(slotpath(RING - 1)); waited++)
            usleep(1000);
        usleep(200 + rng() % 3000);
        ::kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        start += 1000000;  // keys of the next session are new

        ASSERT_EQ(fresh_load(PATH), 0);
        for (int n = 0; n < RING; n++) {
            if (!exists(slotpath(n)))
                continue;
            unsigned key;
            char etag[64];
            ASSERT_EQ(sscanf(readfile(slotpath(n)).c_str(), "%u %63s", &key, etag), 2);
            FreshRecord r;
            if (fresh_get(n, r) && r.x == (int)key) {
                EXPECT_STREQ(r.etag, etag) << "slot " << n;
                matched++;
            }
        }
    }
    // The kills came while records and files stood in step, too.
    EXPECT_GT(matched, KILLS);
}
