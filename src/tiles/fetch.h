// The network: every transfer the program makes (a frame's tiles and the preload's,
// fetched ahead concurrently; a single tile; the geocoder's answer; the route), the
// session's connections, the user agents, the timeout and the TLS trust. fetch.cpp (the
// tile transfers), session.cpp (the handles, the connections, the hosts) and single.cpp
// (the single transfers, the user agents) alone write them and speak to libcurl; the bytes are handed over in the
// response buffer (response.h). What to fetch ahead is decided by the tile caches
// (plan.h), which hand over each key with its URL.
#pragma once
#include <cstddef>
#include <cstdio>

#include "tiles/httpmeta.h"
#include "tiles/key.h"
#include "tiles/response.h"

enum { FETCH_MAX = 18 };  // tiles one frame asks gettile for: 9 positions, base and view
enum { AGENT_TILES, AGENT_SERVICE };  // user agents: the program's own, with the user's contact
enum { AGENT_SIZE = 300 };  // longest user agent, with its terminator, bytes
enum { FETCH_BEHIND = 4 };  // tile transfers that run behind the frames at once, most
enum { FETCH_LATER = FETCH_MAX };  // tile transfers that run after their frames at once, most

// How one transfer into the download buffer ended. The bytes are at the start of
// fetch_response.
struct FetchReply {
    long count;  // bytes received and kept, at most RESPONSE_SIZE
    int failed;  // 1 when the transfer did not complete (no handle, no answer, time-out)
    long status; // the answer's HTTP status, 0 when there was none
    HttpMeta meta;  // the last answer's headers (after redirects), empty without one
};

extern int prefetch_on;   // 1: tiles are downloaded ahead of gettile; 0: one by one
extern int fetch_misses;  // tiles loadweb had to download itself while prefetch_on was 1, count
extern long fetch_connects;  // connections the session's transfers opened, count

// Makes the session's transfer handle, looking once for the certificate bundle
// (trust.h). Returns 0, or -1 when no handle can be had: every transfer then fails as
// it does offline.
int fetch_open();

// Frees the handle and everything fetch_cleanup() frees. Never fails.
void fetch_close();

// 1 while the session has its handle (fetch_open() succeeded), else 0.
int fetch_online();

// Every transfer asks for any content encoding libcurl decodes and gets the decoded
// bytes, follows at most 5 redirects to http and https only, and reads the answer's
// headers. An answer 429 or 503 leaves its host ("scheme://host:port" of the URL asked
// for) alone until its Retry-After (tiles/httpmeta.h): no transfer to it starts meanwhile,
// and one asked for fails at once with status 0.

// Milliseconds until the host of url takes requests again, 0 when it is not paused.
long fetch_pausedms(const char *url);

// The user agents name the program and its version ("Orvista 2.2"); AGENT_SERVICE's, for
// the geocoder and the route, adds the user's contact: "Orvista 2.2 (CONTACT)". Sets the
// contact, "" or NULL for none. Returns 0, or -1 (then none) when it holds white space,
// a control byte, a parenthesis or a backslash, or is too long.
int fetch_contact(const char *contact);

// Downloads url into fetch_response with the agent's user agent and a 10 s time-out, on
// the session's connections (tile downloads go on meanwhile). A body longer than
// RESPONSE_SIZE (also once decoded) is stopped there: its first RESPONSE_SIZE bytes
// are kept, with no failure. On a failure what arrived is left in fetch_response, and
// bytes past those received keep what an earlier download left there.
FetchReply fetch_get(const char *url, int agent);

// Downloads url into the open file f, as fetch_get does, at most max bytes. Returns the
// bytes written; -1 when the transfer failed or its status was not 2xx, -2 when the
// answer was longer than max (the transfer is cut there); what arrived is in the file.
long fetch_tofile(const char *url, int agent, FILE *f, long max);

// Writes text percent-encoded for a URL's query into buf. Returns 0, or -1 when it does
// not fit or cannot be encoded (buf then holds "").
int fetch_escape(const char *text, char *buf, size_t size);

// 1 when a download of a tile can be started now by fetch_want(): prefetch_on is 1, the
// session has its handle and fewer than FETCH_MAX downloads wait to be taken.
int fetch_room();

// Starts the download of url for the key, the seq-th key of the caches' plan (counted
// from 0 at plan_begin). A download that cannot be started is left to loadweb's own
// transfer. Call only when fetch_room() is 1.
void fetch_want(TileKey k, long seq, const char *url);

// When a download of exactly this URL for this tile was started by fetch_want(), waits
// for it to end, copies its bytes (at most RESPONSE_SIZE) to the start of fetch_response,
// sets its first byte to 0 when the transfer failed, fills reply and returns the byte
// count. One whose host is paused fails at once, unasked. The downloads of keys planned
// before it are dropped. Returns -1 and changes nothing otherwise; the caller then
// downloads the tile itself.
int fetch_take(TileKey k, const char *url, FetchReply &reply);

// Starts a transfer of url for tile k behind the frames: not bound to a frame's deadline,
// kept by fetch_clear() and fetch_stop(), handed over by fetch_behind_done(). It is made
// conditional with If-None-Match: etag (when not "") and If-Modified-Since: lastmodified
// (when not HTTP_ABSENT). Returns 0, or -1 when FETCH_BEHIND run already, there is no
// session handle or the transfer cannot be set up.
int fetch_behind(TileKey k, const char *url, const char *etag, int64_t lastmodified);

// Hands over one ended transfer started by fetch_behind(): its key into k and its answer
// into reply, its bytes at the start of fetch_response (the first byte 0 when it failed).
// Returns 1, or 0 when none has ended (it drives none; fetch_poll() does).
int fetch_behind_done(TileKey &k, FetchReply &reply);

// Runs the downloads as far as they go without waiting.
void fetch_poll();

// Blocks until there is network activity on a running transfer, at most ms milliseconds.
// Returns 1 (at once when a transfer after its frame has ended, to be handed over), or 0
// at once when none runs. Drives nothing (fetch_poll() does).
int fetch_wait(int ms);

// Transfers after their frames: the web tiles a frame drew without, downloaded while the
// map stays usable. They start after every transfer of a frame's plan (the preload's)
// and before those behind the frames, in their rank's order (lower first), under the
// same host limits and pauses; no deadline binds them, only the transfer's time-out.
// fetch_clear() and fetch_stop() keep them.

// Starts the download of url for tile k after its frame, or gives the one that runs for
// k already the new rank. Returns 0, or -1 when FETCH_LATER run already, there is no
// session handle or the transfer cannot be set up.
int fetch_later(TileKey k, long rank, const char *url);

// 1 when a transfer after its frame for tile k is queued or running, else 0.
int fetch_later_has(TileKey k);

// Stops and drops the transfers after their frames, queued or running, whose key is not
// among the n keys; ended ones stay to be handed over.
void fetch_later_keep(const TileKey *keys, int n);

// Hands over one ended transfer after its frame as fetch_behind_done() does. Returns 1,
// or 0 when none has ended.
int fetch_later_done(TileKey &k, FetchReply &reply);

// Transfers after their frames not yet handed over, count.
int fetch_later_running();

// Drops the downloads that have not started; those running go on. Returns how many keys
// of the plan, from the first one, gettile must still be asked for so that every
// running or finished download is taken.
long fetch_stop();

// Drops the downloads nobody took (stopping those still running); open connections are
// kept for the next frame.
void fetch_clear();

// Gives the frame being composed ms milliseconds in all for its downloads: a tile whose
// download has not ended by then, queued or running or asked for afterwards, is not
// available this time. fetch_clear() lifts the deadline.
void fetch_deadline(long ms);

// Frees every download handle, buffer and connection (those behind the frames too); they
// are made again when next needed. The session's handle stays.
void fetch_cleanup();
