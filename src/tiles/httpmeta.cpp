// Reading response headers into HttpMeta and the freshness and back-off rules at tile
// scale. Keeps no state: each function writes only the record it is given.
#include "tiles/httpmeta.h"

#include <cstdio>
#include <cstring>

// ---- constants ---------------------------------------------------------------------
static const char *const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const DAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const LONGDAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
static const int64_t DAY = 86400;                // seconds
static const int64_t YEAR_MOST = 9999;           // latest year an HTTP-date may name
static const int64_t CENTURY_WINDOW = 50;        // two-digit years: at most this far ahead, years

// ---- small readers over [p, end) -----------------------------------------------------

static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
static bool isws(char c) { return c == ' ' || c == '\t'; }
static bool isdigitc(char c) { return c >= '0' && c <= '9'; }

static void skipws(const char *&p, const char *end)
{
    while (p < end && isws(*p))
        p++;
}

static void trimws(const char *p, const char *&end)
{
    while (end > p && (isws(end[-1]) || end[-1] == '\r' || end[-1] == '\n'))
        end--;
}

// Case-insensitive comparison of [p, p + n) with word (all of it).
static bool sameword(const char *p, size_t n, const char *word)
{
    if (strlen(word) != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (lower(p[i]) != lower(word[i]))
            return false;
    return true;
}

// Reads exactly n digits. Returns false when they are not all there.
static bool digits(const char *&p, const char *end, int n, int64_t &v)
{
    v = 0;
    for (int i = 0; i < n; i++, p++) {
        if (p >= end || !isdigitc(*p))
            return false;
        v = v * 10 + (*p - '0');
    }
    return true;
}

static bool expect(const char *&p, const char *end, char c)
{
    if (p >= end || *p != c)
        return false;
    p++;
    return true;
}

// Reads one of the names (case-insensitive, exactly as long as the name); its index or -1.
static int name(const char *&p, const char *end, const char *const *names, int count)
{
    for (int i = 0; i < count; i++) {
        size_t n = strlen(names[i]);
        if ((size_t)(end - p) >= n && sameword(p, n, names[i])) {
            p += n;
            return i;
        }
    }
    return -1;
}

// ---- HTTP-date -----------------------------------------------------------------------

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
static int64_t daysfromcivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static void civilfromdays(int64_t z, int64_t &y, int64_t &m, int64_t &d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

// a - b and a + b, held inside int64_t.
static int64_t satsub(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

static int64_t satadd(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

// Whole days since 1970 of t, rounded down.
static int64_t daysof(int64_t t) { return t / DAY - (t % DAY < 0 ? 1 : 0); }

static bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The time of a checked civil date and time, or HTTP_INVALID.
static int64_t maketime(int64_t y, int64_t mon, int64_t d, int64_t h, int64_t mi, int64_t s)
{
    static const int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > YEAR_MOST || mon < 0 || mon > 11 || h > 23 || mi > 59 || s > 60)
        return HTTP_INVALID;
    int64_t most = MONTH_DAYS[mon] + (mon == 1 && leap(y));
    if (d < 1 || d > most)
        return HTTP_INVALID;
    return daysfromcivil(y, mon + 1, d) * DAY + h * 3600 + mi * 60 + s;
}

// "HH:MM:SS"
static bool hms(const char *&p, const char *end, int64_t &h, int64_t &mi, int64_t &s)
{
    return digits(p, end, 2, h) && expect(p, end, ':') && digits(p, end, 2, mi) &&
           expect(p, end, ':') && digits(p, end, 2, s);
}

static bool gmt(const char *&p, const char *end)
{
    if (end - p < 3 || !sameword(p, 3, "GMT"))
        return false;
    p += 3;
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
static int64_t fixdate(const char *p, const char *end)
{
    int64_t d, y, h, mi, s;
    if (name(p, end, DAYS, 7) < 0 || !expect(p, end, ',') || !expect(p, end, ' ') ||
        !digits(p, end, 2, d) || !expect(p, end, ' '))
        return HTTP_INVALID;
    int mon = name(p, end, MONTHS, 12);
    if (mon < 0 || !expect(p, end, ' ') || !digits(p, end, 4, y) || !expect(p, end, ' ') ||
        !hms(p, end, h, mi, s) || !expect(p, end, ' ') || !gmt(p, end) || p != end)
        return HTTP_INVALID;
    return maketime(y, mon, d, h, mi, s);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
static int64_t rfc850(const char *p, const char *end, int64_t now)
{
    int64_t d, yy, h, mi, s;
    if (name(p, end, LONGDAYS, 7) < 0 || !expect(p, end, ',') || !expect(p, end, ' ') ||
        !digits(p, end, 2, d) || !expect(p, end, '-'))
        return HTTP_INVALID;
    int mon = name(p, end, MONTHS, 12);
    if (mon < 0 || !expect(p, end, '-') || !digits(p, end, 2, yy) || !expect(p, end, ' ') ||
        !hms(p, end, h, mi, s) || !expect(p, end, ' ') || !gmt(p, end) || p != end)
        return HTTP_INVALID;
    // The year of the current century, or of the last when that is over 50 years ahead.
    int64_t nowy = 1970, nowm, nowd;
    if (now != HTTP_ABSENT && now != HTTP_INVALID)
        civilfromdays(daysof(now), nowy, nowm, nowd);
    int64_t y = nowy - nowy % 100 + yy;
    if (y > nowy + CENTURY_WINDOW)
        y -= 100;
    return maketime(y, mon, d, h, mi, s);
}

// "Sun Nov  6 08:49:37 1994"
static int64_t ascdate(const char *p, const char *end)
{
    int64_t d, y, h, mi, s;
    if (name(p, end, DAYS, 7) < 0 || !expect(p, end, ' '))
        return HTTP_INVALID;
    int mon = name(p, end, MONTHS, 12);
    if (mon < 0 || !expect(p, end, ' '))
        return HTTP_INVALID;
    if (p < end && *p == ' ') {
        p++;
        if (!digits(p, end, 1, d))
            return HTTP_INVALID;
    } else if (!digits(p, end, 2, d)) {
        return HTTP_INVALID;
    }
    if (!expect(p, end, ' ') || !hms(p, end, h, mi, s) || !expect(p, end, ' ') ||
        !digits(p, end, 4, y) || p != end)
        return HTTP_INVALID;
    return maketime(y, mon, d, h, mi, s);
}

int64_t httpdate_parse(const char *text, size_t len, int64_t now)
{
    if (!text)
        return HTTP_INVALID;
    const char *p = text, *end = text + len;
    skipws(p, end);
    trimws(p, end);
    // The form shows in what follows the day name.
    const char *q = p;
    while (q < end && ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z')))
        q++;
    if (q - p == 3 && q < end && *q == ',')
        return fixdate(p, end);
    if (q - p > 3 && q < end && *q == ',')
        return rfc850(p, end, now);
    if (q - p == 3 && q < end && *q == ' ')
        return ascdate(p, end);
    return HTTP_INVALID;
}

int httpdate_format(int64_t t, char *buf, size_t size)
{
    if (size > 0)
        buf[0] = '\0';
    // Years 1..9999 only: the range maketime accepts.
    static const int64_t FIRST = -62135596800LL, LAST = 253402300799LL;
    if (size < HTTP_DATE_SIZE || t < FIRST || t > LAST)
        return -1;
    int64_t days = daysof(t), secs = t - days * DAY;
    int64_t y, m, d;
    civilfromdays(days, y, m, d);
    int weekday = (int)(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    snprintf(buf, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[weekday], (int)d,
             MONTHS[m - 1], (int)y, (int)(secs / 3600), (int)(secs / 60 % 60), (int)(secs % 60));
    return 0;
}

// ---- fields --------------------------------------------------------------------------

// delta-seconds: 1*DIGIT, capped as RFC 9111 asks. Returns -1 when it is not one.
static int64_t deltaseconds(const char *p, const char *end)
{
    if (p >= end)
        return -1;
    int64_t v = 0;
    for (; p < end; p++) {
        if (!isdigitc(*p))
            return -1;
        if (v < HTTP_LIFETIME_MOST)
            v = v * 10 + (*p - '0');
    }
    return v < HTTP_LIFETIME_MOST ? v : HTTP_LIFETIME_MOST;
}

int httpmeta_etagok(const char *text, size_t len)
{
    if (!text || len == 0 || len + 1 > HTTP_ETAG_SIZE)
        return 0;
    // Quoted or not (some servers send a bare token): it goes back byte for byte, so
    // only what cannot stand in a header line is refused.
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7f)
            return 0;
    }
    return 1;
}

// The opaque part of an ETag: without its weakness prefix "W/".
static const char *opaque(const char *etag)
{
    return etag[0] == 'W' && etag[1] == '/' && etag[2] ? etag + 2 : etag;
}

int httpmeta_renews(const HttpMeta &m, const char *etag, int64_t lastmodified)
{
    bool askedtag = etag && etag[0];
    if (!askedtag && lastmodified == HTTP_ABSENT)
        return 0;  // an unconditional request: a 304 to it says nothing of what is stored
    if (m.etag[0])
        return askedtag && strcmp(opaque(m.etag), opaque(etag)) == 0;
    if (m.lastmodified != HTTP_ABSENT)
        return m.lastmodified == lastmodified;
    // It names no response: it answers the condition asked, on the validators sent.
    return 1;
}

// One directive of Cache-Control: name [= value], the value unquoted.
static void directive(HttpMeta &m, const char *n, size_t nlen, const char *v, size_t vlen, bool hasvalue)
{
    if (sameword(n, nlen, "no-store"))
        m.nostore = true;
    else if (sameword(n, nlen, "no-cache"))
        m.nocache = true;  // with or without field names: revalidate every use
    else if (sameword(n, nlen, "must-revalidate"))
        m.mustrevalidate = true;
    else if (sameword(n, nlen, "max-age") && m.maxage == HTTP_ABSENT) {
        // The first max-age counts; one without a number makes the answer stale.
        int64_t d = hasvalue ? deltaseconds(v, v + vlen) : -1;
        m.maxage = d < 0 ? 0 : d;
    }
    // s-maxage and the rest are for shared caches or change nothing here.
}

// Cache-Control: a comma-separated list; commas inside quoted values do not split it.
static void cachecontrol(HttpMeta &m, const char *p, const char *end)
{
    while (p < end) {
        skipws(p, end);
        const char *n = p;
        while (p < end && *p != '=' && *p != ',' && !isws(*p))
            p++;
        const char *nend = p;
        skipws(p, end);
        const char *v = p, *vend = p;
        bool hasvalue = false;
        char unquoted[64];
        size_t ulen = 0;
        if (p < end && *p == '=') {
            hasvalue = true;
            p++;
            skipws(p, end);
            if (p < end && *p == '"') {
                // quoted-string: backslash escapes one byte; kept unquoted when short
                for (p++; p < end && *p != '"'; p++) {
                    if (*p == '\\' && p + 1 < end)
                        p++;
                    if (ulen < sizeof unquoted)
                        unquoted[ulen++] = *p;
                }
                if (p < end)
                    p++;
                v = unquoted, vend = unquoted + (ulen < sizeof unquoted ? ulen : 0);
                if (ulen >= sizeof unquoted)
                    v = vend = unquoted;  // too long to be a number: no value
            } else {
                v = p;
                while (p < end && *p != ',' && !isws(*p))
                    p++;
                vend = p;
            }
            skipws(p, end);
        }
        if (nend > n)
            directive(m, n, (size_t)(nend - n), v, (size_t)(vend - v), hasvalue);
        // Whatever is left of a malformed member, up to the next comma.
        while (p < end && *p != ',')
            p++;
        if (p < end)
            p++;
    }
}

// A status line "HTTP/x[.y] NNN ...": starts the record afresh. False when it is none.
static bool statusline(HttpMeta &m, const char *p, const char *end)
{
    if (end - p < 5 || strncmp(p, "HTTP/", 5) != 0)
        return false;
    p += 5;
    while (p < end && *p != ' ')
        p++;
    skipws(p, end);
    int64_t code;
    if (!digits(p, end, 3, code) || (p < end && *p != ' '))
        return false;
    httpmeta_start(m, m.now);
    m.status = (int)code;
    return true;
}

void httpmeta_start(HttpMeta &m, int64_t now)
{
    m = HttpMeta{};
    m.now = now;
    m.date = m.expires = m.lastmodified = m.maxage = m.retryafter = m.retryat = HTTP_ABSENT;
}

void httpmeta_line(HttpMeta &m, const char *line, size_t len)
{
    if (!line)
        return;
    const char *p = line, *end = line + len;
    trimws(p, end);
    if (statusline(m, p, end))
        return;
    // field-name ":" OWS value OWS; a line that starts with white space (an obsolete
    // continuation) or has no colon is no field.
    const char *colon = (const char *)memchr(p, ':', (size_t)(end - p));
    if (!colon || colon == p || isws(*p))
        return;
    const char *n = p;
    size_t nlen = (size_t)(colon - p);
    const char *v = colon + 1;
    skipws(v, end);
    size_t vlen = (size_t)(end - v);
    // Of a field given twice, the first counts (Cache-Control's lines add up).
    if (sameword(n, nlen, "cache-control")) {
        cachecontrol(m, v, end);
    } else if (sameword(n, nlen, "date")) {
        if (m.date == HTTP_ABSENT) {
            int64_t t = httpdate_parse(v, vlen, m.now);
            m.date = t == HTTP_INVALID ? HTTP_ABSENT : t;
        }
    } else if (sameword(n, nlen, "expires")) {
        if (m.expires == HTTP_ABSENT)
            m.expires = httpdate_parse(v, vlen, m.now);  // invalid: already expired
    } else if (sameword(n, nlen, "last-modified")) {
        if (m.lastmodified == HTTP_ABSENT) {
            int64_t t = httpdate_parse(v, vlen, m.now);
            m.lastmodified = t == HTTP_INVALID ? HTTP_ABSENT : t;
        }
    } else if (sameword(n, nlen, "etag")) {
        if (!m.etag[0] && httpmeta_etagok(v, vlen)) {
            memcpy(m.etag, v, vlen);
            m.etag[vlen] = '\0';
        }
    } else if (sameword(n, nlen, "age")) {
        int64_t a = deltaseconds(v, end);
        if (a >= 0)
            m.age = a;
    } else if (sameword(n, nlen, "retry-after")) {
        if (m.retryafter == HTTP_ABSENT && m.retryat == HTTP_ABSENT) {
            int64_t d = deltaseconds(v, end);
            int64_t t = d < 0 ? httpdate_parse(v, vlen, m.now) : HTTP_INVALID;
            if (d >= 0)
                m.retryafter = d;
            else if (t != HTTP_INVALID)
                m.retryat = t;
        }
    } else if (sameword(n, nlen, "content-encoding")) {
        // The last coding applied; "identity" is none.
        const char *c = v;
        for (const char *q = v; q < end; q++)
            if (*q == ',')
                c = q + 1;
        skipws(c, end);
        size_t clen = (size_t)(end - c);
        if (clen < HTTP_ENCODING_SIZE && !sameword(c, clen, "identity")) {
            for (size_t i = 0; i < clen; i++)
                m.encoding[i] = lower(c[i]);
            m.encoding[clen] = '\0';
        }
    }
}

void httpmeta_parse(HttpMeta &m, const char *block, size_t len)
{
    if (!block)
        return;
    const char *p = block, *end = block + len;
    while (p < end) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *lend = nl ? nl : end;
        httpmeta_line(m, p, (size_t)(lend - p));
        p = nl ? nl + 1 : end;
    }
}

HttpFresh httpmeta_fresh(const HttpMeta &m)
{
    HttpFresh f{};
    f.store = !m.nostore && ((m.status >= 200 && m.status <= 299) || m.status == 304);
    int64_t lifetime;
    if (m.nocache)
        lifetime = 0;
    else if (m.maxage != HTTP_ABSENT)
        lifetime = m.maxage;
    else if (m.expires == HTTP_INVALID)
        lifetime = 0;
    else if (m.expires != HTTP_ABSENT) {
        // Against the server's own Date, so that a wrong clock here changes nothing.
        int64_t from = m.date != HTTP_ABSENT ? m.date : m.now;
        lifetime = m.expires > from ? satsub(m.expires, from) : 0;
    } else
        lifetime = HTTP_DEFAULT_LIFETIME;
    if (lifetime > HTTP_LIFETIME_MOST)
        lifetime = HTTP_LIFETIME_MOST;
    lifetime -= m.age < lifetime ? m.age : lifetime;
    f.staleat = satadd(m.now, lifetime);
    return f;
}

int64_t httpmeta_retry(const HttpMeta &m)
{
    if (m.status != 429 && m.status != 503)
        return 0;
    int64_t pause = m.retryafter;
    if (m.retryat != HTTP_ABSENT) {
        // A date is read against the server's own Date, as Expires is.
        int64_t from = m.date != HTTP_ABSENT ? m.date : m.now;
        pause = m.retryat > from ? satsub(m.retryat, from) : 0;
    }
    if (pause == HTTP_ABSENT)
        return HTTP_RETRY_DEFAULT;
    return pause < HTTP_RETRY_MOST ? pause : HTTP_RETRY_MOST;
}
