// Fuzz target of response headers: the input as a header block (after an 8-byte clock)
// through httpmeta_parse, one line at a time through httpmeta_line, and each line's value
// as an HTTP-date; checks the record's bounds and that a date read back from its own
// formatting is the same instant.
#include <cstdint>
#include <cstring>

#include "common.h"
#include "tiles/httpmeta.h"

// The ETag kept must be one a request can carry back: an entity-tag, no line end.
static void checkrecord(const HttpMeta &m)
{
    size_t n = strnlen(m.etag, sizeof m.etag);
    if (n == sizeof m.etag || (n && !httpmeta_etagok(m.etag, n)) || memchr(m.etag, '\r', n) ||
        memchr(m.etag, '\n', n))
        fuzz_fail("an ETag that cannot go back in a request");
    if (strnlen(m.encoding, sizeof m.encoding) == sizeof m.encoding)
        fuzz_fail("an unterminated encoding");
    if (m.status < 0 || m.status > 999)
        fuzz_fail("a status of more than three digits");
    if (m.maxage != HTTP_ABSENT && (m.maxage < 0 || m.maxage > HTTP_LIFETIME_MOST))
        fuzz_fail("max-age outside 0..2^31");
    if (m.age < 0 || m.age > HTTP_LIFETIME_MOST)
        fuzz_fail("Age outside 0..2^31");
    int64_t pause = httpmeta_retry(m);
    if (pause < 0 || pause > HTTP_RETRY_MOST || ((m.status == 429 || m.status == 503) ? false : pause != 0))
        fuzz_fail("a pause outside 0..300 s, or one for a status that asks for none");
    HttpFresh f = httpmeta_fresh(m);
    if (m.nostore && f.store)
        fuzz_fail("a no-store answer to be stored");
    if (f.staleat < m.now)
        fuzz_fail("fresh until before the answer came");
    if (m.now <= INT64_MAX - HTTP_LIFETIME_MOST && f.staleat > m.now + HTTP_LIFETIME_MOST)
        fuzz_fail("fresh for longer than 2^31 s");
}

static bool same(const HttpMeta &a, const HttpMeta &b)
{
    return a.now == b.now && a.status == b.status && a.date == b.date && a.expires == b.expires &&
           a.lastmodified == b.lastmodified && a.maxage == b.maxage && a.age == b.age &&
           a.retryafter == b.retryafter && a.retryat == b.retryat && a.nostore == b.nostore &&
           a.nocache == b.nocache && a.mustrevalidate == b.mustrevalidate &&
           strcmp(a.etag, b.etag) == 0 && strcmp(a.encoding, b.encoding) == 0;
}

// A date that reads must format, and read back as the same instant.
static void checkdate(const char *text, size_t len, int64_t now)
{
    int64_t t = httpdate_parse(text, len, now);
    if (t == HTTP_INVALID)
        return;
    char buf[HTTP_DATE_SIZE];
    if (httpdate_format(t, buf, sizeof buf) != 0)
        fuzz_fail("a date that was read does not format");
    if (httpdate_parse(buf, strlen(buf), now) != t)
        fuzz_fail("a formatted date reads as another instant");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int64_t now = 1767225600;  // 2026-01-01, unless the input gives a clock
    if (size >= 8) {
        memcpy(&now, data, 8);
        data += 8;
        size -= 8;
    }
    if (now == HTTP_ABSENT || now == HTTP_INVALID)
        now = 0;
    const char *text = (const char *)data;
    HttpMeta whole;
    httpmeta_start(whole, now);
    httpmeta_parse(whole, text, size);
    checkrecord(whole);

    HttpMeta lines;
    httpmeta_start(lines, now);
    for (size_t at = 0; at < size;) {
        const char *nl = (const char *)memchr(text + at, '\n', size - at);
        size_t len = nl ? (size_t)(nl - (text + at)) : size - at;
        httpmeta_line(lines, text + at, len);
        const char *colon = (const char *)memchr(text + at, ':', len);
        if (colon)
            checkdate(colon + 1, len - (size_t)(colon + 1 - (text + at)), now);
        checkdate(text + at, len, now);
        at += len + 1;
    }
    checkrecord(lines);
    if (!same(whole, lines))
        fuzz_fail("the block and its lines read differently");
    return 0;
}
