// Concurrent tile downloads for one frame on libcurl's multi interface. prefetch() alone
// starts transfers and fetch_take() alone hands their bytes over; the rings are only read.
#include "tiles/fetch.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>

#include "core/init.h"
#include "tiles/cache.h"
#include "tiles/local.h"
#include "tiles/views.h"

// Sizes of the host strings and of the list of multiplexing hosts.
enum { HOST_SIZE = 320, MULTIPLEX_HOSTS = 8 };

// ---- module state ------------------------------------------------------------------
// One download started for a frame. The easy handle and the buffer are kept for the
// next frames, so that handles and connections are reused.
struct Transfer {
    CURL *easy;            // its transfer handle, or NULL until first used
    unsigned char *bytes;  // the bytes received so far, or NULL
    size_t size;           // bytes allocated at bytes
    size_t count;          // bytes received and kept, at most RESPONSE_SIZE
    int x, y, z, s;        // the tile key
    char url[URL_SIZE];    // the URL it fetches
    char host[HOST_SIZE];  // "scheme://host:port" of the URL, "" when it does not parse
    int state;             // T_IDLE, T_QUEUED, T_RUNNING or T_DONE
    int failed;            // 1 when the transfer reported an error
    int lost;              // 1 when the bytes could not all be kept: loadweb fetches again
    int inmulti;           // 1 while the easy handle is added to the multi handle
};

int prefetch_on = 1;                  // 1: display() fetches a frame's missing tiles at once
int fetch_misses;                     // tiles left to loadweb's own transfer, count
static CURLM *multi;                  // the multi handle holding transfers and connections
static Transfer transfers[FETCH_MAX]; // downloads of the current frame, then spare handles
static int ntransfers;                // transfers set up for the current frame, count
static char multiplexed[MULTIPLEX_HOSTS][HOST_SIZE];  // hosts seen answering over HTTP/2
static int nmultiplexed;              // entries of multiplexed in use, count

// ---- constants ---------------------------------------------------------------------
static const char *const USER_AGENT = "Orvista 2.2";
static const long TIMEOUT = 10;           // seconds for a whole transfer, as loadweb
static const long HOST_CONNECTIONS = 2;   // most connections to one host (tile usage rules)
static const long TOTAL_CONNECTIONS = 8;  // most connections in all
static const int POLL_MS = 1000;          // longest wait for network activity, milliseconds
static const size_t FIRST_BUFFER = 32768; // first allocation for a tile's bytes, bytes

enum { T_IDLE, T_QUEUED, T_RUNNING, T_DONE };

// Keeps the received bytes, growing the buffer up to RESPONSE_SIZE; bytes past that are
// dropped but reported as taken, as webwrite does with the memory stream.
static size_t fetchwrite(void *data, size_t size, size_t count, void *user)
{
    Transfer *t = (Transfer *)user;
    size_t n = size * count;
    size_t take = n < RESPONSE_SIZE - t->count ? n : RESPONSE_SIZE - t->count;
    if (take == 0 || t->lost)
        return n;
    if (t->count + take > t->size) {
        size_t want = t->size ? t->size : FIRST_BUFFER;
        while (want < t->count + take)
            want *= 2;
        if (want > RESPONSE_SIZE)
            want = RESPONSE_SIZE;
        unsigned char *grown = (unsigned char *)realloc(t->bytes, want);
        if (!grown) {
            t->lost = 1;
            return n;
        }
        t->bytes = grown;
        t->size = want;
    }
    memcpy(t->bytes + t->count, data, take);
    t->count += take;
    return n;
}

static int ismultiplexed(const char *host)
{
    for (int i = 0; i < nmultiplexed; i++)
        if (strcmp(multiplexed[i], host) == 0)
            return 1;
    return 0;
}

// Hands queued transfers, in frame order, to the multi handle while they can start at
// once: at most TOTAL_CONNECTIONS running, and HOST_CONNECTIONS per host unless the host
// multiplexes. A transfer is never left waiting inside curl, where the wait would count
// against its TIMEOUT.
static void admit()
{
    int running = 0;
    for (int i = 0; i < ntransfers; i++)
        running += transfers[i].state == T_RUNNING;
    for (int i = 0; i < ntransfers && running < TOTAL_CONNECTIONS; i++) {
        Transfer &t = transfers[i];
        if (t.state != T_QUEUED)
            continue;
        int samehost = 0;
        for (int j = 0; j < ntransfers; j++)
            samehost += transfers[j].state == T_RUNNING && strcmp(transfers[j].host, t.host) == 0;
        if (samehost >= HOST_CONNECTIONS && !ismultiplexed(t.host))
            continue;
        if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
            // Left to loadweb's own transfer.
            t.state = T_DONE;
            t.lost = 1;
            continue;
        }
        t.state = T_RUNNING;
        t.inmulti = 1;
        running++;
    }
}

// Runs the transfers as far as they go without blocking, then marks the ended ones. With
// wait, first blocks until there is network activity (or POLL_MS passed).
static void drive(int wait)
{
    admit();
    int running = 0;
    for (int i = 0; i < ntransfers; i++)
        running += transfers[i].state == T_RUNNING;
    if (wait && running)
        curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
    CURLMcode code = curl_multi_perform(multi, &running);
    CURLMsg *msg;
    int left;
    while ((msg = curl_multi_info_read(multi, &left))) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        Transfer *t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char **)&t);
        if (t) {
            t->state = T_DONE;
            t->failed = msg->data.result != CURLE_OK;
            long version = 0;
            curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
            int streams = version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
            if (streams && !ismultiplexed(t->host) && nmultiplexed < MULTIPLEX_HOSTS)
                snprintf(multiplexed[nmultiplexed++], HOST_SIZE, "%s", t->host);
        }
    }
    // A multi handle that cannot go on leaves every tile not yet had to loadweb.
    if (code != CURLM_OK)
        for (int i = 0; i < ntransfers; i++)
            if (transfers[i].state == T_RUNNING || transfers[i].state == T_QUEUED) {
                transfers[i].state = T_DONE;
                transfers[i].lost = 1;
            }
    admit();
}

// Takes transfer i out of the multi handle (stopping it if it still runs).
static void release(int i)
{
    Transfer &t = transfers[i];
    if (t.inmulti)
        curl_multi_remove_handle(multi, t.easy);
    t.inmulti = 0;
    t.state = T_IDLE;
}

void fetch_clear()
{
    for (int i = 0; i < ntransfers; i++)
        release(i);
    ntransfers = 0;
}

void fetch_cleanup()
{
    fetch_clear();
    for (Transfer &t : transfers) {
        if (t.easy)
            curl_easy_cleanup(t.easy);
        free(t.bytes);
        t = Transfer{};
    }
    if (multi)
        curl_multi_cleanup(multi);
    multi = nullptr;
}

static int startmulti()
{
    if (multi)
        return 1;
    multi = curl_multi_init();
    if (!multi)
        return 0;
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, HOST_CONNECTIONS);
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, TOTAL_CONNECTIONS);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, (long)CURLPIPE_MULTIPLEX);
    return 1;
}

// Writes "scheme://host:port" of url into buf, or "" when it does not parse.
static void urlhost(const char *url, char *buf, size_t size)
{
    buf[0] = '\0';
    CURLU *u = curl_url();
    if (!u)
        return;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        snprintf(buf, size, "%s://%s:%s", scheme, host, port);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
}

// Queues the download of url for the tile in the next free transfer.
static void start(const TileKey &k, const char *url)
{
    if (ntransfers >= FETCH_MAX)
        return;
    Transfer &t = transfers[ntransfers];
    if (!t.easy && !(t.easy = curl_easy_init()))
        return;
    t.x = k.x, t.y = k.y, t.z = k.z, t.s = k.s;
    snprintf(t.url, sizeof t.url, "%s", url);
    t.count = 0;
    t.failed = 0;
    t.lost = 0;
    t.inmulti = 0;
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url);
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, fetchwrite);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT, TIMEOUT);
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, (char *)&t);
    urlhost(url, t.host, sizeof t.host);
    t.state = T_QUEUED;
    ntransfers++;
}

static int samekey(int ax, int ay, int az, int as, const TileKey &k)
{
    return ax == k.x && ay == k.y && (int8_t)az == (int8_t)k.z && (int8_t)as == (int8_t)k.s;
}

// 1 when disk slot n is among the used slots written from first on in ring order.
static int written(int n, int first, int used)
{
    if (used >= disk_size)
        return used > 0;
    return (n - first + disk_size) % disk_size < used;
}

// 1 when gettile will load the tile from disk, after the downloads of this frame so far
// have written used slots of the disk ring from disk_next on. A slot they wrote holds
// another key by then, so the scan finds the first match among the others.
static int fromdisk(const TileKey &k, int used)
{
    if (disk_size <= 0 || !disk)
        return 0;
    int n = disklookup(k.x, k.y, k.z, k.s);
    if (n >= 0 && written(n, disk_next, used)) {
        n = -1;
        for (int i = 0; i < disk_size && n < 0; i++)
            if (!written(i, disk_next, used) && samekey(disk[i].x, disk[i].y, disk[i].z, disk[i].s, k))
                n = i;
    }
    if (n < 0)
        return 0;
    // A file that is gone or empty does not load, and gettile downloads the tile.
    char path[DISKNAME_SIZE];
    diskname(path, sizeof path, n);
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

void prefetch(const TileKey *keys, int n)
{
    fetch_clear();
    if (!prefetch_on || !curl || !keys || n <= 0 || !startmulti())
        return;
    if (n > FETCH_MAX)
        n = FETCH_MAX;

    // The memory ring as gettile will change it: every tile it does not find there is
    // stored in the next slot, evicting what that slot held, whatever its source.
    TileKey ring[MEMORY_SLOTS];
    int full[MEMORY_SLOTS];
    for (int i = 0; i < MEMORY_SLOTS; i++) {
        ring[i] = TileKey{memory[i].x, memory[i].y, memory[i].z, memory[i].s};
        full[i] = memory[i].surface != nullptr;
    }
    int slot = memory_next;
    int used = 0;  // disk slots the downloads of this frame will have written
    int saved = server_count;
    for (int i = 0; i < n; i++) {
        const TileKey &k = keys[i];
        int found = 0;
        for (int m = 0; m < MEMORY_SLOTS && !found; m++)
            found = full[m] && samekey(ring[m].x, ring[m].y, ring[m].z, ring[m].s, k);
        if (found)
            continue;
        int disktile = fromdisk(k, used);
        ring[slot] = k;
        full[slot] = 1;
        slot = (slot + 1) % MEMORY_SLOTS;
        if (disktile || local_view(k.s))
            continue;
        // A download that decodes takes the next disk slot.
        if (disk_size > 0)
            used++;
        char url[URL_SIZE];
        if (buildurl(url, sizeof url, k.x, k.y, k.z, k.s) == 0)
            start(k, url);
    }
    // loadweb builds each URL again and advances the server digit itself, as it always has.
    server_count = saved;
    if (ntransfers > 0)
        drive(0);
}

// Counts a tile that loadweb downloads itself although the frame's downloads ran.
static int missed()
{
    if (prefetch_on)
        fetch_misses++;
    return -1;
}

int fetch_take(int x, int y, int z, int s, const char *url)
{
    if (!multi)
        return missed();
    for (int i = 0; i < ntransfers; i++) {
        Transfer &t = transfers[i];
        if (t.state == T_IDLE || t.x != x || t.y != y || t.z != z || t.s != s)
            continue;
        if (strcmp(t.url, url) != 0) {
            release(i);
            return missed();
        }
        while (t.state == T_RUNNING || t.state == T_QUEUED)
            drive(1);
        release(i);
        if (t.lost)
            return missed();
        if (t.count > 0)
            memcpy(response, t.bytes, t.count);
        if (t.failed)
            response[0] = 0;
        return (int)t.count;
    }
    return missed();
}
