// The sessions against Debian's nginx that scripts/bench counts from nginx's access log:
// requests per shown tile under "expires 7d" in a first and a second session, the
// conditional requests and full downloads per shown tile once the tiles have expired, and
// the requests into a rate-limited host while it is paused.
#include <SDL/SDL.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "core/mapview.h"
#include "display/view.h"
#include "support/nginxlog.h"
#include "tiles/disk.h"
#include "tiles/fetch.h"
#include "tiles/memory.h"
#include "tiles/revalidate.h"
#include "tiles/views.h"

static const int VIEW = 11;               // the view at nginx: its template takes zoom, x, y
static const Uint32 SETTLE_MS = 10000;    // longest wait for the revalidations, ms
static const Uint32 QUIET_MS = 300;       // revalidations run on after the last answer, ms

// The frames of a session: every tile nginx.py makes at zooms 1 and 2 (4 and 16), each
// drawn once but those of the last frame, which the frames before it hold already.
struct Frame {
    float x, y;
    int z;
};
static const Frame FRAMES[] = {
    // x     y     z
    {1.0f, 1.0f, 16},  // zoom 1, all four tiles
    {1.0f, 1.0f, 15},  // zoom 2, a quarter each
    {3.0f, 1.0f, 15},
    {1.0f, 3.0f, 15},
    {3.0f, 3.0f, 15},
    {2.0f, 2.0f, 15},  // the middle four again
};

static double now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

static const int NFRAMES = (int)(sizeof FRAMES / sizeof FRAMES[0]);

// Draws frame i of FRAMES, from the first again past the last.
static void showframe(int i)
{
    const Frame &f = FRAMES[i % NFRAMES];
    mapview.x = f.x, mapview.y = f.y, mapview.z = f.z, mapview.s = VIEW;
    display(KIND_NONE);
}

static void showframes()
{
    for (int i = 0; i < NFRAMES; i++)
        showframe(i);
}

// Tiles of the view the memory ring holds (every tile the frames showed: fewer than its
// slots), count.
static int showntiles()
{
    int n = 0;
    for (const MemoryEntry &m : memory_ring)
        n += memory_live(m) && m.s == VIEW;
    return n;
}

// A restart of the program in the same directory: memory and connections gone, the
// disk index read again.
static void restart()
{
    memory_clear();
    fetch_cleanup();
    fetch_close();
    readurls("urls.txt");
    diskindex_load();
    fetch_open();
}

// The run directory (netsetup) and urls.txt with VIEW at BASE/%d/%d/%d.png.
static int nginxsetup(const char *base)
{
    if (netsetup() != 0)
        return -1;
    std::string tmpl = std::string(base) + "/%d/%d/%d.png";
    return writeurls("http://127.0.0.1:9", "", VIEW, tmpl.c_str());
}

// --fresh BASE LOG: a session of FRAMES and the same again after a restart, against
// nginx with "expires 7d"; requests per shown tile of each.
int session_fresh(int argc, char **argv)
{
    if (argc < 4 || nginxsetup(argv[2]) != 0)
        return 2;
    const char *log = argv[3];
    for (const char *name : {"first", "second"}) {
        size_t before = nginx_readlog(log).size();
        showframes();
        int shown = showntiles();
        SDL_Delay(100);  // nginx logs a request once it has answered
        size_t asked = nginx_readlog(log).size() - before;
        printf("http\t%s\t%zu\t%d\n", name, asked, shown);
        restart();
    }
    fetch_cleanup();
    return 0;
}

// --stale BASE LOG SECONDS: the session of FRAMES against nginx whose tiles live SECONDS,
// then, once they have expired, again after a restart with the revalidations behind the
// frames run to their end: the conditional requests and the full answers (200) of that
// second session, per shown tile.
int session_stale(int argc, char **argv)
{
    if (argc < 5 || nginxsetup(argv[2]) != 0)
        return 2;
    const char *log = argv[3];
    showframes();
    SDL_Delay((Uint32)(atof(argv[4]) * 1000.0) + 1100);
    restart();
    size_t before = nginx_readlog(log).size();
    showframes();
    int shown = showntiles();
    size_t during = nginx_readlog(log).size() - before;  // asked while the frames were drawn
    // Until every shown tile has been asked for and nothing more came for a while.
    Uint32 start = SDL_GetTicks(), last = start;
    size_t seen = 0;
    for (;;) {
        Uint32 t = SDL_GetTicks();
        if (t - start > SETTLE_MS || (seen >= (size_t)shown && t - last > QUIET_MS))
            break;
        revalidate_poll();
        SDL_Delay(10);
        size_t n = nginx_readlog(log).size() - before;
        if (n != seen)
            seen = n, last = SDL_GetTicks();
    }
    std::vector<NginxRequest> all = nginx_readlog(log);
    int conditional = 0, full = 0, notmodified = 0;
    for (size_t i = before; i < all.size(); i++) {
        conditional += !all[i].if_none_match.empty() || !all[i].if_modified_since.empty();
        full += all[i].status == 200;
        notmodified += all[i].status == 304;
    }
    printf("http\tstale\t%d\t%d\t%d\t%d\t%zu\n", conditional, full, notmodified, shown, during);
    fetch_cleanup();
    return 0;
}

// --paused BASE LOG: frames against a rate-limited nginx until it answers 429, then
// frames over the same and other tiles while the host is paused; the requests that
// reached it in that time, and in the frame after the pause.
int session_paused(int argc, char **argv)
{
    if (argc < 4 || nginxsetup(argv[2]) != 0)
        return 2;
    const char *log = argv[3];
    char url[URL_SIZE];
    if (buildurl(url, sizeof url, {0, 0, 15, VIEW}) != 0)
        return 1;
    for (int i = 0; i < 20 && fetch_pausedms(url) == 0; i++) {
        memory_clear();  // new downloads every frame
        showframe(i);
    }
    long pause = fetch_pausedms(url);
    if (pause <= 0) {
        fprintf(stderr, "the host was never paused\n");
        return 1;
    }
    double t0 = now(), t1 = t0 + (double)pause / 1000.0 - 0.1;
    int frames = 0;
    while (now() < t1) {
        showframe(frames++);
        SDL_Delay(20);
    }
    SDL_Delay((Uint32)(fetch_pausedms(url) + 200));
    double t2 = now();
    memory_clear();
    mapview.x = 2.0f, mapview.y = 2.0f, mapview.z = 15, mapview.s = VIEW;
    display(KIND_NONE);
    SDL_Delay(100);
    int during = 0, after = 0;
    for (const NginxRequest &r : nginx_readlog(log)) {
        during += r.time > t0 && r.time < t1;
        after += r.time > t2;
    }
    printf("http\tpaused\t%d\t%.2f\t%d\t%d\n", during, t1 - t0, frames, after);
    fetch_cleanup();
    return 0;
}
