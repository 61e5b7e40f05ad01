// The network's inside, shared by its three files and included by no other: the session's
// handles and connections (session.cpp writes them: the multi handle every transfer runs
// on, the TLS sessions and addresses its handles share, what hosts showed of their
// protocol, the hosts left alone after a 429 or 503), the tile transfers (fetch.cpp, which
// owns the transfers and drives the multi handle) and the single transfers with the user
// agents (single.cpp), which run beside the tile transfers.
#pragma once
#include <curl/curl.h>

#include <cstddef>

#include "tiles/httpmeta.h"

enum { HOST_SIZE = 320 };  // bytes of a "scheme://host:port" string and its terminator

constexpr long FETCH_TIMEOUT = 10;          // seconds for a whole transfer
constexpr long HOST_CONNECTIONS = 2;        // most connections to one host (tile usage rules)
constexpr long TOTAL_CONNECTIONS = 8;       // most connections in all, open or idle

extern CURLM *session_multi;  // the multi handle holding transfers and connections, or NULL
extern CURLSH *session_share; // TLS sessions and addresses shared by every handle, or NULL

// Makes the multi handle (and the share) when there is none. Returns 1 when there is one
// now, 0 when it cannot be made.
int session_startmulti();

// Frees the multi handle, its connections and the share, and forgets the hosts' protocols
// and pauses. Call only when no transfer is added to the multi handle.
void session_drop();

// Keeps easy to HTTP and HTTPS, redirects too, has it ask for every content encoding and
// verify HTTPS peers against the packaged bundle when there is one. Nothing for NULL.
void session_policy(CURL *easy);

// From single.cpp: the user agent of AGENT_TILES or AGENT_SERVICE (fetch.h); the tiles'
// for anything else.
const char *session_agent(int agent);

// libcurl's header callback: reads one header line into the HttpMeta at user.
size_t session_headerline(char *data, size_t size, size_t count, void *user);

// Writes "scheme://host:port" of url into buf, or "" when it does not parse.
void session_urlhost(const char *url, char *buf, size_t size);

// Notes the protocol the ended transfer easy of host spoke, once per host.
void session_learnhost(CURL *easy, const char *host);

// 1 when the host may speak HTTP/2 and its transfers are handed over together, to wait
// for the first connection and share it: a TLS host no answer has come from yet.
int session_maymultiplex(const char *host);

// Monotonic milliseconds.
long long session_nowms();

// Milliseconds the host is left alone yet, 0 when it is not paused.
long long session_pauseleft(const char *host);

// After an answer from host: a 429 or 503 leaves the host alone for what the answer
// asked, extending a pause already running.
void session_noteanswer(const char *host, const HttpMeta &m);

// From fetch.cpp: runs one transfer already set up on easy to its end on the session's
// connections (tile downloads go on meanwhile) and returns its result, as
// curl_easy_perform does.
CURLcode fetch_perform(CURL *easy);

// From fetch.cpp: whether a transfer that ended with result failed; a body stopped at
// RESPONSE_SIZE (cut) is no failure, the caller sees it cut by the buffer.
int fetch_endedbadly(CURLcode result, int cut);

// From fetch.cpp: milliseconds left of the frame's time for downloads, -1 without a
// deadline, 0 once past.
long long fetch_frameleft();
