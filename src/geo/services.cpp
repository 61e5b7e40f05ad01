// The web services' settings read from services.txt and the reading of a geocoding
// answer. services_load alone writes the settings; the search (ui/search.cpp) and gpsd's
// connection read them.
#include "geo/services.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "tiles/fetch.h"

// ---- settings ----------------------------------------------------------------------
const int geozoom[GEOZOOMS] = {
    // accuracy: 0   1   2  3  4  5  6  7  8
    16, 12, 10, 9, 7, 5, 3, 2, 1,
};
char geocode_url[SERVICE_SIZE];     // scheme and host, characters, or ""
char directions_url[SERVICE_SIZE];  // scheme and host, characters, or ""
char geocode_key[SERVICE_SIZE];     // the key, characters, or "" (never printed)
char gpsd_host[SERVICE_SIZE];       // numeric address, characters, or ""
char gpsd_port[SERVICE_SIZE];       // decimal port, characters, or ""
static char contact[SERVICE_SIZE];  // the user's address for the services' user agent, or ""

static const int LINE_SIZE = 1024;    // one services.txt line kept, bytes
static const int ANSWER_SIZE = 256;   // prefix of a geocoding answer that is parsed, bytes

// What each services.txt name sets and which bytes its value may hold.
enum Allowed { URLCHARS, KEYCHARS, ADDRCHARS, DIGITS, CONTACTCHARS };
static const struct {
    const char *name;
    char *value;
    Allowed allowed;
} SERVICES[] = {
    // name            setting          bytes allowed
    {"geocode_url",    geocode_url,     URLCHARS},
    {"directions_url", directions_url,  URLCHARS},
    {"geocode_key",    geocode_key,     KEYCHARS},
    {"gpsd_host",      gpsd_host,       ADDRCHARS},
    {"gpsd_port",      gpsd_port,       DIGITS},
    {"contact",        contact,         CONTACTCHARS},
};

// ---- services.txt ------------------------------------------------------------------

// A URL may hold any printable ASCII but the space; a key only what needs no escaping
// in a query, so that it cannot change the structure of the URL it is put into; an
// address only what a numeric IPv4 or IPv6 address holds; a port only digits; a contact
// what a comment of the User-Agent header may hold.
static bool allowedchar(unsigned char c, Allowed a)
{
    if (a == URLCHARS)
        return c > ' ' && c < 0x7F;
    if (a == CONTACTCHARS)
        return c > ' ' && c < 0x7F && c != '(' && c != ')' && c != '\\';
    if (a == ADDRCHARS)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '.' || c == ':';
    if (a == DIGITS)
        return c >= '0' && c <= '9';
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

// Reads one line into buf (size bytes), without its line end. Returns 0 at the end of
// the file, 1 for a line that fit, 2 for one that did not (its start is in buf, the
// rest is skipped).
static int readline(FILE *f, char *buf, size_t size)
{
    size_t n = 0;
    bool cut = false;
    int c;
    while ((c = getc(f)) != EOF && c != '\n') {
        if (n + 1 < size)
            buf[n++] = (char)c;
        else
            cut = true;
    }
    buf[n] = 0;
    if (c == EOF && n == 0 && !cut)
        return 0;
    return cut ? 2 : 1;
}

// Applies one "name value" line. A line without a value or with an unknown name
// changes nothing; a value that is too long, has a second word or holds a byte its
// setting may not hold empties that setting.
static void serviceline(char *line, bool cut)
{
    static const char SPACE[] = " \t\r\v\f";
    char *name = line + strspn(line, SPACE);
    size_t namelen = strcspn(name, SPACE);
    char *value = name + namelen;
    value += strspn(value, SPACE);
    size_t valuelen = strcspn(value, SPACE);
    const char *rest = value + valuelen;
    rest += strspn(rest, SPACE);
    if (namelen == 0 || (valuelen == 0 && !cut))
        return;
    for (const auto &svc : SERVICES) {
        if (strlen(svc.name) != namelen || strncmp(svc.name, name, namelen) != 0)
            continue;
        svc.value[0] = 0;
        if (cut || *rest || valuelen >= SERVICE_SIZE)
            return;
        for (size_t i = 0; i < valuelen; i++)
            if (!allowedchar((unsigned char)value[i], svc.allowed))
                return;
        snprintf(svc.value, SERVICE_SIZE, "%.*s", (int)valuelen, value);
        return;
    }
}

int services_load(const char *path)
{
    for (const auto &svc : SERVICES)
        svc.value[0] = 0;
    FILE *f = file_stream(path);
    bool read = f != nullptr;
    if (f) {
        char line[LINE_SIZE];
        int got;
        while ((got = readline(f, line, sizeof line)) != 0)
            serviceline(line, got == 2);
        fclose(f);
    }
    // The services' requests name the program, and the user when a contact is given.
    fetch_contact(contact);
    return read ? 0 : -1;
}

// ---- geocoding answers -------------------------------------------------------------

// Reads a decimal int as "%d" does (leading space, a sign) and then the byte after it,
// which must be sep (0 for none). Out of int range counts as unreadable, where scanf
// would wrap it into range.
static bool readint(const char *&p, int *out, char sep)
{
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    p = end;
    if (sep && *p++ != sep)
        return false;
    return true;
}

// Reads a float as "%f" does, then the byte sep (0 for none).
static bool readfloat(const char *&p, float *out, char sep)
{
    char *end;
    float v = strtof(p, &end);
    if (end == p)
        return false;
    *out = v;
    p = end;
    if (sep && *p++ != sep)
        return false;
    return true;
}

int geoparse(const char *text, size_t len, int *status, int *accuracy, float *lat, float *lon)
{
    char buf[ANSWER_SIZE];
    size_t n = len < sizeof buf - 1 ? len : sizeof buf - 1;
    if (n > 0)
        memcpy(buf, text, n);
    buf[n] = 0;
    // The fields of "%d,%d,%f,%f", one after the other.
    const char *p = buf;
    return readint(p, status, ',') && readint(p, accuracy, ',') && readfloat(p, lat, ',') &&
           readfloat(p, lon, 0);
}
