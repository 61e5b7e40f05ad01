// The single transfers (a single tile, the geocoder's answer, the route): the session's
// handle they run on, the answer's headers and the bytes kept of it, and the user agents.
// Only this file writes them; each transfer runs beside the tile transfers through
// fetch_perform (session.h).
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

#include "tiles/fetch.h"
#include "tiles/response.h"
#include "tiles/session.h"
#include "tiles/trust.h"

// ---- module state ------------------------------------------------------------------
static HttpMeta sessionmeta;          // headers of the single transfer's answer
static CURL *session;                 // the session's handle for single transfers, or NULL
static size_t received;               // bytes of the single transfer kept in fetch_response
static int receivedcut;               // 1 when the single transfer's body passed RESPONSE_SIZE
static char serviceagent[AGENT_SIZE]; // AGENT_SERVICE's user agent, "" until fetch_contact()

// ---- constants ---------------------------------------------------------------------
static const char *const AGENT = "Orvista 2.2";  // the program's name and version

// ---- user agents -------------------------------------------------------------------
const char *session_agent(int agent)
{
    return agent == AGENT_SERVICE && serviceagent[0] ? serviceagent : AGENT;
}

int fetch_contact(const char *contact)
{
    snprintf(serviceagent, sizeof serviceagent, "%s", AGENT);
    size_t n = contact ? strlen(contact) : 0;
    if (n == 0)
        return 0;
    // A comment of the header: no white space, no control bytes, nothing that ends it.
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)contact[i];
        if (c <= ' ' || c >= 0x7f || c == '(' || c == ')' || c == '\\')
            return -1;
    }
    int w = snprintf(serviceagent, sizeof serviceagent, "%s (%s)", AGENT, contact);
    if (w < 0 || (size_t)w >= sizeof serviceagent) {
        snprintf(serviceagent, sizeof serviceagent, "%s", AGENT);
        return -1;
    }
    return 0;
}

long fetch_pausedms(const char *url)
{
    char host[HOST_SIZE];
    session_urlhost(url ? url : "", host, sizeof host);
    return host[0] ? (long)session_pauseleft(host) : 0;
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

// Keeps the bytes of a single transfer in fetch_response, up to RESPONSE_SIZE; the
// first byte past that stops the transfer.
static size_t keepbytes(char *data, size_t size, size_t count, void *)
{
    size_t n = size * count;
    size_t take = n < RESPONSE_SIZE - received ? n : RESPONSE_SIZE - received;
    memcpy(fetch_response + received, data, take);
    received += take;
    if (take < n) {
        receivedcut = 1;
        return 0;
    }
    return n;
}

// Sets the options every single transfer sets again on the shared handle and runs it.
static CURLcode single(const char *url, int agent, curl_write_callback write, void *data)
{
    httpmeta_start(sessionmeta, (int64_t)time(nullptr));
    curl_easy_setopt(session, CURLOPT_HEADERFUNCTION, session_headerline);
    curl_easy_setopt(session, CURLOPT_HEADERDATA, &sessionmeta);
    curl_easy_setopt(session, CURLOPT_USERAGENT, session_agent(agent));
    curl_easy_setopt(session, CURLOPT_URL, url);
    curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(session, CURLOPT_WRITEDATA, data);
    long ms = FETCH_TIMEOUT * 1000;
    long long left = fetch_frameleft();
    if (left > 0 && left < ms)
        ms = (long)left;
    curl_easy_setopt(session, CURLOPT_TIMEOUT_MS, ms);
    CURLcode result = fetch_perform(session);
    char host[HOST_SIZE];
    session_urlhost(url, host, sizeof host);
    session_noteanswer(host, sessionmeta);
    return result;
}

FetchReply fetch_get(const char *url, int agent)
{
    response_fill();
    received = 0;
    receivedcut = 0;
    // Within a frame, a download gets what is left of the frame's time, and none past it.
    // Nor is a paused host asked.
    long long left = fetch_frameleft();
    if (left == 0 || fetch_pausedms(url) > 0)
        return FetchReply{0, 1, 0, {}};
    // The cut is known only once the transfer has run.
    CURLcode result = session && url ? single(url, agent, keepbytes, nullptr) : CURLE_FAILED_INIT;
    int failed = fetch_endedbadly(result, receivedcut);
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
