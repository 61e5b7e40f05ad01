// Tests of the view table side: quadtree strings, template checks, reading urls.txt,
// URL building and downloads against the local tile server.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/viewopts.h"
#include "tiles/views.h"

// Four of the eight signature bytes are enough to tell a picture from a failed download, whose
// first byte is 0. The type is unsigned because 0x89 does not fit a signed char.
static const unsigned char PNG_SIGNATURE[4] = {0x89, 'P', 'N', 'G'};

// A tile at zoom level z has 17 - z digits, one per bit of x and y from the highest down, each x
// bit + 2 * y bit. For (5, 9, 13), x is 0101 and y is 1001, giving 2, 1, 0, 3. The letters q, r,
// t, s stand for 0, 1, 2, 3 after a leading t for the whole world, hence "ttrqs". From level 17 up
// no digits are left.
TEST(Views, QuadtreeStrings)
{
    struct Row {
        int x, y, z;
        const char *qrst, *quadkey;
    } rows[] = {
        // x  y   z   qrst      quadkey
        {1, 0, 16, "tr", "1"},
        {2, 3, 15, "tst", "32"},
        {5, 9, 13, "ttrqs", "2103"},
        {0, 0, 17, "t", ""},
        {7, 7, 40, "t", ""},
        {0, 0, 16, "tq", "0"},
        {3, 0, 15, "trr", "11"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << "," << r.z);
        EXPECT_STREQ(xyz2qrst(r.x, r.y, r.z), r.qrst);
        EXPECT_STREQ(xyz2quadkey(r.x, r.y, r.z), r.quadkey);
    }
    // Each function keeps its own buffer, overwritten by its own next call only.
    const char *q = xyz2qrst(1, 0, 16);
    const char *k = xyz2quadkey(2, 3, 15);
    EXPECT_STREQ(q, "tr");
    EXPECT_STREQ(k, "32");
    // This second call rewrites the buffer q points to, so q reads "tq" without being assigned,
    // while k must stay as it was.
    xyz2qrst(0, 0, 16);
    EXPECT_STREQ(q, "tq");
    EXPECT_STREQ(k, "32");
    // A zoom far below the program's range stays inside the 100-byte buffers.
    EXPECT_LT(strlen(xyz2qrst(1, 1, -1000)), 100u);
    EXPECT_LT(strlen(xyz2quadkey(1, 1, -1000)), 100u);
}

// A template may use fewer arguments than its view passes, but not more, and each conversion must
// match the kind passed at its place. A doubled percent sign takes no argument: "100%%/%s?%%d"
// uses one string and fits view 4, while "%%%s%%%s" uses two and is refused.
TEST(Views, CheckUrlAcceptsOnlyWhatTheViewPasses)
{
    struct Row {
        int view;
        const char *tmpl;
        const char *problem;  // NULL: accepted; else a part of the message
    } rows[] = {
        // view template                         problem
        {0, "http://h/%d/%d/%d/%d.png", nullptr},
        {0, "http://h/%d/x.png", nullptr},  // fewer than passed
        {0, "http://h/plain.png", nullptr},
        {0, "%-+ #05.3d%i%u%X", nullptr},
        {8, "%x/%o/%03d", nullptr},
        {1, "%d/%-10.4s", nullptr},
        {4, "100%%/%s?%%d", nullptr},
        {16, "%5s", nullptr},
        {19, "%1023d", nullptr},
        {8, "%d%d%d%d", "more arguments"},
        {4, "%s%s", "more arguments"},
        {7, "%%%s%%%s", "more arguments"},
        {4, "%d", "integer conversion where the view passes a string"},
        {0, "%s", "string conversion where the view passes an integer"},
        {1, "%d%d", "integer conversion where the view passes a string"},
        {14, "%s", "string conversion"},
        {0, "%*d", "'*'"},
        {0, "%.*d", "'*'"},
        {0, "%ld", "length modifier"},
        {0, "%hhd", "length modifier"},
        {0, "%zd", "length modifier"},
        {4, "%ls", "length modifier"},
        {0, "%n", "conversion other than"},
        {0, "%f", "conversion other than"},
        {0, "%c", "conversion other than"},
        {0, "%p", "conversion other than"},
        {0, "%1$d", "conversion other than"},
        {0, "abc%", "ends inside a conversion"},
        {0, "abc%05", "ends inside a conversion"},
        {0, "%1024d", "over 1023"},
        {0, "%.99999999999999999999d", "over 1023"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "view " << r.view << " " << r.tmpl);
        const char *problem = checkurl(r.view, r.tmpl);
        if (!r.problem)
            EXPECT_EQ(problem, nullptr) << problem;
        else {
            // strstr needs a real string, so a template accepted by mistake has to end the test
            // here.
            ASSERT_NE(problem, nullptr);
            EXPECT_NE(strstr(problem, r.problem), nullptr) << problem;
        }
    }
}

// n words "w0".."w<n-1>", joined by sep.
static std::string words(int n, const char *sep)
{
    std::string out;
    // The separator goes before each word but the first, so words(3, " ") is "w0 w1 w2". Without a
    // trailing separator, the last word of a file can end at the end of the file.
    for (int i = 0; i < n; i++)
        out += (i ? sep : "") + std::string("w") + std::to_string(i);
    return out;
}

// Loading is all or nothing. The short files come after good ones, so the null checks also show
// that templates of an earlier load do not survive a failed one. With 21 words, views 0..12 take
// 13 and views 14..21 take 8, which leaves view 22 without one.
TEST(Views, ReadUrlsTakesTheFirst22Words)
{
    RunDir dir(false);
    struct Row {
        const char *name;
        std::string text;
        int result;
        const char *err;  // standard error
    } rows[] = {
        {"22 lines", words(22, "\n") + "\n", 0, ""},
        {"22 on one line", words(22, " "), 0, ""},
        {"tabs and blank lines", "\n\n\t" + words(22, " \t\n\n "), 0, ""},
        {"25 words", words(25, "\n"), 0, ""},
        {"21 words", words(21, "\n"), -1, "urls.txt: view 22: no word left (the file needs 22)\n"},
        {"empty", "", -1, "urls.txt: view 0: no word left (the file needs 22)\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        writefile("urls.txt", r.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readurls("urls.txt"), r.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
        for (int v = 0; v < VIEWS; v++) {
            if (r.result != 0 || v == NOVIEW) {
                EXPECT_EQ(view_url[v], nullptr) << v;
                continue;
            }
            // Words 0..12 go to views 0..12, words 13..21 to views 14..22.
            std::string want = "w" + std::to_string(v < NOVIEW ? v : v - 1);
            // Comparing a null char pointer with a std::string is undefined, so a missing template
            // must stop the test before the next line.
            ASSERT_NE(view_url[v], nullptr) << v;
            EXPECT_EQ(view_url[v], want);
        }
    }
    unlink("urls.txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readurls("urls.txt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "urls.txt: No such file or directory\n");
}

// The word index and the view in the message differ from word 13 on, since view 13 takes no word:
// word 13 is reported as view 14, word 21 as view 22. The 1023-byte word is the longest accepted,
// and the bad row after it must clear the table that word's file filled.
TEST(Views, ReadUrlsRefusesBadWordsWithOneLine)
{
    RunDir dir(false);
    std::vector<std::string> good;
    for (int i = 0; i < 22; i++)
        good.push_back("http://h/w" + std::to_string(i));
    struct Row {
        int word;  // which word of the file is replaced
        std::string text;
        std::string message;  // "" when the file is accepted
    } rows[] = {
        {4, "http://h/%s%s", "urls.txt: view 4: template asks for more arguments than the view passes\n"},
        {13, "http://h/%s", "urls.txt: view 14: string conversion where the view passes an integer\n"},
        {21, "%d%s", "urls.txt: view 22: string conversion where the view passes an integer\n"},
        {0, std::string(1024, 'a'), "urls.txt: view 0: word longer than 1023 bytes\n"},
        {0, std::string(1023, 'a'), ""},
        {12, "%d%d%d%n", "urls.txt: view 12: conversion other than d, i, u, x, X, o, s or %\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message);
        // A fresh copy for each row keeps one row's bad word out of the next row's file.
        std::vector<std::string> w = good;
        w[(size_t)r.word] = r.text;
        std::string text;
        for (const std::string &s : w)
            text += s + "\n";
        writefile("urls.txt", text);
        testing::internal::CaptureStderr();
        int result = readurls("urls.txt");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(result, r.message.empty() ? 0 : -1);
        if (r.message.empty()) {
            ASSERT_NE(view_url[0], nullptr);
            EXPECT_EQ(view_url[0], r.text);
        } else {
            // The good words of the same file are dropped too, even the 21 read before a bad last
            // word.
            for (int v = 0; v < VIEWS; v++)
                EXPECT_EQ(view_url[v], nullptr) << v;
        }
    }
}

TEST(Views, BuildUrlFormatsEachConversionByItself)
{
    RunDir dir(false);
    std::vector<std::string> w;
    for (int i = 0; i < 22; i++)
        w.push_back("w" + std::to_string(i));
    // Two numbers padded to 1000 digits make 2000 characters, though the template itself is short
    // enough for readurls to accept.
    w[0] = "%01000d%01000d";             // view 0: never fits
    w[1] = "%d/%-8s|";                   // view 1
    w[4] = std::string(1021, 'q') + "%s"; // view 4: fits up to a 2-digit quadkey
    w[11] = "a%%b%05d|%-3x|%+.3d";       // view 11
    // Words from index 13 on belong to the view one higher, so index 15 sets view 16.
    w[15] = "%.3s";                      // view 16
    w[7] = std::string(1023, 'u');       // view 7: exactly the longest URL
    std::string text;
    for (const std::string &s : w)
        text += s + " ";
    writefile("urls.txt", text);
    ASSERT_EQ(readurls("urls.txt"), 0);

    // The count is a global that other tests move, and the server digits expected below depend on
    // where it starts.
    server_count = 0;
    char buf[URL_SIZE];
    struct Row {
        int x, y, z, view;
        const char *url;
    } rows[] = {
        // x    y    z   view  URL
        {10, 255, 16, 11, "a%b00001|a  |+255"},
        {5, 9, 13, 16, "ttr"},
        {5, 9, 13, 1, "2/ttrqs   |"},  // server digit 2: view 0 below took 1
    };
    // View 0's URL does not fit, yet it counts as built for the server digit.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(buildurl(buf, sizeof buf, {1, 1, 16, 0}), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(server_count, 1);
    for (const Row &r : rows) {
        ASSERT_EQ(buildurl(buf, sizeof buf, {r.x, r.y, r.z, r.view}), 0) << r.url;
        EXPECT_STREQ(buf, r.url);
    }
    // View 0's failed URL and view 1's URL made the two counts; views 11 and 16 take no server
    // digit and leave the count alone.
    EXPECT_EQ(server_count, 2);
    // Level 15 gives a 2-digit quadkey, so 1021 + 2 = 1023 characters just fit with the
    // terminator. Level 14 below gives 3 digits and is one too long.
    ASSERT_EQ(buildurl(buf, sizeof buf, {2, 3, 15, 4}), 0);
    EXPECT_EQ(std::string(buf), std::string(1021, 'q') + "32");
    EXPECT_EQ(buildurl(buf, sizeof buf, {1, 0, 14, 4}), -1);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(buildurl(buf, sizeof buf, {0, 0, 16, 7}), 0);
    EXPECT_EQ(strlen(buf), 1023u);
    // A smaller buffer is honoured as well.
    char small[8];
    // The precision cuts "ttrqs" to "ttr", which needs 4 bytes with its terminator: 8 are enough,
    // 3 are not.
    EXPECT_EQ(buildurl(small, sizeof small, {5, 9, 13, 16}), 0);
    EXPECT_EQ(buildurl(small, 3, {5, 9, 13, 16}), -1);
    EXPECT_STREQ(small, "");
    // The view without tiles and the numbers just outside the table at both ends must be refused.
    EXPECT_EQ(buildurl(buf, sizeof buf, {0, 0, 16, NOVIEW}), -1);
    EXPECT_EQ(buildurl(buf, sizeof buf, {0, 0, 16, -1}), -1);
    EXPECT_EQ(buildurl(buf, sizeof buf, {0, 0, 16, VIEWS}), -1);

    // A template put in place without readurls is checked again while it is formatted.
    const char *unsafe[] = {"%s", "%n", "%d%d%d%d%d", "%ld", "%"};
    for (const char *t : unsafe) {
        // The table's strings are heap memory released with free, so the old one is freed and the
        // new one comes from strdup rather than being the literal itself.
        free(view_url[11]);
        view_url[11] = strdup(t);
        EXPECT_EQ(buildurl(buf, sizeof buf, {0, 0, 16, 11}), -1) << t;
        EXPECT_STREQ(buf, "");
    }
}

// Level 13 has 16 rows, so turning row 9 gives 15 - 9 = 6. View 11 counts from the north unless
// told tms; view 14 counts from the south unless told xyz.
TEST(Views, RowOrderFollowsTheSchemeOfViewsTxt)
{
    RunDir dir(false);
    std::string text;
    for (int v = 0; v < VIEWS; v++) {
        // These views pass a single quadkey or qrst string. The others get integers here, except
        // view 1, which takes a server digit and then a string; readurls would refuse the file if
        // a kind did not match.
        bool quadtree = (v >= 4 && v <= 7) || (v >= 16 && v <= 18);
        if (v != NOVIEW)
            text += v == 0 ? "%d/%d/%d/%d " : v == 1 ? "%d/%s " : quadtree ? "%s " : "%d/%d/%d ";
    }
    writefile("urls.txt", text);
    ASSERT_EQ(readurls("urls.txt"), 0);
    // Only the rows of views 0 and 1 take a server digit, so they expect 1 and 2 in that order.
    // Moving them or adding another such row changes those URLs.
    server_count = 0;
    // Tile (5, 9) at zoom level 13 is standard zoom 4, whose rows run 0..15.
    struct Row {
        const char *scheme;  // the views.txt line, "" for none
        int view;
        const char *url;
    } rows[] = {
        {"", 11, "4/5/9"},
        {"11 scheme tms", 11, "4/5/6"},
        {"11 scheme xyz", 11, "4/5/9"},
        {"", 14, "4/5/6"},  // the moon's rows count from the south already
        {"14 scheme tms", 14, "4/5/6"},
        {"14 scheme xyz", 14, "4/5/9"},
        {"0 scheme tms", 0, "1/5/6/13"},
        {"19 scheme tms", 19, "5/6/4"},
        {"1 scheme tms", 1, "2/ttrqs"},  // refused: a qrst string has no row to turn
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.scheme);
        writefile("views.txt", std::string(r.scheme) + "\n");
        // The message for the refused line of view 1 is captured only to keep it out of the test
        // output; its text is not checked here.
        testing::internal::CaptureStderr();
        viewopts_load("views.txt");
        testing::internal::GetCapturedStderr();
        char buf[URL_SIZE];
        ASSERT_EQ(buildurl(buf, sizeof buf, {5, 9, 13, r.view}), 0);
        EXPECT_STREQ(buf, r.url);
    }
    // Loading with the file gone puts the schemes back to their defaults, so the last row's
    // setting does not reach later tests.
    unlink("views.txt");
    viewopts_load("views.txt");
}

using ViewsWeb = WebTest;

// Views 8 to 10 count rows from the equator and pass the level plus one: at level 13, with 16
// rows, row 9 becomes 8 - 1 - 9 = -2 and the zoom 14. Views 11, 12 and 20 to 22 pass 17 - z,
// column, row; view 19 puts the zoom last. Level 17 leaves the quadkey empty, hence "/v7/.png".
TEST_F(ViewsWeb, EachViewGetsItsArguments)
{
    struct Row {
        int x, y, z, view;
        const char *path;
    } rows[] = {
        // x  y   z  view  path the server sees
        {1, 0, 16, 8, "/v8/1/0/17.png"},
        {0, 1, 16, 9, "/v9/0/-1/17.png"},
        {1, 1, 16, 10, "/alpha/v10/1/-1/17.png"},
        {5, 9, 13, 8, "/v8/5/-2/14.png"},
        {1, 0, 16, 11, "/v11/1/1/0.png"},
        {5, 9, 13, 12, "/v12/4/5/9.png"},
        {0, 0, 16, 14, "/v14/1/0/1.png"},
        {0, 1, 16, 15, "/v15/1/0/0.png"},
        {5, 9, 13, 14, "/v14/4/5/6.png"},
        {1, 0, 16, 4, "/v4/1.png"},
        {2, 3, 15, 5, "/v5/32.png"},
        {5, 9, 13, 6, "/v6/2103.png"},
        {0, 0, 17, 7, "/v7/.png"},
        {1, 0, 16, 16, "/v16/tr.png"},
        {2, 3, 15, 17, "/v17/tst.png"},
        {5, 9, 13, 18, "/v18/ttrqs.png"},
        {0, 0, 17, 16, "/v16/t.png"},
        {5, 9, 13, 19, "/v19/5/9/4.png"},
        {5, 9, 13, 20, "/v20/4/5/9.png"},
        {5, 9, 13, 21, "/v21/4/5/9.png"},
        {5, 9, 13, 22, "/v22/4/5/9.png"},
        {3, 2, -4, 11, "/v11/21/3/2.png"},
    };
    std::vector<std::string> want;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        SDL_RWops *stream = loadweb({r.x, r.y, r.z, r.view});
        ASSERT_NE(stream, nullptr);
        // The stream's position after a transfer is the number of bytes received. The bytes lie in
        // one shared buffer, so they are checked before the next loadweb overwrites them.
        EXPECT_GT(SDL_RWtell(stream), 100);
        EXPECT_EQ(memcmp(fetch_response, PNG_SIGNATURE, 4), 0);
        SDL_RWclose(stream);
        want.push_back(r.path);
        // The program's paths agree with the test support's own computation.
        if (r.z <= 16) {
            EXPECT_EQ(tilepath(r.x, r.y, r.z, r.view), r.path);
        }
    }
    // The whole log is compared in order, so an extra, repeated or missing request fails as well
    // as a wrong path.
    EXPECT_EQ(paths(srv), want);
    EXPECT_EQ(server_count, 0);  // none of these views takes a server digit
    for (const Request &r : srv.requests())
        EXPECT_EQ(r.agent, "Orvista 2.2");
}

// The count goes up before it is used and the digit is the count modulo 4, so the five rows of
// views 0 to 3 get 1, 2, 3, 0, 1. The rows of views 4 and 8 stand between them to show that they
// do not use up a digit.
TEST_F(ViewsWeb, ServerDigitsCycleAcrossViews0To3Only)
{
    struct Row {
        int x, y, view;
        const char *path;
    } rows[] = {
        // x  y  view  path (z 16)
        {1, 0, 0, "/v0/1/1/0/16.png"},
        {1, 0, 4, "/v4/1.png"},
        {1, 0, 1, "/v1/2/tr.png"},
        {1, 1, 8, "/v8/1/-1/17.png"},
        {0, 1, 2, "/alpha/v2/3/0/1/16.png"},
        {1, 1, 3, "/v3/0/1/1/16.png"},
        {0, 0, 0, "/v0/1/0/0/16.png"},
    };
    std::vector<std::string> want;
    for (const Row &r : rows) {
        SDL_RWops *stream = loadweb({r.x, r.y, 16, r.view});
        ASSERT_NE(stream, nullptr);
        SDL_RWclose(stream);
        want.push_back(r.path);
    }
    EXPECT_EQ(paths(srv), want);
    // The count itself does not wrap at 4; only the digit made from it does.
    EXPECT_EQ(server_count, 5);
}

TEST_F(ViewsWeb, LongResponseKeepsItsFirstMebibyte)
{
    useurls({{11, srv.base() + "/big/v11/%d/%d/%d.png"}});
    // With a nonzero filler in place, a zero in the last byte can only have come from the
    // transfer.
    memset(fetch_response, 0x55, sizeof fetch_response);
    SDL_RWops *stream = loadweb({1, 0, 16, 11});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(SDL_RWtell(stream), RESPONSE_SIZE);
    EXPECT_EQ(memcmp(fetch_response, PNG_SIGNATURE, 4), 0);  // not marked as failed
    EXPECT_EQ(fetch_response[RESPONSE_SIZE - 1], 0);          // the zero padding arrived
    // The stream covers all of response, for reading back from the start.
    EXPECT_EQ(SDL_RWseek(stream, 0, RW_SEEK_END), RESPONSE_SIZE);
    SDL_RWclose(stream);
    EXPECT_EQ(paths(srv), std::vector<std::string>{"/big/v11/1/1/0.png"});
}

// A transfer that fails outright leaves position 0 and a zero first byte. An answer that is an
// error page or plain text is no failed transfer: its body is kept with its own length and first
// byte.
TEST_F(ViewsWeb, FailedTransfersAnswerWithAZeroByte)
{
    std::string unreachable = "http://127.0.0.1:" + std::to_string(closedport());
    // Without the server's base the path has 993 characters with the 1-digit quadkey of level 16,
    // and 1013 with the 21 digits of level -4. A base of 11 to 29 characters thus lets the
    // template pass, the first URL fit and the second exceed 1023.
    std::string longpath = srv.base() + "/" + std::string(990, 'a') + "/%s";
    ASSERT_LT(longpath.size(), 1024u);
    struct Row {
        const char *name;
        int view;
        std::string tmpl;  // replaces the view's template; "" keeps it
        int z;
        int pos;            // stream position after the transfer
        unsigned char first; // first byte of response
        size_t requests;    // requests the server saw
    } rows[] = {
        {"unreachable", 11, unreachable + "/v11/%d/%d/%d.png", 16, 0, 0, 0},
        {"closed without answer", 11, srv.base() + "/close/v11/%d/%d/%d.png", 16, 0, 0, 1},
        {"not found", 11, srv.base() + "/404/v11/%d/%d/%d.png", 16, 10, 'n', 1},
        {"not an image", 11, srv.base() + "/text/v11/%d/%d/%d.png", 16, 39, '<', 1},
        {"view 13", NOVIEW, "", 16, 0, 0, 0},
        {"URL fits", 4, longpath, 16, -1, 0x89, 1},
        {"URL too long", 4, longpath, -4, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.tmpl.empty())
            useurls({{r.view, r.tmpl}});
        // Clearing the log makes the request count below this row's own. It tells a URL that was
        // not sent (0) from a connection the server closed without an answer (1).
        srv.clearlog();
        // The filler is nonzero, so a first byte of 0 shows that the call marked the failure
        // itself.
        fetch_response[0] = 0x55;
        SDL_RWops *stream = loadweb({1, 0, r.z, r.view});
        // A failed download still returns a stream, which has to be closed like any other.
        ASSERT_NE(stream, nullptr);
        // A position of -1 in the table skips this check, for the row that receives a real
        // picture.
        if (r.pos >= 0) {
            EXPECT_EQ(SDL_RWtell(stream), r.pos);
        }
        EXPECT_EQ(fetch_response[0], r.first);
        SDL_RWclose(stream);
        EXPECT_EQ(srv.requests().size(), r.requests);
    }
    // Without an HTTP handle every download fails at once.
    useurls({});
    srv.clearlog();
    // This comes last because downloads after it fail. The server is still there, so the empty log
    // at the end shows that no request was tried.
    fetch_close();
    fetch_response[0] = 0x55;
    SDL_RWops *stream = loadweb({1, 0, 16, 11});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(SDL_RWtell(stream), 0);
    EXPECT_EQ(fetch_response[0], 0);
    SDL_RWclose(stream);
    EXPECT_TRUE(srv.requests().empty());
}
