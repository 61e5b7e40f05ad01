// The transfers of the program's tiles on libcurl's multi interface: those a frame's plan
// (or the preload's) starts ahead of gettile, and those behind the frames; and the one
// single transfer that runs beside them on the session's connections. fetch_want() and
// fetch_behind() alone start tile transfers, fetch_take() and fetch_behind_done() alone
// hand their bytes over; the caches are never read. The handles, connections and hosts
// are session.cpp's, the download buffer response.cpp's.
#include "tiles/fetch.h"

#include <sys/mman.h>
#include <time.h>

#include <climits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

#include "tiles/session.h"

enum { URL_MAX = 1024 };  // bytes of a transfer's URL
// The frames' transfers, then those after their frames, then those behind the frames.
enum { LATER_FIRST = FETCH_MAX, BEHIND_FIRST = FETCH_MAX + FETCH_LATER };
enum { TRANSFERS = FETCH_MAX + FETCH_LATER + FETCH_BEHIND };
static const long LATER_SEQ = LONG_MAX / 2;  // plan place of the first transfer after its frame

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
    int cut;               // 1 when the body passed RESPONSE_SIZE and was stopped there
    int inmulti;           // 1 while the easy handle is added to the multi handle
    int behind;            // 1 for a transfer behind the frames (fetch_behind)
    int later;             // 1 for a transfer after its frame (fetch_later)
    long status;           // the answer's HTTP status once T_DONE, 0 without one
    curl_slist *headers;   // the request's own header lines, or NULL
    HttpMeta meta;         // the answer's headers as they arrive
};

int prefetch_on = 1;                  // 1: tiles are fetched ahead of gettile
int fetch_misses;                     // tiles left to loadweb's own transfer, count
static long long frame_end;            // monotonic ms by which the frame's downloads end, 0 none
long fetch_connects;                  // connections the session's transfers opened, count
static Transfer transfers[TRANSFERS]; // downloads not yet taken, and spares: the frames' first
static CURL *serial;                  // the single transfer fetch_perform() runs, or NULL
static int serialdone;                // 1 once serial has ended
static CURLcode serialresult;         // how serial ended
static int downloaded;                // 1 when transfers ran since the last fetch_clear

// ---- constants ---------------------------------------------------------------------
static const int POLL_MS = 1000;          // longest wait for network activity, milliseconds

enum { T_IDLE, T_QUEUED, T_RUNNING, T_DONE };

// Gives the transfer's buffer back to the system at once.
static void unmapbytes(Transfer &t)
{
    if (t.bytes)
        munmap(t.bytes, RESPONSE_SIZE);
    t.bytes = nullptr;
}

// Keeps the received bytes, up to RESPONSE_SIZE; the first byte past that stops the
// transfer (a body that inflates without end costs no more), as keepbytes does for a
// single transfer. The buffer is a mapping of its own, so that only the pages written
// cost memory and none of them is left behind in the heap below the tiles decoded
// meanwhile.
static size_t fetchwrite(void *data, size_t size, size_t count, void *user)
{
    Transfer *t = (Transfer *)user;
    size_t n = size * count;
    size_t take = n < RESPONSE_SIZE - t->count ? n : RESPONSE_SIZE - t->count;
    if (t->lost)
        return n;
    if (take == 0) {
        t->cut = 1;
        return 0;
    }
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
    if (take < n) {
        t->cut = 1;
        return 0;
    }
    return n;
}

// Whether a transfer that ended with result failed: a body stopped at RESPONSE_SIZE is
// no failure, the caller sees it cut by the buffer.
int fetch_endedbadly(CURLcode result, int cut)
{
    return result != CURLE_OK && !(cut && result == CURLE_WRITE_ERROR);
}

// Hands queued transfers, in plan order, to the multi handle while they can start at
// once: at most TOTAL_CONNECTIONS running and HOST_CONNECTIONS per host, but any number
// as streams of a host that multiplexes. A transfer is never left waiting inside curl,
// where the wait would count against its FETCH_TIMEOUT (only the first answers of a TLS host
// that turns out to speak HTTP/1 may wait there once). A paused host's transfers wait
// queued, unasked; those behind the frames come after every frame's transfer.
static void admit()
{
    int running = 0;
    for (const Transfer &t : transfers)
        running += t.state == T_RUNNING && !session_maymultiplex(t.host);
    running += serial != nullptr;
    for (;;) {
        // The queued transfer first in the plan that may start.
        Transfer *pick = nullptr;
        for (Transfer &t : transfers) {
            if (t.state != T_QUEUED || (pick && pick->seq < t.seq) || session_pauseleft(t.host) > 0)
                continue;
            int streams = session_maymultiplex(t.host);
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
        if (curl_multi_add_handle(session_multi, pick->easy) != CURLM_OK) {
            // Left to loadweb's own transfer.
            pick->state = T_DONE;
            pick->lost = 1;
            continue;
        }
        pick->state = T_RUNNING;
        pick->inmulti = 1;
        running += !session_maymultiplex(pick->host);
    }
}

long long fetch_frameleft()
{
    if (!frame_end)
        return -1;
    long long left = frame_end - session_nowms();
    return left > 0 ? left : 0;
}

// How long one wait for network activity may block: POLL_MS, less near the deadline.
static int pollms()
{
    long long left = fetch_frameleft();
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
        curl_multi_poll(session_multi, nullptr, 0, pollms(), nullptr);
    int running = 0;
    CURLMcode code = curl_multi_perform(session_multi, &running);
    CURLMsg *msg;
    int left;
    while ((msg = curl_multi_info_read(session_multi, &left))) {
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
            t->failed = fetch_endedbadly(msg->data.result, t->cut);
            if (curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status) != CURLE_OK)
                t->status = 0;
            session_learnhost(t->easy, t->host);
            session_noteanswer(t->host, t->meta);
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
        curl_multi_remove_handle(session_multi, t.easy);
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
    frame_end = session_nowms() + (ms > 0 ? ms : 0);
}

void fetch_clear()
{
    frame_end = 0;
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind && !t.later)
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
    session_drop();
}

// A free transfer among the frames' (behind 0), those behind the frames (behind 1) or
// those after their frames (behind 2).
static Transfer *freetransfer(int behind)
{
    static const int firsts[] = {0, BEHIND_FIRST, LATER_FIRST};
    static const int ends[] = {FETCH_MAX, TRANSFERS, BEHIND_FIRST};
    for (int i = firsts[behind]; i < ends[behind]; i++)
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
    t.cut = 0;
    t.inmulti = 0;
    t.status = 0;
    t.headers = nullptr;
    httpmeta_start(t.meta, (int64_t)time(nullptr));
    session_urlhost(url, t.host, sizeof t.host);
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, session_agent(AGENT_TILES));
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url);
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, fetchwrite);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT, FETCH_TIMEOUT);
    curl_easy_setopt(t.easy, CURLOPT_PRIVATE, (char *)&t);
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, session_headerline);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t.meta);
    curl_easy_setopt(t.easy, CURLOPT_SHARE, session_share);
    session_policy(t.easy);
    // Over TLS, wait for the host's first connection to show whether it multiplexes
    // rather than opening another for each transfer handed over together.
    curl_easy_setopt(t.easy, CURLOPT_PIPEWAIT, (long)session_maymultiplex(t.host));
    t.state = T_QUEUED;
    downloaded = 1;
    return 0;
}

int fetch_room()
{
    return prefetch_on && fetch_online() && session_startmulti() && freetransfer(0) != nullptr;
}

void fetch_want(TileKey k, long seq, const char *url)
{
    Transfer *t = freetransfer(0);
    if (t && session_startmulti()) {
        t->behind = 0;
        t->later = 0;
        start(*t, k, seq, url);
    }
}

int fetch_behind(TileKey k, const char *url, const char *etag, int64_t lastmodified)
{
    Transfer *t = freetransfer(1);
    if (!t || !fetch_online() || !url || !session_startmulti())
        return -1;
    t->behind = 1;
    t->later = 0;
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
    response_fill();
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

// Hands over the first finished transfer of slots [first, last) and frees its slot:
// 1 with its key and reply, 0 when none has finished.
static int donein(int first, int last, TileKey &k, FetchReply &reply)
{
    for (int i = first; i < last; i++) {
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

int fetch_behind_done(TileKey &k, FetchReply &reply)
{
    return donein(BEHIND_FIRST, TRANSFERS, k, reply);
}

void fetch_poll()
{
    if (session_multi)
        drive(0);
}

long fetch_stop()
{
    long last = -1;
    for (Transfer &t : transfers) {
        if (t.behind || t.later)
            continue;
        if (t.state == T_QUEUED)
            release(t);
        else if (t.state != T_IDLE && t.seq > last)
            last = t.seq;
    }
    return last + 1;
}

CURLcode fetch_perform(CURL *easy)
{
    session_policy(easy);
    if (!session_startmulti() || serial)
        return curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, session_share);
    if (curl_multi_add_handle(session_multi, easy) != CURLM_OK) {
        curl_easy_setopt(easy, CURLOPT_SHARE, (CURLSH *)nullptr);
        return curl_easy_perform(easy);
    }
    serial = easy;
    serialdone = 0;
    serialresult = CURLE_OK;
    while (!serialdone)
        drive(1);
    curl_multi_remove_handle(session_multi, easy);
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
    if (!session_multi)
        return missed();
    Transfer *hit = nullptr;
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind && !t.later && samekey(t.key, k) &&
            (!hit || t.seq < hit->seq))
            hit = &t;
    if (!hit)
        return missed();
    // gettile is asked in plan order: what was planned before this key and not taken
    // will not be asked for.
    for (Transfer &t : transfers)
        if (t.state != T_IDLE && !t.behind && !t.later && t.seq < hit->seq)
            release(t);
    Transfer &t = *hit;
    if (strcmp(t.url, url) != 0) {
        release(t);
        return missed();
    }
    // A paused host's tile waits for nobody: it is asked for again after the pause.
    while ((t.state == T_RUNNING || (t.state == T_QUEUED && session_pauseleft(t.host) == 0)) &&
           fetch_frameleft() != 0)
        drive(1);
    if (t.state == T_RUNNING || t.state == T_QUEUED) {
        // Past the frame's deadline, or its host paused: not available this time.
        release(t);
        response_fill();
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

// ---- transfers after their frames --------------------------------------------------
// The transfer after its frame that fetches tile k, or NULL.
static Transfer *latertransfer(const TileKey &k)
{
    for (int i = LATER_FIRST; i < BEHIND_FIRST; i++)
        if (transfers[i].state != T_IDLE && samekey(transfers[i].key, k))
            return &transfers[i];
    return nullptr;
}

int fetch_later(TileKey k, long rank, const char *url)
{
    if (Transfer *t = latertransfer(k)) {
        t->seq = LATER_SEQ + rank;
        return 0;
    }
    Transfer *t = freetransfer(2);
    if (!t || !fetch_online() || !url || !session_startmulti())
        return -1;
    t->behind = 0;
    t->later = 1;
    return start(*t, k, LATER_SEQ + rank, url);
}

int fetch_later_has(TileKey k)
{
    Transfer *t = latertransfer(k);
    return t && t->state != T_DONE;
}

void fetch_later_keep(const TileKey *keys, int n)
{
    for (int i = LATER_FIRST; i < BEHIND_FIRST; i++) {
        Transfer &t = transfers[i];
        if (t.state == T_IDLE || t.state == T_DONE)
            continue;
        int kept = 0;
        for (int j = 0; j < n && !kept; j++)
            kept = samekey(keys[j], t.key);
        if (!kept)
            release(t);
    }
}

int fetch_later_done(TileKey &k, FetchReply &reply)
{
    if (!donein(LATER_FIRST, BEHIND_FIRST, k, reply))
        return 0;
#ifdef __GLIBC__
    // The last one handed over gives the heap's pages back, as fetch_clear() does.
    if (fetch_later_running() == 0)
        malloc_trim(0);
#endif
    return 1;
}

int fetch_later_running()
{
    int n = 0;
    for (int i = LATER_FIRST; i < BEHIND_FIRST; i++)
        n += transfers[i].state != T_IDLE;
    return n;
}

int fetch_wait(int ms)
{
    if (!session_multi || ms <= 0)
        return 0;
    for (int i = LATER_FIRST; i < BEHIND_FIRST; i++)
        if (transfers[i].state == T_DONE)
            return 1;  // one to hand over: no wait
    admit();
    int active = serial != nullptr && !serialdone;
    for (const Transfer &t : transfers)
        active += t.state == T_RUNNING;
    if (active)
        curl_multi_poll(session_multi, nullptr, 0, ms, nullptr);
    return active > 0;
}
