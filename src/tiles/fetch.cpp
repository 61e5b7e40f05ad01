// Every transfer of the program on libcurl's multi interface, the session's one set of
// connections, its handle, the download buffer and the hosts left alone after a 429 or
// 503. fetch_want() and fetch_behind() alone start tile transfers, fetch_take() and
// fetch_behind_done() alone hand their bytes over; the caches are never read.
#include "tiles/fetch.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <climits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>

#include "tiles/trust.h"

// Sizes of the host strings, of the table of hosts whose protocol is known and of the
// table of paused hosts.
enum { HOST_SIZE = 320, KNOWN_HOSTS = 16, PAUSED_HOSTS = 16, URL_MAX = 1024 };
enum { TRANSFERS = FETCH_MAX + FETCH_BEHIND };  // the frames' transfers, then those behind

// ---- module state ------------------------------------------------------------------
// One download started ahead of gettile. Its handle and buffer live from its start until
// it is taken or dropped; an idle transfer holds neither.
struct Transfer {
    CURL *easy;            // its transfer handle, or NULL while idle
    unsigned char *bytes;  // RESPONSE_SIZE bytes mapped for the answer, or NULL
    size_t count;          // bytes received and kept, at most RESPONSE_SIZE
    TileKey key;           // the tile
    long seq;              // place of the key in the plan, from 0
    char url[URL_MAX];     // the URL it fetches
    char host[HOST_SIZE];  // "scheme://host:port" of the URL, "" when it does not parse
    int state;             // T_IDLE, T_QUEUED, T_RUNNING or T_DONE
    int failed;            // 1 when the transfer reported an error
    int lost;              // 1 when the bytes could not all be kept: loadweb fetches again
    int inmulti;           // 1 while the easy handle is added to the multi handle
    int behind;            // 1 for a transfer behind the frames (fetch_behind)
    long status;           // the answer's HTTP status once T_DONE, 0 without one
    curl_slist *headers;   // the request's own header lines, or NULL
    HttpMeta meta;         // the answer's headers as they arrive
};

// What a host's answers showed of its protocol.
struct KnownHost {
    char host[HOST_SIZE];  // "scheme://host:port"
    int multiplexed;       // 1: HTTP/2 or later, streams share one connection; 0: HTTP/1
};

// A host that answered 429 or 503, left alone until its time.
struct PausedHost {
    char host[HOST_SIZE];  // "scheme://host:port"
    long long until;       // monotonic ms from which it is asked again
};

unsigned char fetch_response[RESPONSE_SIZE]; // the download buffer, bytes
int prefetch_on = 1;                  // 1: tiles are fetched ahead of gettile
int fetch_misses;                     // tiles left to loadweb's own transfer, count
static long long frame_end;            // monotonic ms by which the frame's downloads end, 0 none
long fetch_connects;                  // connections the session's transfers opened, count
static CURLM *multi;                  // the multi handle holding transfers and connections
static CURLSH *share;                 // TLS sessions and addresses shared by every handle
static Transfer transfers[TRANSFERS]; // downloads not yet taken, and spares: the frames' first
static KnownHost known[KNOWN_HOSTS];  // hosts whose protocol an answer showed
static int nknown;                    // entries of known in use, count
static PausedHost paused[PAUSED_HOSTS]; // hosts left alone; until 0 marks a free entry
static HttpMeta sessionmeta;          // headers of the single transfer's answer
static CURL *session;                 // the session's handle for single transfers, or NULL
static size_t received;               // bytes of the single transfer kept in fetch_response
static CURL *serial;                  // the single transfer perform() runs, or NULL
static int serialdone;                // 1 once serial has ended
static CURLcode serialresult;         // how serial ended
static int downloaded;                // 1 when transfers ran since the last fetch_clear

// ---- constants ---------------------------------------------------------------------
static const char *const USER_AGENTS[] = {
    "Orvista 2.2",  // AGENT_TILES: tile downloads
    "Mozilla/5.0",  // AGENT_BROWSER: the geocoder and the route, which answer browsers
};
static const long TIMEOUT = 10;           // seconds for a whole transfer
static const long HOST_CONNECTIONS = 2;   // most connections to one host (tile usage rules)
static const long TOTAL_CONNECTIONS = 8;  // most connections in all, open or idle
static const int POLL_MS = 1000;          // longest wait for network activity, milliseconds
static const long REDIRECTS = 5;          // most redirects a transfer follows

enum { T_IDLE, T_QUEUED, T_RUNNING, T_DONE };
enum { H_UNKNOWN = -1, H_SERIAL = 0, H_MULTIPLEXED = 1 };

// Keeps easy to HTTP and HTTPS, redirects too (at most REDIRECTS of them), has it ask for
// every content encoding libcurl decodes, and makes it verify its HTTPS peers against the
// packaged bundle when there is one (and against nothing else), else leaves libcurl's
// own store. Peer and host name checks stay on either way.
static void applypolicy(CURL *easy)
{
    if (!easy)
        return;
    // No URL from urls.txt, services.txt or a redirect reaches a file, a device or another
    // protocol through the transfer library.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, REDIRECTS);
    // "" offers every encoding built in; the bytes handed over are decoded ones.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    const char *bundle = trust_bundle();
    if (!bundle)
        return;
    // The bundle alone: an old store the device may have under /etc/ssl is not mixed in.
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy, CURLOPT_CAPATH, (const char *)nullptr);
}

// Gives the transfer's buffer back to the system at once.
static void unmapbytes(Transfer &t)
{
    if (t.bytes)
        munmap(t.bytes, RESPONSE_SIZE);
    t.bytes = nullptr;
}

// Keeps the received bytes, up to RESPONSE_SIZE; bytes past that are dropped but
// reported as taken, as keepbytes does for a single transfer. The buffer is a mapping of
// its own, so that only the pages written cost memory and none of them is left behind
// in the heap below the tiles decoded meanwhile.
static size_t fetchwrite(void *data, size_t size, size_t count, void *user)
{
    Transfer *t = (Transfer *)user;
    size_t n = size * count;
    size_t take = n < RESPONSE_SIZE - t->count ? n : RESPONSE_SIZE - t->count;
    if (take == 0 || t->lost)
        return n;
    if (!t->bytes) {
        void *m = mmap(nullptr, RESPONSE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            t->lost = 1;
            return n;
        }
        t->bytes = (unsigned char *)m;
    }
    memcpy(t->bytes + t->count, data, take);
    t->count += take;
    return n;
}

// Reads one header line of an answer into the HttpMeta at user.
static size_t headerline(char *data, size_t size, size_t count, void *user)
{
    httpmeta_line(*(HttpMeta *)user, data, size * count);
    return size * count;
}

// H_MULTIPLEXED, H_SERIAL, or H_UNKNOWN for a host no answer has come from yet.
static int hostkind(const char *host)
{
    for (int i = 0; i < nknown; i++)
        if (strcmp(known[i].host, host) == 0)
            return known[i].multiplexed ? H_MULTIPLEXED : H_SERIAL;
    return H_UNKNOWN;
}

static void learnhost(const Transfer &t)
{
    long version = 0;
    if (curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version == 0)
        return;
    if (hostkind(t.host) != H_UNKNOWN || nknown >= KNOWN_HOSTS)
        return;
    KnownHost &k = known[nknown++];
    snprintf(k.host, sizeof k.host, "%s", t.host);
    k.multiplexed = version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
}

// 1 when the host may speak HTTP/2 and its transfers are handed over together, to wait
// for the first connection and share it: a TLS host no answer has come from yet.
static int maymultiplex(const char *host)
{
    int kind = hostkind(host);
    return kind == H_MULTIPLEXED || (kind == H_UNKNOWN && strncmp(host, "https:", 6) == 0);
}

// Monotonic milliseconds.
static long long nowms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds the host is left alone yet, 0 when it is not paused.
static long long pauseleft(const char *host)
{
    long long now = nowms();
    for (const PausedHost &p : paused)
        if (p.until > now && strcmp(p.host, host) == 0)
            return p.until - now;
    return 0;
}

// After an answer with status from host: a 429 or 503 leaves the host alone for what
// the answer asked (httpmeta_retry), extending a pause already running. With every entry
// taken, the one that ends first makes room.
static void noteanswer(const char *host, const HttpMeta &m)
{
    long long seconds = httpmeta_retry(m);
    if (seconds <= 0 || !host[0])
        return;
    long long now = nowms(), until = now + seconds * 1000;
    PausedHost *slot = nullptr;
    for (PausedHost &p : paused)
        if (strcmp(p.host, host) == 0 && p.until > now)
            slot = &p;
    for (PausedHost &p : paused)
        if (!slot && p.until <= now)
            slot = &p;
    if (!slot) {
        slot = &paused[0];
        for (PausedHost &p : paused)
            if (p.until < slot->until)
                slot = &p;
        slot->until = 0;
    }
    if (slot->until < until)
        slot->until = until;
    snprintf(slot->host, sizeof slot->host, "%s", host);
}

// Hands queued transfers, in plan order, to the multi handle while they can start at
// once: at most TOTAL_CONNECTIONS running and HOST_CONNECTIONS per host, but any number
// as streams of a host that multiplexes. A transfer is never left waiting inside curl,
// where the wait would count against its TIMEOUT (only the first answers of a TLS host
// that turns out to speak HTTP/1 may wait there once). A paused host's transfers wait
// queued, unasked; those behind the frames come after every frame's transfer.
static void admit()
{
    int running = 0;
    for (const Transfer &t : transfers)
        running += t.state == T_RUNNING && !maymultiplex(t.host);
    running += serial != nullptr;
    for (;;) {
        // The queued transfer first in the plan that may start.
        Transfer *pick = nullptr;
        for (Transfer &t : transfers) {
            if (t.state != T_QUEUED || (pick && pick->seq < t.seq) || pauseleft(t.host) > 0)
                continue;
            int streams = maymultiplex(t.host);
            if (!streams && running >= TOTAL_CONNECTIONS)
                continue;
            int samehost = 0;
            for (const Transfer &o : transfers)
                samehost += o.state == T_RUNNING && strcmp(o.host, t.host) == 0;
            if (!streams && samehost >= HOST_CONNECTIONS)
                continue;
            pick = &t;
        }
        if (!pick)
            return;
        if (curl_multi_add_handle(multi, pick->easy) != CURLM_OK) {
            // Left to loadweb's own transfer.
            pick->state = T_DONE;
            pick->lost = 1;
            continue;
        }
        pick->state = T_RUNNING;
        pick->inmulti = 1;
        running += !maymultiplex(pick->host);
    }
}

// Milliseconds left of the frame's time for downloads: -1 without a deadline, 0 once past.
static long long frameleft()
{
    if (!frame_end)
        return -1;
    long long left = frame_end - nowms();
    return left > 0 ? left : 0;
}

// How long one wait for network activity may block: POLL_MS, less near the deadline.
static int pollms()
{
    long long left = frameleft();
    return left < 0 || left > POLL_MS ? POLL_MS : (int)left;
}

// Runs the transfers as far as they go without blocking, then marks the ended ones. With
// wait, first blocks until there is network activity (or pollms() passed).
static void drive(int wait)
{
    admit();
    int active = serial != nullptr && !serialdone;
    for (const Transfer &t : transfers)
        active += t.state == T_RUNNING;
    if (wait && active)
        curl_multi_poll(multi, nullptr, 0, pollms(), nullptr);
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    CURLMsg *msg;
    int left;
    while ((msg = curl_multi_info_read(multi, &left))) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        long connects = 0;
        if (curl_easy_getinfo(msg->easy_handle, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
            fetch_connects += connects;
        if (msg->easy_handle == serial) {
            serialdone = 1;
            serialresult = msg->data.result;
            continue;
        }
        Transfer *t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char **)&t);
        if (t) {
            t->state = T_DONE;
            t->failed = msg->data.result != CURLE_OK;
            if (curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status) != CURLE_OK)
                t->status = 0;
            learnhost(*t);
            noteanswer(t->host, t->meta);
        }
    }
    // A multi handle that cannot go on leaves every tile not yet had to loadweb.
    if (code != CURLM_OK) {
        for (Transfer &t : transfers)
            if (t.state == T_RUNNING || t.state == T_QUEUED) {
                t.state = T_DONE;
                t.lost = 1;
            }
        if (serial && !serialdone) {
            serialdone = 1;
            serialresult = CURLE_FAILED_INIT;
        }
    }
    admit();
}

// Takes the transfer out of the multi handle (stopping it if it still runs) and gives
// its bytes back: a small device keeps no buffers for downloads that are not running.
static void release(Transfer &t)
{
    if (t.inmulti)
        curl_multi_remove_handle(multi, t.easy);
    t.inmulti = 0;
    t.state = T_IDLE;
    unmapbytes(t);
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
    // An idle handle holds its own receive buffer; the connections stay with the multi
    // handle, so a new handle for the next download costs little.
    if (t.easy)
        curl_easy_cleanup(t.easy);
    t.easy = nullptr;
}

void fetch_deadline(long ms)
{
    frame_end = nowms() + (ms > 0 ? ms : 0);
}

void fetch_clear()
{
    frame_end = 0;
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind)
            release(t);
    // The handles of a frame's downloads were freed below the tiles decoded after them:
    // give their pages back, or the heap keeps its largest size for good.
#ifdef __GLIBC__
    if (downloaded)
        malloc_trim(0);
#endif
    downloaded = 0;
}

void fetch_cleanup()
{
    fetch_clear();
    for (Transfer &t : transfers) {
        if (t.state != T_IDLE)
            release(t);  // those behind the frames too: no handle, no buffer
        t = Transfer{};
    }
    for (PausedHost &p : paused)
        p = PausedHost{};
    if (multi)
        curl_multi_cleanup(multi);
    multi = nullptr;
    if (share)
        curl_share_cleanup(share);
    share = nullptr;
    nknown = 0;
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
    // Idle connections are kept, up to the limit, however few transfers are added.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, TOTAL_CONNECTIONS);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, (long)CURLPIPE_MULTIPLEX);
    // A new connection to a host seen before resumes its TLS session. Without the share
    // every handle keeps its own sessions, which only costs full handshakes.
    share = curl_share_init();
    if (share) {
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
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

// A free transfer among the frames' (behind 0) or those behind the frames (behind 1).
static Transfer *freetransfer(int behind)
{
    int first = behind ? (int)FETCH_MAX : 0, end = behind ? (int)TRANSFERS : (int)FETCH_MAX;
    for (int i = first; i < end; i++)
        if (transfers[i].state == T_IDLE)
            return &transfers[i];
    return nullptr;
}

// Queues the download of url for the tile, seq-th key of the plan, in a free transfer.
// Returns 0, or -1 when no handle can be had (the transfer stays idle).
static int start(Transfer &t, const TileKey &k, long seq, const char *url)
{
    if (!(t.easy = curl_easy_init()))
        return -1;
    t.key = k;
    t.seq = seq;
    snprintf(t.url, sizeof t.url, "%s", url);
    t.count = 0;
    t.failed = 0;
    t.lost = 0;
    t.inmulti = 0;
    t.status = 0;
    t.headers = nullptr;
    httpmeta_start(t.meta, (int64_t)time(nullptr));
    urlhost(url, t.host, sizeof t.host);
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, USER_AGENTS[AGENT_TILES]);
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url);
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, fetchwrite);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT, TIMEOUT);
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, (char *)&t);
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, headerline);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t.meta);
    curl_easy_setopt(t.easy, CURLOPT_SHARE, share);
    applypolicy(t.easy);
    // Over TLS, wait for the host's first connection to show whether it multiplexes
    // rather than opening another for each transfer handed over together.
    curl_easy_setopt(t.easy, CURLOPT_PIPEWAIT, (long)maymultiplex(t.host));
    t.state = T_QUEUED;
    downloaded = 1;
    return 0;
}

int fetch_room()
{
    return prefetch_on && session && startmulti() && freetransfer(0) != nullptr;
}

void fetch_want(TileKey k, long seq, const char *url)
{
    Transfer *t = freetransfer(0);
    if (t && startmulti()) {
        t->behind = 0;
        start(*t, k, seq, url);
    }
}

long fetch_pausedms(const char *url)
{
    char host[HOST_SIZE];
    urlhost(url ? url : "", host, sizeof host);
    return host[0] ? (long)pauseleft(host) : 0;
}

int fetch_behind(TileKey k, const char *url, const char *etag, int64_t lastmodified)
{
    Transfer *t = freetransfer(1);
    if (!t || !session || !url || !startmulti())
        return -1;
    t->behind = 1;
    if (start(*t, k, LONG_MAX, url) != 0)
        return -1;
    char line[HTTP_ETAG_SIZE + 32], date[HTTP_DATE_SIZE];
    curl_slist *h = nullptr;
    if (etag && etag[0] && snprintf(line, sizeof line, "If-None-Match: %s", etag) < (int)sizeof line)
        h = curl_slist_append(h, line);
    if (lastmodified != HTTP_ABSENT && httpdate_format(lastmodified, date, sizeof date) == 0) {
        snprintf(line, sizeof line, "If-Modified-Since: %s", date);
        curl_slist *more = curl_slist_append(h, line);
        h = more ? more : h;
    }
    t->headers = h;
    if (h)
        curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, h);
    return 0;
}

// The reply of an ended transfer, its bytes copied to the start of fetch_response.
static FetchReply handover(const Transfer &t)
{
    FetchReply reply{};
    reply.count = t.lost ? 0 : (long)t.count;
    reply.failed = t.failed || t.lost;
    reply.status = t.status;
    reply.meta = t.meta;
    if (reply.count > 0)
        memcpy(fetch_response, t.bytes, (size_t)reply.count);
    if (reply.failed)
        fetch_response[0] = 0;
    return reply;
}

int fetch_behind_done(TileKey &k, FetchReply &reply)
{
    for (int i = FETCH_MAX; i < TRANSFERS; i++) {
        Transfer &t = transfers[i];
        if (t.state != T_DONE)
            continue;
        k = t.key;
        reply = handover(t);
        release(t);
        return 1;
    }
    return 0;
}

void fetch_poll()
{
    if (multi)
        drive(0);
}

long fetch_stop()
{
    long last = -1;
    for (Transfer &t : transfers) {
        if (t.behind)
            continue;
        if (t.state == T_QUEUED)
            release(t);
        else if (t.state != T_IDLE && t.seq > last)
            last = t.seq;
    }
    return last + 1;
}

// Runs one transfer already set up on easy to its end on the session's connections
// (tile downloads go on meanwhile) and returns its result, as curl_easy_perform does.
static CURLcode perform(CURL *easy)
{
    applypolicy(easy);
    if (!startmulti() || serial)
        return curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_easy_setopt(easy, CURLOPT_SHARE, (CURLSH *)nullptr);
        return curl_easy_perform(easy);
    }
    serial = easy;
    serialdone = 0;
    serialresult = CURLE_OK;
    while (!serialdone)
        drive(1);
    curl_multi_remove_handle(multi, easy);
    // The handle may outlive the share (the caller owns it).
    curl_easy_setopt(easy, CURLOPT_SHARE, (CURLSH *)nullptr);
    serial = nullptr;
    return serialresult;
}

// Counts a tile that loadweb downloads itself although downloads ran ahead.
static int missed()
{
    if (prefetch_on)
        fetch_misses++;
    return -1;
}

int fetch_take(TileKey k, const char *url, FetchReply &reply)
{
    if (!multi)
        return missed();
    Transfer *hit = nullptr;
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind && samekey(t.key, k) && (!hit || t.seq < hit->seq))
            hit = &t;
    if (!hit)
        return missed();
    // gettile is asked in plan order: what was planned before this key and not taken
    // will not be asked for.
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind && t.seq < hit->seq)
            release(t);
    Transfer &t = *hit;
    if (strcmp(t.url, url) != 0) {
        release(t);
        return missed();
    }
    // A paused host's tile waits for nobody: it is asked for again after the pause.
    while ((t.state == T_RUNNING || (t.state == T_QUEUED && pauseleft(t.host) == 0)) && frameleft() != 0)
        drive(1);
    if (t.state == T_RUNNING || t.state == T_QUEUED) {
        // Past the frame's deadline, or its host paused: not available this time.
        release(t);
        fetch_response[0] = 0;
        reply = FetchReply{0, 1, 0, {}};
        return 0;
    }
    if (t.lost) {
        release(t);
        return missed();
    }
    reply = handover(t);
    release(t);
    return (int)reply.count;
}

// ---- single transfers --------------------------------------------------------------

int fetch_open()
{
    trust_init();
    if (!session)
        session = curl_easy_init();
    return session ? 0 : -1;
}

void fetch_close()
{
    fetch_cleanup();
    if (session)
        curl_easy_cleanup(session);
    session = nullptr;
}

int fetch_online() { return session != nullptr; }

// Keeps the bytes of a single transfer in fetch_response, up to RESPONSE_SIZE; bytes
// past that are dropped but reported as taken.
static size_t keepbytes(char *data, size_t size, size_t count, void *)
{
    size_t n = size * count;
    size_t take = n < RESPONSE_SIZE - received ? n : RESPONSE_SIZE - received;
    memcpy(fetch_response + received, data, take);
    received += take;
    return n;
}

// Sets the options every single transfer sets again on the shared handle and runs it.
static CURLcode single(const char *url, int agent, curl_write_callback write, void *data)
{
    httpmeta_start(sessionmeta, (int64_t)time(nullptr));
    curl_easy_setopt(session, CURLOPT_HEADERFUNCTION, headerline);
    curl_easy_setopt(session, CURLOPT_HEADERDATA, &sessionmeta);
    curl_easy_setopt(session, CURLOPT_USERAGENT, USER_AGENTS[agent == AGENT_BROWSER ? AGENT_BROWSER : AGENT_TILES]);
    curl_easy_setopt(session, CURLOPT_URL, url);
    curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(session, CURLOPT_WRITEDATA, data);
    long ms = TIMEOUT * 1000;
    long long left = frameleft();
    if (left > 0 && left < ms)
        ms = (long)left;
    curl_easy_setopt(session, CURLOPT_TIMEOUT_MS, ms);
    CURLcode result = perform(session);
    char host[HOST_SIZE];
    urlhost(url, host, sizeof host);
    noteanswer(host, sessionmeta);
    return result;
}

FetchReply fetch_get(const char *url, int agent)
{
    received = 0;
    // Within a frame, a download gets what is left of the frame's time, and none past it.
    // Nor is a paused host asked.
    long long left = frameleft();
    if (left == 0 || fetch_pausedms(url) > 0)
        return FetchReply{0, 1, 0, {}};
    int failed = !session || !url || single(url, agent, keepbytes, nullptr) != CURLE_OK;
    long status = 0;
    if (!failed && curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    FetchReply reply{(long)received, failed, status, {}};
    if (!failed)
        reply.meta = sessionmeta;
    return reply;
}

// A download into a file, with its byte count and its cap.
struct FileSink {
    FILE *file;
    long bytes;  // bytes that arrived, also past max
    long max;    // bytes the file may take
};

// Writes what arrives to the sink's file; past its cap it ends the transfer.
static size_t sinkwrite(char *data, size_t size, size_t count, void *user)
{
    FileSink *k = (FileSink *)user;
    size_t n = size * count;
    k->bytes += (long)n;
    if (k->bytes > k->max)
        return 0;
    return fwrite(data, 1, n, k->file);
}

long fetch_tofile(const char *url, int agent, FILE *f, long max)
{
    if (!session || !url || !f || fetch_pausedms(url) > 0)
        return -1;
    FileSink sink = {f, 0, max};
    long status = 0;
    bool ok = single(url, agent, sinkwrite, &sink) == CURLE_OK &&
              curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
              status / 100 == 2;
    if (sink.bytes > max)
        return -2;
    return ok ? sink.bytes : -1;
}

int fetch_escape(const char *text, char *buf, size_t size)
{
    if (size == 0)
        return -1;
    buf[0] = '\0';
    char *q = text ? curl_escape(text, 0) : nullptr;
    if (!q)
        return -1;
    int n = snprintf(buf, size, "%s", q);
    curl_free(q);
    if (n < 0 || (size_t)n >= size) {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}
