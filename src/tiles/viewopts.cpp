// The per-view options of views.txt and the cleaning of attribution texts. Only
// viewopts_load writes the table; the MBTiles attributions stay with their files (local.h).
#include "tiles/viewopts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/files.h"
#include "tiles/local.h"
#include "tiles/views.h"

// What views.txt says about one view.
struct ViewOpts {
    char attribution[ATTRIBUTION_SIZE];  // "" when the file gives none
    bool limited;                        // a maxzoom was given
    int maxzoom;                         // deepest standard zoom, when limited
    bool nobulk;                         // "bulk no": no preloads
};

// ---- module state ------------------------------------------------------------------
static ViewOpts opts[VIEWS];  // per view index, from views.txt

// ---- constants ---------------------------------------------------------------------
enum { LINE_SIZE = 1024 };           // longest line read, bytes with the terminator
static const int ZOOM_DEEPEST = -4;  // the program's deepest zoom level z
static const int WORLD_TOP = 17;     // z is 17 minus the standard zoom
static const int MAXZOOM_MOST = 30;  // deepest standard zoom a line may name
static const char BOM[] = "\xEF\xBB\xBF";  // UTF-8 byte order mark

// Entities an attribution may hold, and what they stand for in UTF-8.
static const struct {
    const char *name;
    const char *text;
} ENTITIES[] = {
    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
    {"nbsp", " "}, {"copy", "\xC2\xA9"},
};

// Tags that stand between words.
static const char *const BREAKS[] = {"br", "p", "div", "li", "tr", "td"};

static void defaults()
{
    for (ViewOpts &o : opts)
        o = ViewOpts{};
}

// Length of the UTF-8 character at p (up to end), or 0 when none starts there.
static size_t utf8len(const unsigned char *p, const unsigned char *end)
{
    size_t n = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3
             : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (size_t)(end - p) < n)
        return 0;
    for (size_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    unsigned cp = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (size_t i = 1; i < n; i++)
        cp = cp << 6 | (p[i] & 0x3F);
    static const unsigned LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < LEAST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Encodes code point cp as UTF-8 into buf (4 bytes); returns its length, 0 when none.
static size_t utf8put(unsigned long cp, char *buf)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0x80)
        return buf[0] = (char)cp, 1;
    if (cp < 0x800)
        return buf[0] = (char)(0xC0 | cp >> 6), buf[1] = (char)(0x80 | (cp & 0x3F)), 2;
    if (cp < 0x10000)
        return buf[0] = (char)(0xE0 | cp >> 12), buf[1] = (char)(0x80 | (cp >> 6 & 0x3F)),
               buf[2] = (char)(0x80 | (cp & 0x3F)), 3;
    return buf[0] = (char)(0xF0 | cp >> 18), buf[1] = (char)(0x80 | (cp >> 12 & 0x3F)),
           buf[2] = (char)(0x80 | (cp >> 6 & 0x3F)), buf[3] = (char)(0x80 | (cp & 0x3F)), 4;
}

// Decodes the entity at p ('&'); returns the bytes it took (0: not one) and its text.
static size_t entity(const char *p, const char *end, char *text, size_t *tlen)
{
    const char *semi = (const char *)memchr(p, ';', (size_t)(end - p) < 12 ? (size_t)(end - p) : 12);
    if (!semi)
        return 0;
    const char *name = p + 1;
    size_t nlen = (size_t)(semi - name);
    if (nlen >= 2 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        const char *digits = name + (hex ? 2 : 1);
        if (digits == semi)
            return 0;
        unsigned long cp = 0;
        for (const char *d = digits; d < semi; d++) {
            int v = *d >= '0' && *d <= '9' ? *d - '0'
                  : hex && *d >= 'a' && *d <= 'f' ? *d - 'a' + 10
                  : hex && *d >= 'A' && *d <= 'F' ? *d - 'A' + 10 : -1;
            if (v < 0)
                return 0;
            cp = cp * (hex ? 16 : 10) + (unsigned long)v;
            if (cp > 0x10FFFF)
                return 0;
        }
        if (cp == '\t' || cp == '\n' || cp == '\r')
            text[0] = ' ', *tlen = 1;  // white space, collapsed as any
        else if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
            text[0] = '?', *tlen = 1;  // a control character
        else
            *tlen = utf8put(cp, text);
        return *tlen ? (size_t)(semi - p) + 1 : 0;
    }
    for (const auto &e : ENTITIES)
        if (strlen(e.name) == nlen && strncmp(name, e.name, nlen) == 0) {
            *tlen = strlen(e.text);
            memcpy(text, e.text, *tlen);
            return (size_t)(semi - p) + 1;
        }
    return 0;
}

void attribution_clean(const char *in, size_t len, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (!in)
        return;
    size_t o = 0;
    bool space = false;  // a space is owed before the next character
    const char *p = in, *end = in + len;
    while (p < end) {
        char text[8];
        size_t tlen = 0;
        if (*p == '<') {
            // A tag goes, as far as its '>' (or the end); a line break or a block stood
            // between words.
            const char *gt = (const char *)memchr(p, '>', (size_t)(end - p));
            const char *q = p + 1 < end && p[1] == '/' ? p + 2 : p + 1;
            size_t n = 0;
            while (q + n < end && ((q[n] >= 'a' && q[n] <= 'z') || (q[n] >= 'A' && q[n] <= 'Z')))
                n++;
            for (const char *b : BREAKS)
                if (strlen(b) == n && strncasecmp(q, b, n) == 0)
                    space = o > 0;
            p = gt ? gt + 1 : end;
            continue;
        }
        size_t took = *p == '&' ? entity(p, end, text, &tlen) : 0;
        if (took == 0) {
            size_t n = utf8len((const unsigned char *)p, (const unsigned char *)end);
            if (n == 0 || (n == 1 && ((unsigned char)*p < 0x20 || *p == 0x7f) && *p != '\t' &&
                           *p != '\n' && *p != '\r'))
                text[0] = '?', tlen = 1, took = 1;  // no character, or a control one
            else if (n == 2 && (unsigned char)p[0] == 0xC2 && (unsigned char)p[1] < 0xA0)
                text[0] = '?', tlen = 1, took = 2;  // C1 control characters
            else
                memcpy(text, p, n), tlen = n, took = n;
        }
        p += took;
        if (tlen == 1 && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
            space = o > 0;
            continue;
        }
        // Whole characters only, and the owed space with them.
        size_t need = tlen + (space ? 1 : 0);
        if (o + need >= size)
            break;
        if (space)
            out[o++] = ' ';
        space = false;
        memcpy(out + o, text, tlen);
        o += tlen;
    }
    out[o] = '\0';
}

// Reads the rest of a line that did not fit, so the next read starts a new one.
static void skipline(FILE *f)
{
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n')
        ;
}

// Reads one line into view options; returns NULL, or the problem.
static const char *readline(char *line, char *cutnote, size_t notesize)
{
    cutnote[0] = '\0';
    char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    char *end;
    errno = 0;
    long slot = strtol(p, &end, 10);
    if (end == p || (*end != ' ' && *end != '\t' && *end != '\0'))
        return "no view number";
    if (errno || slot < 0 || slot >= VIEWS || slot == NOVIEW)
        return "no such view (0-22 but 13)";
    p = end;
    while (*p == ' ' || *p == '\t')
        p++;
    char *word = p;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    size_t wlen = (size_t)(p - word);
    while (*p == ' ' || *p == '\t')
        p++;
    char *value = p;
    size_t vlen = strlen(value);
    while (vlen > 0 && (value[vlen - 1] == ' ' || value[vlen - 1] == '\t'))
        value[--vlen] = '\0';
    ViewOpts &o = opts[slot];
    if (wlen == 11 && strncmp(word, "attribution", wlen) == 0) {
        char cleaned[ATTRIBUTION_SIZE];
        attribution_clean(value, vlen, cleaned, sizeof cleaned);
        if (!cleaned[0])
            return "attribution without text";
        // Cut only when something was left out: the cleaning collapses white space too.
        char whole[LINE_SIZE];
        attribution_clean(value, vlen, whole, sizeof whole);
        if (strcmp(cleaned, whole) != 0)
            snprintf(cutnote, notesize, "attribution cut to %d bytes", ATTRIBUTION_SIZE - 1);
        memcpy(o.attribution, cleaned, sizeof cleaned);
        return nullptr;
    }
    if (wlen == 7 && strncmp(word, "maxzoom", wlen) == 0) {
        errno = 0;
        long n = strtol(value, &end, 10);
        if (end == value || *end || errno || n < 0 || n > MAXZOOM_MOST)
            return "maxzoom needs a standard zoom 0-30";
        o.limited = true;
        o.maxzoom = (int)n;
        return nullptr;
    }
    if (wlen == 4 && strncmp(word, "bulk", wlen) == 0) {
        if (strcmp(value, "no") == 0)
            o.nobulk = true;
        else if (strcmp(value, "yes") == 0)
            o.nobulk = false;
        else
            return "bulk needs no or yes";
        return nullptr;
    }
    return "unknown option (attribution, maxzoom or bulk)";
}

void viewopts_load(const char *path)
{
    defaults();
    FILE *f = file_stream(path);
    if (!f)
        return;
    char line[LINE_SIZE];
    for (int number = 1; fgets(line, sizeof line, f); number++) {
        size_t n = strlen(line);
        bool whole = n > 0 && line[n - 1] == '\n';
        if (!whole && !feof(f)) {
            fprintf(stderr, "%s: line %d: longer than %d bytes\n", path, number, LINE_SIZE - 2);
            skipline(f);
            continue;
        }
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        // A file saved by some editors starts with a UTF-8 byte order mark.
        char *start = line;
        if (number == 1 && strncmp(start, BOM, strlen(BOM)) == 0)
            start += strlen(BOM);
        const char *p = start;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0' || *p == '#')
            continue;
        char note[64];
        const char *problem = readline(start, note, sizeof note);
        if (problem || note[0])
            fprintf(stderr, "%s: line %d: %s\n", path, number, problem ? problem : note);
    }
    fclose(f);
}

const char *view_attribution(int v)
{
    if (v < 0 || v >= VIEWS)
        return nullptr;
    if (opts[v].attribution[0])
        return opts[v].attribution;
    const char *own = local_attribution(v);
    return own && own[0] ? own : nullptr;
}

int view_deepest(int v)
{
    if (v < 0 || v >= VIEWS || !opts[v].limited)
        return ZOOM_DEEPEST;
    int z = WORLD_TOP - opts[v].maxzoom;
    return z > ZOOM_DEEPEST ? z : ZOOM_DEEPEST;
}

int view_bulk(int v)
{
    return v >= 0 && v < VIEWS && opts[v].nobulk ? 0 : 1;
}
