// Tests of reading response headers: HTTP-dates in their three forms, Cache-Control,
// validators, Retry-After, and the freshness and back-off they give a tile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tiles/httpmeta.h"

namespace {

const int64_t T1994 = 784111777;   // Sun, 06 Nov 1994 08:49:37 GMT
const int64_t NOW = 1767225600;    // Thu, 01 Jan 2026 00:00:00 GMT

HttpMeta parse(const std::string &block, int64_t now = NOW)
{
    HttpMeta m;
    httpmeta_start(m, now);
    httpmeta_parse(m, block.data(), block.size());
    return m;
}

}  // namespace

TEST(HttpMeta, DatesInAllThreeForms)
{
    struct Row {
        const char *text;
        int64_t want;
    } rows[] = {
        // the three forms RFC 9110 names, for the same instant
        {"Sun, 06 Nov 1994 08:49:37 GMT", T1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", T1994},
        {"Sun Nov  6 08:49:37 1994", T1994},
        {"  Sun, 06 Nov 1994 08:49:37 GMT \r\n", T1994},  // white space around
        {"sun, 06 nov 1994 08:49:37 gmt", T1994},        // names in any case
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},  // leap day
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799LL},
        {"Tuesday, 05-Jan-38 00:00:00 GMT", 2146262400},  // two digits, within 50 years ahead
        {"Friday, 01-Jan-99 00:00:00 GMT", 915148800},    // two digits, last century
        {"Sun Nov 16 08:49:37 1994", T1994 + 10 * 86400},
        // not HTTP-dates
        {"", HTTP_INVALID},
        {"0", HTTP_INVALID},
        {"-1", HTTP_INVALID},
        {"Sun, 06 Nov 1994 08:49:37", HTTP_INVALID},      // no zone
        {"Sun, 06 Nov 1994 08:49:37 UTC", HTTP_INVALID},  // not GMT
        {"Sun, 6 Nov 1994 08:49:37 GMT", HTTP_INVALID},   // one-digit day
        {"Sun, 30 Feb 1994 08:49:37 GMT", HTTP_INVALID},  // no such day
        {"Sun, 29 Feb 1900 08:49:37 GMT", HTTP_INVALID},  // 1900 was no leap year
        {"Sun, 06 Nov 1994 24:00:00 GMT", HTTP_INVALID},
        {"Sun, 06 Nov 1994 08:60:00 GMT", HTTP_INVALID},
        {"Sun, 06 Foo 1994 08:49:37 GMT", HTTP_INVALID},
        {"Sun, 06 Nov 1994 08:49:37 GMT x", HTTP_INVALID},  // trailing text
        {"Sun, 06 Nov 94 08:49:37 GMT", HTTP_INVALID},      // two-digit year in fixdate
        {"Sun Nov 6 08:49:37 1994", HTTP_INVALID},          // asctime pads with a space
        {"Sun, 00 Nov 1994 08:49:37 GMT", HTTP_INVALID},
        {"Sun, 06 Nov 0000 08:49:37 GMT", HTTP_INVALID},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(httpdate_parse(r.text, strlen(r.text), NOW), r.want);
    }
    // The window of two-digit years moves with the clock: "38" is 2038 now, and still
    // 1938 seen from 1980, when 2038 lay more than 50 years ahead.
    const char *y38 = "Tuesday, 05-Jan-38 00:00:00 GMT";
    EXPECT_EQ(httpdate_parse(y38, strlen(y38), 315532800), 2146262400 - 100LL * 365 * 86400 - 25 * 86400);
}

TEST(HttpMeta, FormatWritesWhatParseReads)
{
    char buf[HTTP_DATE_SIZE];
    ASSERT_EQ(httpdate_format(T1994, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Sun, 06 Nov 1994 08:49:37 GMT");
    for (int64_t t : {(int64_t)0, (int64_t)-1, (int64_t)1709251199, NOW, (int64_t)-62135596800LL,
                      (int64_t)253402300799LL}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(httpdate_format(t, buf, sizeof buf), 0);
        EXPECT_EQ(httpdate_parse(buf, strlen(buf), NOW), t);
    }
    // Too small a buffer or a year outside 1..9999: nothing written.
    EXPECT_EQ(httpdate_format(NOW, buf, HTTP_DATE_SIZE - 1), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(httpdate_format(253402300800LL, buf, sizeof buf), -1);
    EXPECT_EQ(httpdate_format(INT64_MIN, buf, sizeof buf), -1);
}

TEST(HttpMeta, CacheControlDirectives)
{
    struct Row {
        const char *value;
        int64_t maxage;
        bool nostore, nocache, mustrevalidate;
    } rows[] = {
        // value                                           max-age  no-store no-cache must-reval.
        {"max-age=3600", 3600, false, false, false},
        {"MAX-AGE=3600", 3600, false, false, false},
        {"public, max-age=604800, immutable", 604800, false, false, false},
        {"  max-age = 60 ,no-store", 60, true, false, false},
        {"max-age=\"120\"", 120, false, false, false},       // quoted value
        {"no-cache=\"Set-Cookie, X-Foo\", max-age=5", 5, false, true, false},  // comma in quotes
        {"private=\"a\\\"b,c\", max-age=7", 7, false, false, false},  // escaped quote in quotes
        {"s-maxage=100", HTTP_ABSENT, false, false, false},  // for shared caches only
        {"s-maxage=100, max-age=10", 10, false, false, false},
        {"max-age=10, max-age=20", 10, false, false, false}, // the first counts
        {"max-age=abc", 0, false, false, false},             // unreadable: stale at once
        {"max-age", 0, false, false, false},
        {"max-age=-5", 0, false, false, false},
        {"max-age=99999999999999999999", HTTP_LIFETIME_MOST, false, false, false},
        {"No-Store", HTTP_ABSENT, true, false, false},
        {"no-cache, must-revalidate", HTTP_ABSENT, false, true, true},
        {"no-storex, xno-cache", HTTP_ABSENT, false, false, false},  // whole tokens only
        {",,, ,", HTTP_ABSENT, false, false, false},
        {"=5, max-age=9", 9, false, false, false},
        {"foo=\"unterminated, max-age=9", HTTP_ABSENT, false, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        HttpMeta m = parse(std::string("HTTP/1.1 200 OK\r\nCache-Control: ") + r.value + "\r\n\r\n");
        EXPECT_EQ(m.maxage, r.maxage);
        EXPECT_EQ(m.nostore, r.nostore);
        EXPECT_EQ(m.nocache, r.nocache);
        EXPECT_EQ(m.mustrevalidate, r.mustrevalidate);
    }
    // Directives on separate lines add up.
    HttpMeta m = parse("HTTP/1.1 200 OK\r\ncache-control: no-store\r\nCache-Control: max-age=9\r\n");
    EXPECT_TRUE(m.nostore);
    EXPECT_EQ(m.maxage, 9);
}

TEST(HttpMeta, ValidatorsAndFields)
{
    struct Row {
        const char *field;
        const char *etag;
    } etags[] = {
        {"ETag: \"5f3c-1a2b\"", "\"5f3c-1a2b\""},
        {"ETag: W/\"weak\"", "W/\"weak\""},          // weak, kept as received
        {"etag:   \"\"  ", "\"\""},                   // empty tag is a tag
        // Not entity-tags, but what some servers send (a bare hash): kept as they came,
        // to be sent back so.
        {"ETag: 3a5f9c0e1d", "3a5f9c0e1d"},
        {"ETag: \"in\"side\"", "\"in\"side\""},
        {"ETag: \"sp ace\"", "\"sp ace\""},
        {"ETag: w/\"lower\"", "w/\"lower\""},
        {"ETag: \"", "\""},
        // What cannot go back in a header line.
        {"ETag:   ", ""},
        {"ETag: a\tb", ""},
        {"ETag: a\rb", ""},
        {"ETag: a\x7f", ""},
        {"ETag: a\x01", ""},
    };
    for (const Row &r : etags) {
        SCOPED_TRACE(r.field);
        EXPECT_STREQ(parse(std::string("HTTP/1.1 200 OK\r\n") + r.field + "\r\n").etag, r.etag);
    }
    // Bounded: a tag that fits is kept whole, one byte more and none is kept.
    std::string fits = "\"" + std::string(HTTP_ETAG_SIZE - 3, 'a') + "\"";
    std::string over = "\"" + std::string(HTTP_ETAG_SIZE - 2, 'a') + "\"";
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nETag: " + fits + "\r\n").etag, fits);
    EXPECT_STREQ(parse("HTTP/1.1 200 OK\r\nETag: " + over + "\r\n").etag, "");

    HttpMeta m = parse("HTTP/2 200\r\n"
                       "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                       "last-modified: Sunday, 06-Nov-94 08:00:00 GMT\r\n"
                       "Content-Encoding: gzip\r\n"
                       "Age: 12\r\n"
                       "X-Other: Expires: never\r\n"
                       " continued: line\r\n");
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(m.date, T1994);
    EXPECT_EQ(m.lastmodified, T1994 - 49 * 60 - 37);
    EXPECT_STREQ(m.encoding, "gzip");
    EXPECT_EQ(m.age, 12);
    EXPECT_EQ(m.expires, HTTP_ABSENT);
    EXPECT_STREQ(parse("HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n").encoding, "");
    EXPECT_STREQ(parse("HTTP/1.1 200 OK\r\nContent-Encoding: gzip, BR\r\n").encoding, "br");

    // After a redirect only the last answer counts.
    m = parse("HTTP/1.1 301 Moved Permanently\r\nLocation: https://x/\r\nCache-Control: no-store\r\n"
              "ETag: \"old\"\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"new\"\r\n\r\n");
    EXPECT_EQ(m.status, 200);
    EXPECT_FALSE(m.nostore);
    EXPECT_STREQ(m.etag, "\"new\"");
    EXPECT_EQ(m.now, NOW);
    // A line that only looks like a status line starts nothing.
    m = parse("HTTP/1.1 200 OK\r\nETag: \"a\"\r\nHTTP/1.1 2000\r\nHTTPX 404\r\n");
    EXPECT_EQ(m.status, 200);
    EXPECT_STREQ(m.etag, "\"a\"");
}

// A 304 renews the stored response only when the request carried a validator and the
// answer names the response asked about (RFC 9111 4.3.4).
TEST(HttpMeta, NotModifiedRenewsOnlyTheResponseAskedAbout)
{
    const int64_t LM = T1994;
    const std::string LMFIELD = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    struct Row {
        const char *what;
        std::string fields;    // of the 304
        const char *etag;      // If-None-Match sent, "" none
        int64_t lastmodified;  // If-Modified-Since sent
        int renews;
    } rows[] = {
        {"the ETag asked about", "ETag: \"a\"\r\n", "\"a\"", HTTP_ABSENT, 1},
        {"an unquoted one, the same", "ETag: 3a5f\r\n", "3a5f", HTTP_ABSENT, 1},
        {"weak against strong", "ETag: W/\"a\"\r\n", "\"a\"", HTTP_ABSENT, 1},
        {"another ETag", "ETag: \"b\"\r\n", "\"a\"", LM, 0},
        {"an ETag, asked by date only", "ETag: \"a\"\r\n", "", LM, 0},
        {"the Last-Modified asked about", LMFIELD, "", LM, 1},
        {"another Last-Modified", LMFIELD, "\"a\"", LM + 1, 0},
        {"no validator, asked with one", "Cache-Control: max-age=60\r\n", "\"a\"", HTTP_ABSENT, 1},
        {"asked without validators", "ETag: \"a\"\r\n", "", HTTP_ABSENT, 0},
        {"asked without validators, naming none", "", "", HTTP_ABSENT, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(httpmeta_renews(parse("HTTP/1.1 304 Not Modified\r\n" + r.fields), r.etag, r.lastmodified), r.renews);
    }
}

TEST(HttpMeta, FreshnessAtTileScale)
{
    const char *DATE = "Date: Thu, 01 Jan 2026 00:00:00 GMT\r\n";
    struct Row {
        const char *what;
        std::string headers;
        int64_t now;
        bool store;
        int64_t staleat;
    } rows[] = {
        {"max-age", "Cache-Control: max-age=3600\r\n", NOW, true, NOW + 3600},
        {"max-age wins over Expires", "Cache-Control: max-age=60\r\nExpires: Fri, 02 Jan 2026 00:00:00 GMT\r\n",
         NOW, true, NOW + 60},
        {"Expires - Date", std::string(DATE) + "Expires: Fri, 02 Jan 2026 00:00:00 GMT\r\n", NOW, true,
         NOW + 86400},
        // The device's clock is a year late: Expires - Date still gives one day.
        {"Expires - Date, clock late", std::string(DATE) + "Expires: Fri, 02 Jan 2026 00:00:00 GMT\r\n",
         NOW - 365 * 86400, true, NOW - 365 * 86400 + 86400},
        {"Expires without Date", "Expires: Fri, 02 Jan 2026 00:00:00 GMT\r\n", NOW - 100, true,
         NOW + 86400},
        {"Expires in the past", std::string(DATE) + "Expires: Wed, 31 Dec 2025 00:00:00 GMT\r\n", NOW,
         true, NOW},
        {"invalid Expires is expired", "Expires: 0\r\n", NOW, true, NOW},
        {"nothing said: 7 days", "", NOW, true, NOW + 7 * 86400},
        {"Age is taken off", "Cache-Control: max-age=3600\r\nAge: 600\r\n", NOW, true, NOW + 3000},
        {"Age past the lifetime", "Cache-Control: max-age=60\r\nAge: 600\r\n", NOW, true, NOW},
        {"no-cache", "Cache-Control: no-cache, max-age=3600\r\n", NOW, true, NOW},
        {"no-store", "Cache-Control: no-store, max-age=3600\r\n", NOW, false, NOW + 3600},
        {"huge max-age is capped", "Cache-Control: max-age=999999999999\r\n", NOW, true,
         NOW + HTTP_LIFETIME_MOST},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        HttpMeta m = parse("HTTP/1.1 200 OK\r\n" + r.headers + "\r\n", r.now);
        HttpFresh f = httpmeta_fresh(m);
        EXPECT_EQ(f.store, r.store);
        EXPECT_EQ(f.staleat, r.staleat);
    }
    // Only a 2xx answer or a 304 renewal is stored.
    for (int status : {100, 204, 301, 304, 404, 429, 500, 503}) {
        SCOPED_TRACE(status);
        HttpMeta m = parse("HTTP/1.1 " + std::to_string(status) + " X\r\n");
        EXPECT_EQ(httpmeta_fresh(m).store, (status >= 200 && status < 300) || status == 304);
    }
    // Far ends of the clock do not wrap.
    EXPECT_EQ(httpmeta_fresh(parse("HTTP/1.1 200 OK\r\nCache-Control: max-age=100\r\n", INT64_MAX - 5)).staleat,
              INT64_MAX);
}

TEST(HttpMeta, RetryAfterPausesOnlyRateLimits)
{
    struct Row {
        int status;
        const char *headers;
        int64_t pause;
    } rows[] = {
        {429, "Retry-After: 120\r\n", 120},
        {503, "Retry-After: 7\r\n", 7},
        {429, "", HTTP_RETRY_DEFAULT},                        // absent
        {429, "Retry-After: soon\r\n", HTTP_RETRY_DEFAULT},   // invalid
        {429, "Retry-After: -3\r\n", HTTP_RETRY_DEFAULT},
        {429, "Retry-After: 86400\r\n", HTTP_RETRY_MOST},     // at most 5 minutes
        {429, "Retry-After: 99999999999999999999999\r\n", HTTP_RETRY_MOST},
        {429, "Retry-After: 0\r\n", 0},
        // a date, against the answer's own Date; without one against now
        {503, "Date: Thu, 01 Jan 2026 00:00:00 GMT\r\nRetry-After: Thu, 01 Jan 2026 00:01:30 GMT\r\n", 90},
        {503, "Retry-After: Thu, 01 Jan 2026 00:01:30 GMT\r\nDate: Thu, 01 Jan 2026 00:00:30 GMT\r\n", 60},
        {503, "Retry-After: Thu, 01 Jan 2026 00:00:45 GMT\r\n", 45},
        {503, "Retry-After: Thu, 01 Jan 2026 02:00:00 GMT\r\n", HTTP_RETRY_MOST},
        {503, "Retry-After: Wed, 31 Dec 2025 00:00:00 GMT\r\n", 0},  // already past
        {200, "Retry-After: 120\r\n", 0},
        {404, "", 0},
        {500, "Retry-After: 120\r\n", 0},
        {301, "Retry-After: 120\r\n", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.status << " " << r.headers);
        HttpMeta m = parse("HTTP/1.1 " + std::to_string(r.status) + " X\r\n" + r.headers);
        EXPECT_EQ(httpmeta_retry(m), r.pause);
    }
}
