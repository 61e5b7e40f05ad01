// The session: the multi handle every transfer runs on with its connections and the TLS
// sessions they share, what hosts showed of their protocol and the hosts left alone after
// a 429 or 503. Only this file writes them; fetch.cpp runs the tile transfers on the
// multi handle and single.cpp the single transfers (session.h).
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

#include "tiles/session.h"
#include "tiles/trust.h"

// Sizes of the table of hosts whose protocol is known and of the table of paused hosts.
enum { KNOWN_HOSTS = 16, PAUSED_HOSTS = 16 };

// ---- module state ------------------------------------------------------------------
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

CURLM *session_multi;                 // the multi handle holding transfers and connections
CURLSH *session_share;                // TLS sessions and addresses shared by every handle
static KnownHost known[KNOWN_HOSTS];  // hosts whose protocol an answer showed
static int nknown;                    // entries of known in use, count
static PausedHost paused[PAUSED_HOSTS]; // hosts left alone; until 0 marks a free entry

// ---- constants ---------------------------------------------------------------------
static const long REDIRECTS = 5;          // most redirects a transfer follows

enum { H_UNKNOWN = -1, H_SERIAL = 0, H_MULTIPLEXED = 1 };

// ---- handles and hosts -------------------------------------------------------------
// At most REDIRECTS redirects; without the packaged bundle libcurl's own store is left.
// Peer and host name checks stay on either way.
void session_policy(CURL *easy)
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

size_t session_headerline(char *data, size_t size, size_t count, void *user)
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

void session_learnhost(CURL *easy, const char *host)
{
    long version = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version == 0)
        return;
    if (hostkind(host) != H_UNKNOWN || nknown >= KNOWN_HOSTS)
        return;
    KnownHost &k = known[nknown++];
    snprintf(k.host, sizeof k.host, "%s", host);
    k.multiplexed = version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
}

int session_maymultiplex(const char *host)
{
    int kind = hostkind(host);
    return kind == H_MULTIPLEXED || (kind == H_UNKNOWN && strncmp(host, "https:", 6) == 0);
}

long long session_nowms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

long long session_pauseleft(const char *host)
{
    long long now = session_nowms();
    for (const PausedHost &p : paused)
        if (p.until > now && strcmp(p.host, host) == 0)
            return p.until - now;
    return 0;
}

// The pause an answer asks for is httpmeta_retry's. With every entry taken, the one that
// ends first makes room.
void session_noteanswer(const char *host, const HttpMeta &m)
{
    long long seconds = httpmeta_retry(m);
    if (seconds <= 0 || !host[0])
        return;
    long long now = session_nowms(), until = now + seconds * 1000;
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

int session_startmulti()
{
    if (session_multi)
        return 1;
    session_multi = curl_multi_init();
    if (!session_multi)
        return 0;
    curl_multi_setopt(session_multi, CURLMOPT_MAX_HOST_CONNECTIONS, HOST_CONNECTIONS);
    curl_multi_setopt(session_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, TOTAL_CONNECTIONS);
    // Idle connections are kept, up to the limit, however few transfers are added.
    curl_multi_setopt(session_multi, CURLMOPT_MAXCONNECTS, TOTAL_CONNECTIONS);
    curl_multi_setopt(session_multi, CURLMOPT_PIPELINING, (long)CURLPIPE_MULTIPLEX);
    // A new connection to a host seen before resumes its TLS session. Without the share
    // every handle keeps its own sessions, which only costs full handshakes.
    session_share = curl_share_init();
    if (session_share) {
        curl_share_setopt(session_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(session_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return 1;
}

void session_drop()
{
    for (PausedHost &p : paused)
        p = PausedHost{};
    if (session_multi)
        curl_multi_cleanup(session_multi);
    session_multi = nullptr;
    if (session_share)
        curl_share_cleanup(session_share);
    session_share = nullptr;
    nknown = 0;
}

void session_urlhost(const char *url, char *buf, size_t size)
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
