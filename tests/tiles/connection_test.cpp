// The session's connections: frames, the serial path, the preload and the address and
// route requests share them, at most two per host against servers that keep them open;
// over TLS a new connection resumes the session; an HTTP/2 server gets one connection
// that carries every tile of a frame as its own stream.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/mapview.h"
#include "core/screen.h"
#include "display/view.h"
#include "geo/kml.h"
#include "geo/services.h"
#include "support/netsession.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/arrive.h"
#include "tiles/fetch.h"
#include "tiles/fixture.h"
#include "tiles/memory.h"
#include "tiles/trust.h"
#include "tiles/views.h"
#include "ui/menu.h"
#include "ui/search.h"
#include "ui/textinput.h"

namespace {

int typeparis(SDL_Surface *, int, int, char *buffer, int maxlen)
{
    snprintf(buffer, (size_t)maxlen + 2, "%s", "Paris");
    return 1;
}

int count(const std::vector<std::string> &v, const std::string &what)
{
    int n = 0;
    for (const std::string &e : v)
        n += e == what;
    return n;
}

// A run directory with cache/ and kml/, the tile settings a session needs, and a handle;
// every test starts with no connection open.
// Makes every transfer from now on trust the certificates of file alone, as the
// packaged bundle does.
static void trustonly(const std::string &file)
{
    writefile(TRUST_BUNDLE, readfile(file));
    trust_init();
}

struct ConnectionTest : ::testing::Test {
    RunDir dir;

    void SetUp() override
    {
        arrive_on = 0;  // each frame waits for its downloads: the HTTP path through gettile
        video_start();
        config_defaults();
        config.effect = 0;
        config.info = 0;
        config.kml = 0;
        config.cache_size = 1600;
        mkdir("cache", 0755);
        mkdir("kml", 0755);
        diskindex_load();
        fetch_cleanup();
        ASSERT_EQ(fetch_open(), 0);
        search_askfor = typeparis;
        prefetch_on = 1;
        server_count = 0;
        fetch_connects = 0;
    }
    void TearDown() override
    {
        arrive_on = 1;
        memory_clear();
        fetch_cleanup();
        unlink(TRUST_BUNDLE);
        trust_init();
        prefetch_on = 1;
        search_askfor = textinput;
        kml_free();
        config.cache_size = 0;
        diskindex_load();
        fetch_close();
    }

    // 30 frames of pans, zooms and view changes (five of them one tile at a time), a
    // preload, an address search and a route, with tiles, search and route each on its
    // own server.
    void session(const TileServer &tiles, const TileServer &geo, const TileServer &route)
    {
        writefile("urls.txt", urlswith(tiles.base(), {}));
        ASSERT_EQ(readurls("urls.txt"), 0);
        writefile("services.txt", "geocode_url " + geo.base() + "/say/200%2C8%2C48.8566%2C2.3522\n" +
                                      "geocode_key k\ndirections_url " + route.base() + "/route\n");
        ASSERT_EQ(services_load("services.txt"), 0);
        netsession([](int) {});
        EXPECT_EQ(mapview.z, geozoom[8]);  // the search moved the view
        EXPECT_TRUE(exists("kml/route.kml"));
        EXPECT_GT(tiles.requests().size(), 100u);
        EXPECT_EQ(geo.requests().size(), 1u);
        EXPECT_EQ(route.requests().size(), 1u);
    }
};

TEST_F(ConnectionTest, KeepAliveSessionOpensAtMostTwoConnectionsPerHost)
{
    TileServer tiles(SERVE_KEEPALIVE), geo(SERVE_KEEPALIVE), route(SERVE_KEEPALIVE);
    session(tiles, geo, route);
    EXPECT_LE(tiles.connections().size(), 2u);
    EXPECT_LE(geo.connections().size(), 2u);
    EXPECT_LE(route.connections().size(), 2u);
    EXPECT_EQ(fetch_connects, (long)(tiles.connections().size() + geo.connections().size() +
                                     route.connections().size()));
}

TEST_F(ConnectionTest, TlsSessionOpensAtMostTwoHandshakesPerHost)
{
    TileServer tiles(SERVE_KEEPALIVE | SERVE_TLS), geo(SERVE_KEEPALIVE | SERVE_TLS),
        route(SERVE_KEEPALIVE | SERVE_TLS);
    writefile("ca.pem", readfile(tiles.cafile) + readfile(geo.cafile) + readfile(route.cafile));
    trustonly("ca.pem");
    session(tiles, geo, route);
    for (const TileServer *srv : {&tiles, &geo, &route}) {
        std::vector<std::string> c = srv->connections();
        EXPECT_LE(c.size(), 2u);
        EXPECT_EQ(count(c, "failed"), 0);
    }
}

TEST_F(ConnectionTest, NewTlsConnectionsResumeTheSession)
{
    // A server that closes every connection: each tile needs a new one, and all but
    // the first two (opened together) resume the session of an earlier one, whichever
    // transfer handle made it. (TLS 1.2: a TLS 1.3 client may now and then not resume
    // a ticket, which is up to libcurl and OpenSSL.)
    TileServer tiles(SERVE_TLS | SERVE_TLS12);
    trustonly(tiles.cafile);
    writefile("urls.txt", urlswith(tiles.base(), {}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    mapview.x = 20.5f, mapview.y = 30.5f, mapview.z = 10, mapview.s = 4;
    for (int i = 0; i < 4; i++) {
        mapview.x += 1.0f;
        display(KIND_NONE);
    }
    std::vector<std::string> c = tiles.connections();
    EXPECT_GE(c.size(), 9u + 3 * 3);
    EXPECT_LE(count(c, "full"), 2);
    EXPECT_EQ(count(c, "resumed"), (int)c.size() - count(c, "full"));
    EXPECT_EQ(tiles.requests().size(), c.size());
}

// nghttpd serving a folder over TLS, HTTP/2 only; -v logs every frame with the number of
// its connection ("[id=N]") and every request path.
struct Nghttpd {
    std::string dir, log, cert, key;
    int port = 0, pid = 0;

    explicit Nghttpd(const std::string &htdocs)
    {
        char tmpl[] = "/tmp/orvista-h2-XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        log = dir + "/log", cert = dir + "/cert.pem", key = dir + "/key.pem";
        makecert(cert, key);
        port = closedport();
        std::string docs = "--htdocs=" + htdocs, p = std::to_string(port);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!freopen(log.c_str(), "w", stdout) || dup2(1, 2) < 0)
                _exit(127);
            execlp("nghttpd", "nghttpd", "-v", "-a", "127.0.0.1", docs.c_str(), p.c_str(), key.c_str(),
                   cert.c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500 && readfile(log).find("listen") == std::string::npos; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nghttpd()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        system(("rm -rf '" + dir + "'").c_str());
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    // The connections seen, and the request paths in the order they came.
    std::set<std::string> connections() const
    {
        std::set<std::string> ids;
        std::istringstream in(readfile(log));
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 4, "[id=") == 0)
                ids.insert(line.substr(0, line.find(']')));
        return ids;
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        std::istringstream in(readfile(log));
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(":path: ");
            if (line.compare(0, 4, "[id=") == 0 && at != std::string::npos)
                out.push_back(line.substr(at + 7));
        }
        return out;
    }
};

bool canhttp2()
{
    const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
    return (v->features & CURL_VERSION_HTTP2) && (v->features & CURL_VERSION_SSL) &&
           system("command -v nghttpd >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
}

TEST_F(ConnectionTest, Http2ServerGetsOneConnectionForTheSession)
{
    if (!canhttp2())
        GTEST_SKIP() << "needs libcurl with HTTP/2 and TLS, nghttpd and openssl";
    // The tiles of view 11 around (20, 30) at zoom 10: service zoom 7.
    mkdir("htdocs", 0755);
    mkdir("htdocs/v11", 0755);
    mkdir("htdocs/v11/7", 0755);
    std::string png = readfile(sourcedir() + "/tests/data/tiles/osm_5_5_12.png");
    for (int c = 18; c < 30; c++) {
        mkdir(("htdocs/v11/7/" + std::to_string(c)).c_str(), 0755);
        for (int r = 28; r < 34; r++)
            writefile("htdocs/v11/7/" + std::to_string(c) + "/" + std::to_string(r) + ".png", png);
    }
    Nghttpd h2(dir.path + "/htdocs");
    writefile("ca.pem", readfile(h2.cert));
    trustonly("ca.pem");
    writefile("urls.txt", urlswith(h2.base(), {}));
    ASSERT_EQ(readurls("urls.txt"), 0);
    mapview.x = 20.5f, mapview.y = 30.5f, mapview.z = 10, mapview.s = 11;
    fetch_misses = 0;
    int frames = 0;
    for (; frames < 6; frames++) {
        display(KIND_NONE);
        mapview.x += 1.0f;
    }
    // 9 tiles, then 3 new ones per frame, each asked for once and all taken from the
    // downloads started together.
    std::vector<std::string> p = h2.paths();
    EXPECT_EQ(p.size(), 9u + 3 * (frames - 1));
    EXPECT_EQ(std::set<std::string>(p.begin(), p.end()).size(), p.size());
    EXPECT_EQ(h2.connections().size(), 1u);
    EXPECT_EQ(fetch_misses, 0);
    EXPECT_EQ(fetch_connects, 1);
    for (const MemoryEntry &m : memory_ring) {
        if (!m.surface)
            continue;
        EXPECT_NE(as565(pixel(m.surface, 128, 128)), as565(pixel(media_na, 128, 128)));
    }
}

}  // namespace
