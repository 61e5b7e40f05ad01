// The per-view options of views.txt. Only viewopts_load writes the table; the MBTiles
// attributions stay with their files (local.h), both cleaned by attribclean.h.
#include "tiles/viewopts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/files.h"
#include "tiles/attribclean.h"
#include "tiles/local.h"
#include "tiles/rows.h"
#include "tiles/views.h"

// What views.txt says about one view.
struct ViewOpts {
    char attribution[ATTRIBUTION_SIZE];  // "" when the file gives none
    bool limited;                        // a maxzoom was given
    int maxzoom;                         // deepest standard zoom, when limited
    bool nobulk;                         // "bulk no": no preloads
    char name[VIEWNAME_SIZE];            // the name shown for the view, "" for its own
};

// ---- module state ------------------------------------------------------------------
static ViewOpts opts[VIEWS];  // per view index, from views.txt

// ---- constants ---------------------------------------------------------------------
enum { LINE_SIZE = 1024 };           // longest line read, bytes with the terminator
static const int ZOOM_DEEPEST = -4;  // the program's deepest zoom level z
static const int WORLD_TOP = 17;     // z is 17 minus the standard zoom
static const int MAXZOOM_MOST = 30;  // deepest standard zoom a line may name
static const char BOM[] = "\xEF\xBB\xBF";  // UTF-8 byte order mark

static void defaults()
{
    for (ViewOpts &o : opts)
        o = ViewOpts{};
    rows_clear();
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
    if (errno || slot < 0 || slot >= VIEWS || view_set((int)slot) == SET_NONE)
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
    if (wlen == 6 && strncmp(word, "scheme", wlen) == 0) {
        if (!viewrows((int)slot))
            return "scheme for a view whose template takes no row (quadkey, qrst or Yahoo's)";
        if (strcmp(value, "tms") == 0)
            rows_set((int)slot, SCHEME_TMS);
        else if (strcmp(value, "xyz") == 0)
            rows_set((int)slot, SCHEME_XYZ);
        else
            return "scheme needs tms or xyz";
        return nullptr;
    }
    if (wlen == 4 && strncmp(word, "name", wlen) == 0) {
        if (vlen == 0 || vlen >= VIEWNAME_SIZE)
            return "name needs 1-40 characters";
        for (size_t i = 0; i < vlen; i++)
            if ((unsigned char)value[i] < 0x20 || (unsigned char)value[i] > 0x7E)
                return "name needs printable ASCII characters";
        memcpy(o.name, value, vlen + 1);
        return nullptr;
    }
    return "unknown option (attribution, maxzoom, bulk, scheme or name)";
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

// The host name in view v's template ("scheme://[user@]host[:port]/..."): true with
// [*host, *host + *len), false for a view without one (a local view, no template).
static bool hostof(int v, const char **host, size_t *len)
{
    const char *t = v >= 0 && v < VIEWS && viewkind(v) == VIEW_WEB ? view_url[v] : nullptr;
    const char *p = t ? strstr(t, "://") : nullptr;
    if (!p)
        return false;
    p += 3;
    const char *end = p + strcspn(p, "/?#");
    const char *at = (const char *)memchr(p, '@', (size_t)(end - p));
    if (at)
        p = at + 1;
    const char *stop = *p == '[' ? (const char *)memchr(p, ']', (size_t)(end - p)) : nullptr;
    stop = stop ? stop + 1 : (const char *)memchr(p, ':', (size_t)(end - p));
    *host = p;
    *len = (size_t)((stop ? stop : end) - p);
    return *len > 0;
}

// True when views v and w fetch from the same host (names compared in any case; the
// scheme and the port do not count: a server's terms go with its name).
static bool samehost(int v, int w)
{
    const char *a, *b;
    size_t alen, blen;
    return hostof(v, &a, &alen) && hostof(w, &b, &blen) && alen == blen && strncasecmp(a, b, alen) == 0;
}

const char *view_attribution(int v)
{
    if (v < 0 || v >= VIEWS)
        return nullptr;
    if (opts[v].attribution[0])
        return opts[v].attribution;
    // The credit a server asks for is drawn under every view that shows its tiles.
    for (int w = 0; w < VIEWS; w++)
        if (opts[w].attribution[0] && samehost(v, w))
            return opts[w].attribution;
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

const char *view_shownname(int v)
{
    if (v >= 0 && v < VIEWS && opts[v].name[0])
        return opts[v].name;
    return viewtitle(v);
}

int view_bulk(int v)
{
    if (v < 0 || v >= VIEWS)
        return 1;
    for (int w = 0; w < VIEWS; w++)
        if (opts[w].nobulk && (w == v || samehost(v, w)))
            return 0;
    return 1;
}
