// Shared set-up of the tile tests: a fresh run directory, the local tile server, an
// HTTP handle and urls.txt pointing at the server, with single views overridden.
#pragma once
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "support/support.h"
#include "tiles/cache.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/local.h"
#include "tiles/memory.h"
#include "tiles/views.h"

// The settings at their defaults but for a disk cache of cache_size slots, and an empty
// memory ring around a video screen with a plain na.
inline void freshcaches(int cache_size)
{
    video_start();
    if (!media_na) {
        media_na = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 256, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(media_na, nullptr, SDL_MapRGB(media_na->format, 0x20, 0x40, 0xC0));
    }
    memory_clear();
    config_defaults();
    config.cache_size = cache_size;
    diskindex_load();
    mkdir("cache", 0755);
}

// testurls(base) with the templates of some views replaced (view -> whole template).
inline std::string urlswith(const std::string &base, const std::map<int, std::string> &over)
{
    std::istringstream in(testurls(base));
    std::string line, out;
    for (int v = 0; v < VIEWS; v++) {
        if (v == NOVIEW)
            continue;
        std::getline(in, line);
        auto it = over.find(v);
        out += (it == over.end() ? line : it->second) + "\n";
    }
    return out;
}

inline std::vector<std::string> paths(const TileServer &srv)
{
    std::vector<std::string> out;
    for (const Request &r : srv.requests())
        out.push_back(r.path);
    return out;
}

// A run directory, a server, curl, and urls.txt read from the server's templates.
// True when a and b draw as the same pixels onto a surface of their size in the screen's
// format over every grey of it (each level of its 5- and 6-bit channels); says how many
// differ where they do.
inline bool drawsame(SDL_Surface *a, SDL_Surface *b)
{
    if (!a || !b || a->w != b->w || a->h != b->h)
        return false;
    for (int level = 0; level < 256; level += 4) {
        SDL_Surface *d[2];
        SDL_Surface *src[2] = {a, b};
        for (int k = 0; k < 2; k++) {
            const SDL_PixelFormat *f = video_screen->format;
            d[k] = SDL_CreateRGBSurface(SDL_SWSURFACE, a->w, a->h, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, 0);
            SDL_FillRect(d[k], nullptr, SDL_MapRGB(d[k]->format, (Uint8)level, (Uint8)level, (Uint8)level));
            SDL_BlitSurface(src[k], nullptr, d[k], nullptr);
        }
        int n = 0;
        for (int py = 0; py < a->h; py++)
            for (int px = 0; px < a->w; px++)
                n += pixel(d[0], px, py) != pixel(d[1], px, py);
        SDL_FreeSurface(d[0]);
        SDL_FreeSurface(d[1]);
        if (n) {
            ADD_FAILURE() << n << " pixels differ over grey " << level;
            return false;
        }
    }
    return true;
}

struct WebTest : ::testing::Test {
    RunDir dir;
    TileServer srv;

    void SetUp() override
    {
        curl_global_init(CURL_GLOBAL_ALL);
        ASSERT_EQ(fetch_open(), 0);
        useurls({});
        server_count = 0;
    }
    void TearDown() override
    {
        fetch_close();
    }
    void useurls(const std::map<int, std::string> &over)
    {
        writefile("urls.txt", urlswith(srv.base(), over));
        ASSERT_EQ(readurls("urls.txt"), 0);
    }
};

// The local sources' tests: a run directory with a video screen, na, empty caches, a
// maps/ folder and urls.txt of the tile server but for the views given.
struct LocalTest : WebTest {
    void SetUp() override
    {
        WebTest::SetUp();
        config_defaults();
        freshcaches(config.cache_size);
        mkdir("maps", 0755);
    }
    void TearDown() override
    {
        memory_clear();
        local_close();
        WebTest::TearDown();
    }
    // Reads urls.txt with the views given; returns what went to standard error.
    std::string local(const std::map<int, std::string> &over)
    {
        writefile("urls.txt", urlswith(srv.base(), over));
        testing::internal::CaptureStderr();
        int rc = readurls("urls.txt");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 0) << err;
        return err;
    }
};
