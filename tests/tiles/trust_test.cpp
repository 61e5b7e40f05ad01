// HTTPS tile downloads against the local tile server speaking TLS: the certificate must
// come from a CA of the packaged bundle (data/ca-certificates.crt) or, without one, of the
// system's store, be in force and name 127.0.0.1; otherwise no request reaches the server
// and the tile is a failed transfer. Both the one handle and the frame's handles are tried.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstring>
#include <ostream>
#include <string>

#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/plan.h"
#include "tiles/trust.h"
#include "tiles/views.h"

namespace {

// The certificates, made once for the whole suite.
struct Certs {
    RunDir dir{false};
    Certs() { testcerts(dir.path); }
    std::string file(const std::string &name) const { return dir.path + "/" + name; }
};

const Certs &certs()
{
    static Certs *c = new Certs;  // lives until the process ends
    return *c;
}

struct Case {
    const char *name;
    const char *cert;    // the server's certificate (.pem under the suite's directory)
    const char *bundle;  // CA written as data/ca-certificates.crt, or nullptr for none
    bool fetched;        // the tile arrives
};

const Case CASES[] = {
    {"TestCaInBundle", "server.pem", "ca.pem", true},
    {"BundleOfAnotherCa", "server.pem", "otherca.pem", false},
    {"ServerFromAnotherCa", "stranger.pem", "ca.pem", false},
    {"Expired", "expired.pem", "ca.pem", false},
    {"OtherHostName", "otherhost.pem", "ca.pem", false},
    {"NoBundleUsesTheSystemStore", "server.pem", nullptr, false},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

struct Trust : ::testing::TestWithParam<Case> {
    void TearDown() override
    {
        fetch_close();
    }
};

bool ispng(int count)
{
    static const unsigned char SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return count >= 8 && memcmp(fetch_response, SIG, 8) == 0;
}

TEST_P(Trust, TileOverHttps)
{
    const Case &c = GetParam();
    TileServer srv(certs().file(c.cert), certs().file("server.key"));
    ASSERT_EQ(srv.base().compare(0, 8, "https://"), 0);
    RunDir dir;
    if (c.bundle)
        writefile("data/ca-certificates.crt", readfile(certs().file(c.bundle)));
    curl_global_init(CURL_GLOBAL_ALL);
    ASSERT_EQ(fetch_open(), 0);
    writefile("urls.txt", urlswith(srv.base(), {}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    server_count = 0;
    std::string path = tilepath(1, 0, 16, 11);

    // The one handle.
    prefetch_on = 0;
    SDL_RWops *stream = loadweb({1, 0, 16, 11});
    ASSERT_NE(stream, nullptr);
    int count = (int)SDL_RWtell(stream);
    SDL_RWclose(stream);
    EXPECT_EQ(ispng(count), c.fetched);
    if (!c.fetched) {
        EXPECT_EQ(fetch_response[0], 0);
    }
    EXPECT_EQ(paths(srv), c.fetched ? std::vector<std::string>{path} : std::vector<std::string>{});

    // The frame's handles.
    srv.clearlog();
    memset(fetch_response, 0xff, 16);
    prefetch_on = 1;
    TileKey key{1, 1, 16, 11};
    prefetch(&key, 1);
    FetchReply reply;
    count = fetch_take({1, 1, 16, 11}, srv.base().append(tilepath(1, 1, 16, 11)).c_str(), reply);
    ASSERT_GE(count, 0) << "the frame's download was not started";
    EXPECT_EQ(ispng(count), c.fetched);
    if (!c.fetched) {
        EXPECT_EQ(fetch_response[0], 0);
    }
    EXPECT_EQ(paths(srv), c.fetched ? std::vector<std::string>{tilepath(1, 1, 16, 11)}
                                    : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Certificates, Trust, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
