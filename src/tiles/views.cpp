// The view table, the URL templates read from urls.txt, URL building and the tile
// download into response. readurls() alone writes _url; buildurl() alone formats them.
#include "tiles/views.h"

#include <cctype>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>

#include "core/files.h"
#include "core/init.h"
#include "tiles/fetch.h"
#include "tiles/local.h"

// ---- tile sources ------------------------------------------------------------------
const char *const viewname[VIEWS] = {
    "Google Maps / Map",          // 0
    "Google Maps / Satellite",    // 1
    "Google Maps / Hybrid",       // 2
    "Google Maps / Terrain",      // 3
    "Virtual Earth / Road",       // 4
    "Virtual Earth / Aerial",     // 5
    "Virtual Earth / Hybrid",     // 6
    "Virtual Earth / Hill",       // 7
    "Yahoo! Maps / Map",          // 8
    "Yahoo! Maps / Satellite",    // 9
    "Yahoo! Maps / Hybrid",       // 10
    "OpenStreetMap / Mapnik",     // 11
    "OpenStreetMap / Osmarender", // 12
    "",                           // 13: no view
    "Google Moon / Apollo",       // 14
    "Google Moon / Elevation",    // 15
    "Google Mars / Visible",      // 16
    "Google Mars / Elevation",    // 17
    "Google Mars / Infrared",     // 18
    "Google Sky / Visible",       // 19
    "Google Sky / Infrared",      // 20
    "Google Sky / Microwave",     // 21
    "Google Sky / Historical",    // 22
};
char *_url[VIEWS];                     // templates from urls.txt, heap copies; NULL for 13
unsigned char response[RESPONSE_SIZE]; // the download buffer, bytes
int server_count;                      // URLs built for views 0..3, count

static char qrst_buf[100];     // result of xyz2qrst, characters
static char quadkey_buf[100];  // result of xyz2quadkey, characters

static const char *const USER_AGENT = "Orvista 2.2";
static const long TIMEOUT = 10;           // seconds for a whole transfer
static const int WORD_SIZE = 1024;        // read buffer of one urls.txt word, bytes
static const int MAX_FIELD = 1023;        // largest width or precision in a template
static const int MAX_ARGS = 4;            // most arguments any view passes

// What each view passes to its template, in order: i an int, s a string
// (server digit, qrst string or quadkey). Index 13 passes nothing and has no template.
enum Arg { A_INT = 'i', A_STR = 's' };
static const char *const VIEWARGS[VIEWS] = {
    // arguments         view: what they are
    "iiii",  //  0: server digit, x, y, z
    "is",    //  1: server digit, qrst
    "iiii",  //  2: server digit, x, y, z
    "iiii",  //  3: server digit, x, y, z
    "s",     //  4: quadkey
    "s",     //  5: quadkey
    "s",     //  6: quadkey
    "s",     //  7: quadkey
    "iii",   //  8: x, 2^(16-z)-1-y, z+1
    "iii",   //  9: x, 2^(16-z)-1-y, z+1
    "iii",   // 10: x, 2^(16-z)-1-y, z+1
    "iii",   // 11: 17-z, x, y
    "iii",   // 12: 17-z, x, y
    "",      // 13: none
    "iii",   // 14: 17-z, x, 2^(17-z)-1-y
    "iii",   // 15: 17-z, x, 2^(17-z)-1-y
    "s",     // 16: qrst
    "s",     // 17: qrst
    "s",     // 18: qrst
    "iii",   // 19: x, y, 17-z
    "iii",   // 20: 17-z, x, y
    "iii",   // 21: 17-z, x, y
    "iii",   // 22: 17-z, x, y
};

// One conversion of a template, as parsed by parseconversion().
struct Conversion {
    size_t len;        // characters from the '%' to the conversion letter, inclusive
    char kind;         // A_INT, A_STR, or '%' for a literal percent sign
    const char *error; // NULL when the conversion is usable
    char format[24];   // the same conversion rebuilt with each flag once, for snprintf
};

// Parses the conversion that starts at the '%' in p.
static Conversion parseconversion(const char *p)
{
    Conversion sp = {1, 0, nullptr, ""};
    const char *q = p + 1;
    if (*q == '%') {
        sp.len = 2;
        sp.kind = '%';
        return sp;
    }
    char flags[8] = "";
    size_t nflags = 0;
    for (; *q && strchr("-+ #0", *q); q++)
        if (!strchr(flags, *q))
            flags[nflags++] = *q;
    long width = -1, precision = -1;
    for (; isdigit((unsigned char)*q) && width <= MAX_FIELD; q++)
        width = (width < 0 ? 0 : width * 10) + (*q - '0');
    if (*q == '.') {
        precision = 0;
        for (q++; isdigit((unsigned char)*q) && precision <= MAX_FIELD; q++)
            precision = precision * 10 + (*q - '0');
    }
    sp.len = (size_t)(q - p) + 1;
    if (width > MAX_FIELD || precision > MAX_FIELD)
        sp.error = "width or precision over 1023 in a conversion";
    else if (*q == '\0')
        sp.error = "template ends inside a conversion";
    else if (*q == '*')
        sp.error = "'*' width or precision in a conversion";
    else if (strchr("hlLqjzt", *q))
        sp.error = "length modifier in a conversion";
    else if (strchr("diuxXo", *q))
        sp.kind = A_INT;
    else if (*q == 's')
        sp.kind = A_STR;
    else
        sp.error = "conversion other than d, i, u, x, X, o, s or %";
    if (sp.error)
        return sp;
    int n = snprintf(sp.format, sizeof sp.format, "%%%s", flags);
    if (width >= 0)
        n += snprintf(sp.format + n, sizeof sp.format - n, "%ld", width);
    if (precision >= 0)
        n += snprintf(sp.format + n, sizeof sp.format - n, ".%ld", precision);
    snprintf(sp.format + n, sizeof sp.format - n, "%c", *q);
    return sp;
}

const char *checkurl(int v, const char *tmpl)
{
    if (v < 0 || v >= VIEWS || v == NOVIEW)
        return "no such view";
    if (!tmpl)
        return "no template";
    const char *args = VIEWARGS[v];
    size_t used = 0;
    for (const char *p = tmpl; *p; p++) {
        if (*p != '%')
            continue;
        Conversion sp = parseconversion(p);
        if (sp.error)
            return sp.error;
        p += sp.len - 1;
        if (sp.kind == '%')
            continue;
        if (used >= strlen(args))
            return "template asks for more arguments than the view passes";
        if (args[used] != sp.kind)
            return sp.kind == A_INT ? "integer conversion where the view passes a string"
                                    : "string conversion where the view passes an integer";
        used++;
    }
    return nullptr;
}

// Frees every template and empties _url.
static void freeurls()
{
    local_close();
    for (char *&u : _url) {
        free(u);
        u = nullptr;
    }
}

// Reads the next whitespace-delimited word of f into buf, as scanf "%s" would but never
// past size - 1 characters. Returns its length, -1 at end of file, -2 when it is longer.
static int readword(FILE *f, char *buf, int size)
{
    int c;
    while ((c = fgetc(f)) != EOF && isspace(c))
        ;
    if (c == EOF)
        return -1;
    int n = 0;
    while (c != EOF && !isspace(c)) {
        if (n == size - 1)
            return -2;
        buf[n++] = (char)c;
        c = fgetc(f);
    }
    buf[n] = '\0';
    return n;
}

int readurls(const char *path)
{
    freeurls();
    FILE *f = file_stream(path);
    if (!f)
        return -1;
    char word[WORD_SIZE];
    int result = 0;
    for (int i = 0; i < VIEWS && result == 0; i++) {
        if (i == NOVIEW)
            continue;
        int n = readword(f, word, sizeof word);
        if (n == -1) {
            result = -1;
            break;
        }
        // An MBTiles path is no template; a file: pattern is checked as one.
        const char *mbtiles = n >= 0 ? local_mbtiles(word) : nullptr;
        const char *problem = n == -2 ? "word longer than 1023 bytes" : mbtiles ? nullptr : checkurl(i, word);
        if (problem) {
            fprintf(stderr, "%s: view %d: %s\n", path, i, problem);
            result = -1;
            break;
        }
        _url[i] = (char *)malloc((size_t)n + 1);
        if (!_url[i]) {
            result = -1;
            break;
        }
        memcpy(_url[i], word, (size_t)n + 1);
        if (mbtiles)
            local_open(i, mbtiles, path);
    }
    fclose(f);
    if (result != 0)
        freeurls();
    return result;
}

// 2^e - 1 - y as an int, the power taken in double precision and cut to an int first.
static int fromedge(int e, int y)
{
    double p = pow(2.0, e);
    long long power = p >= (double)INT_MAX ? INT_MAX : p <= (double)INT_MIN ? INT_MIN : (long long)p;
    return (int)(power - 1 - (long long)y);
}

// The server digit of the next URL of view v, advancing server_count; 0 for a tile file
// of a local view, which has no servers.
static int serverdigit(int v)
{
    if (local_view(v))
        return 0;
    server_count++;
    return server_count % 4;
}

int buildurl(char *buf, size_t size, int x, int y, int z, int v)
{
    if (size == 0)
        return -1;
    buf[0] = '\0';
    if (v < 0 || v >= VIEWS || !_url[v])
        return -1;

    // The view's arguments, in the order its template takes them.
    int ints[MAX_ARGS] = {0};
    const char *str = "";
    switch (v) {
    case 0: case 2: case 3:
        ints[0] = serverdigit(v), ints[1] = x, ints[2] = y, ints[3] = z;
        break;
    case 1:
        ints[0] = serverdigit(v);
        str = xyz2qrst(x, y, z);
        break;
    case 4: case 5: case 6: case 7:
        str = xyz2quadkey(x, y, z);
        break;
    case 8: case 9: case 10:
        ints[0] = x, ints[1] = fromedge(16 - z, y), ints[2] = z + 1;
        break;
    case 11: case 12: case 20: case 21: case 22:
        ints[0] = 17 - z, ints[1] = x, ints[2] = y;
        break;
    case 14: case 15:
        ints[0] = 17 - z, ints[1] = x, ints[2] = fromedge(17 - z, y);
        break;
    case 16: case 17: case 18:
        str = xyz2qrst(x, y, z);
        break;
    case 19:
        ints[0] = x, ints[1] = y, ints[2] = 17 - z;
        break;
    }

    // Copy literal text and format one validated conversion at a time, so nothing read
    // from urls.txt ever reaches printf as a format of its own.
    const char *args = VIEWARGS[v];
    size_t nargs = strlen(args), used = 0, out = 0;
    for (const char *p = _url[v]; *p;) {
        if (*p != '%') {
            if (out + 1 >= size)
                return buf[0] = '\0', -1;
            buf[out++] = *p++;
            continue;
        }
        Conversion sp = parseconversion(p);
        if (sp.error || (sp.kind != '%' && (used >= nargs || args[used] != sp.kind)))
            return buf[0] = '\0', -1;
        int n;
        if (sp.kind == '%')
            n = snprintf(buf + out, size - out, "%%");
        else if (sp.kind == A_INT)
            n = snprintf(buf + out, size - out, sp.format, ints[used++]);
        else
            n = snprintf(buf + out, size - out, sp.format, str), used++;
        if (n < 0 || (size_t)n >= size - out)
            return buf[0] = '\0', -1;
        out += (size_t)n;
        p += sp.len;
    }
    buf[out] = '\0';
    return 0;
}

size_t webwrite(void *data, size_t size, size_t count, void *stream)
{
    SDL_RWwrite((SDL_RWops *)stream, data, 1, (int)(size * count));
    return size * count;
}

SDL_RWops *loadweb(int x, int y, int z, int s)
{
    SDL_RWops *stream = SDL_RWFromMem(response, RESPONSE_SIZE);
    if (!stream)
        return nullptr;
    char url[URL_SIZE];
    if (local_view(s) || buildurl(url, sizeof url, x, y, z, s) != 0 || !curl) {
        response[0] = 0;
        return stream;
    }
    // The frame's downloads may already have fetched this very URL.
    int fetched = fetch_take(x, y, z, s, url);
    if (fetched >= 0) {
        SDL_RWseek(stream, fetched, RW_SEEK_SET);
        return stream;
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, webwrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, stream);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, TIMEOUT);
    if (fetch_perform(curl) != CURLE_OK)
        response[0] = 0;
    return stream;
}

// Writes the path from the whole world down to the tile into buf, one symbol per level,
// the deepest level last; symbols[] is indexed by (x & 1) + 2 * (y & 1).
static void quadtree(char *buf, size_t size, int x, int y, int levels, const char *symbols)
{
    if (levels > (int)size - 1)
        levels = (int)size - 1;
    if (levels < 0)
        levels = 0;
    buf[levels] = '\0';
    for (int i = levels - 1; i >= 0; i--) {
        buf[i] = symbols[(x & 1) + 2 * (y & 1)];
        x /= 2;
        y /= 2;
    }
}

const char *xyz2qrst(int x, int y, int z)
{
    qrst_buf[0] = 't';
    quadtree(qrst_buf + 1, sizeof qrst_buf - 1, x, y, z >= 17 ? 0 : 17 - z, "qrts");
    return qrst_buf;
}

const char *xyz2quadkey(int x, int y, int z)
{
    quadtree(quadkey_buf, sizeof quadkey_buf, x, y, z >= 17 ? 0 : 17 - z, "0123");
    return quadkey_buf;
}
