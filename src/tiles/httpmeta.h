// The response headers of a tile download read into a plain record (status, caching
// directives, dates, validators, back-off), and how long a tile stays fresh. Pure
// functions: no transfer, no clock (the caller passes the time), no state of their own.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    HTTP_ETAG_SIZE = 85,      // longest ETag kept, with its terminator, bytes
    HTTP_ENCODING_SIZE = 32,  // longest Content-Encoding kept, with its terminator, bytes
    HTTP_DATE_SIZE = 30,      // an IMF-fixdate with its terminator, bytes
};

static const int64_t HTTP_ABSENT = INT64_MIN;       // a date or number the answer did not give
static const int64_t HTTP_INVALID = INT64_MIN + 1;  // a date given but not an HTTP-date
static const int64_t HTTP_DEFAULT_LIFETIME = 7 * 24 * 3600;  // fresh without word, seconds
static const int64_t HTTP_RETRY_DEFAULT = 30;   // pause after 429/503 without Retry-After, s
static const int64_t HTTP_RETRY_MOST = 300;     // longest pause a server can ask, seconds
static const int64_t HTTP_LIFETIME_MOST = 2147483648LL;  // delta-seconds past this read as it

// What one answer said about itself. Times are seconds since 1970 (UTC).
struct HttpMeta {
    int64_t now;           // the time the answer came, as given to httpmeta_start
    int status;            // status code of the last status line, 0 before one
    int64_t date;          // Date, HTTP_ABSENT when missing or invalid
    int64_t expires;       // Expires, HTTP_ABSENT, or HTTP_INVALID (then already expired)
    int64_t lastmodified;  // Last-Modified, HTTP_ABSENT when missing or invalid
    int64_t maxage;        // Cache-Control max-age, seconds; HTTP_ABSENT when not given
    int64_t age;           // Age, seconds; 0 when not given or invalid
    int64_t retryafter;    // Retry-After in delta seconds, HTTP_ABSENT when not so given
    int64_t retryat;       // Retry-After as an HTTP-date, HTTP_ABSENT when not so given
    bool nostore;          // Cache-Control no-store: show, do not store
    bool nocache;          // Cache-Control no-cache: stale at once, revalidate every use
    bool mustrevalidate;   // Cache-Control must-revalidate
    char etag[HTTP_ETAG_SIZE];          // the ETag as received (W/, quotes kept), "" when none or unusable
    char encoding[HTTP_ENCODING_SIZE];  // Content-Encoding, lower case, "" when none
};

// What a tile store keeps of an answer.
struct HttpFresh {
    bool store;        // the answer may be written to disk
    int64_t staleat;   // the time from which it must be revalidated
};

// Empties m for an answer arriving at now.
void httpmeta_start(HttpMeta &m, int64_t now);

// Reads one header line (as libcurl's header callback hands them, with or without its
// line end). A status line starts the record afresh (after a redirect or an interim
// answer only the last answer counts); unknown or malformed fields change nothing.
void httpmeta_line(HttpMeta &m, const char *line, size_t len);

// Reads a whole header block, split at line ends, through httpmeta_line.
void httpmeta_parse(HttpMeta &m, const char *block, size_t len);

// Freshness at tile scale: fresh for max-age, else Expires - Date, else 7 days, less
// the Age the answer already had; no-cache or an invalid Expires makes it stale at once.
// no-store (or a status other than 2xx and 304) means not stored.
HttpFresh httpmeta_fresh(const HttpMeta &m);

// Seconds to leave the answering host alone: for 429 and 503, Retry-After (seconds, or
// a date against the answer's Date), at most 5 minutes, 30 s when missing or invalid;
// 0 for every other status.
int64_t httpmeta_retry(const HttpMeta &m);

// Reads an HTTP-date in any of its three forms (IMF-fixdate, RFC 850, asctime), with
// optional white space around it; a two-digit year is taken within 50 years of now.
// Returns the time, or HTTP_INVALID.
int64_t httpdate_parse(const char *text, size_t len, int64_t now);

// Writes t as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") into buf. Returns 0, or
// -1 (buf then "") when buf is too small or t lies outside the years 1..9999.
int httpdate_format(int64_t t, char *buf, size_t size);

// 1 when text can be kept as an ETag and sent back exactly as it came: 1 to
// HTTP_ETAG_SIZE - 1 bytes, quoted ([W/]"chars") or not, without control bytes; else 0.
int httpmeta_etagok(const char *text, size_t len);

// 1 when the 304 answer m renews the stored response whose validators were sent with
// the request, etag ("" for none) and lastmodified (HTTP_ABSENT for none): the request
// carried one of them, and an ETag the answer names is the one sent (compared without
// "W/"), or else a Last-Modified it names is the one sent; an answer naming neither
// renews what was asked about. 0 otherwise: the answer selects no stored response.
int httpmeta_renews(const HttpMeta &m, const char *etag, int64_t lastmodified);
