// The view table (what each view is: name, arguments, set, base view), the URL templates
// read from urls.txt and URL building. readurls() alone writes view_url; buildurl() alone
// formats them.
#include "tiles/views.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/geometry.h"
#include "tiles/local.h"
#include "tiles/rows.h"

// ---- tile sources ------------------------------------------------------------------
// What a view passes to its template, in order. Each recipe has its argument string
// (i an int, s a string) and its case in buildurl(), side by side.
enum Recipe {
    R_NONE,         // no template (index 13)
    R_SERVER_XYZ,   // server digit, x, y, z
    R_SERVER_QRST,  // server digit, qrst
    R_QUADKEY,      // quadkey
    R_FLIPPED_Z1,   // x, 2^(16-z)-1-y, z+1
    R_ZOOM_XY,      // 17-z, x, y
    R_ZOOM_XFLIP,   // 17-z, x, 2^(17-z)-1-y
    R_QRST,         // qrst
    R_XY_ZOOM,      // x, y, 17-z
    RECIPES         // count
};
enum Arg { A_INT = 'i', A_STR = 's' };
static const char *const RECIPEARGS[] = {"", "iiii", "is", "s", "iii", "iii", "iii", "s", "iii"};
static_assert(sizeof RECIPEARGS / sizeof *RECIPEARGS == RECIPES, "one argument string per recipe");

struct ViewRow {
    const char *name;  // display name, "" for index 13
    Recipe recipe;     // the arguments its template takes
    int set;           // SET_NORMAL, SET_SKY, or SET_NONE: no view
    int base;          // the view drawn under it (a hybrid's satellite view), or -1
};

static const ViewRow VIEWTABLE[VIEWS] = {
    // name                          arguments        set         base   view
    {"Google Maps / Map",            R_SERVER_XYZ,   SET_NORMAL, -1},  //  0
    {"Google Maps / Satellite",      R_SERVER_QRST,  SET_NORMAL, -1},  //  1
    {"Google Maps / Hybrid",         R_SERVER_XYZ,   SET_NORMAL,  1},  //  2: over the satellite view
    {"Google Maps / Terrain",        R_SERVER_XYZ,   SET_NORMAL, -1},  //  3
    {"Virtual Earth / Road",         R_QUADKEY,      SET_NORMAL, -1},  //  4
    {"Virtual Earth / Aerial",       R_QUADKEY,      SET_NORMAL, -1},  //  5
    {"Virtual Earth / Hybrid",       R_QUADKEY,      SET_NORMAL, -1},  //  6
    {"Virtual Earth / Hill",         R_QUADKEY,      SET_NORMAL, -1},  //  7
    {"Yahoo! Maps / Map",            R_FLIPPED_Z1,   SET_NORMAL, -1},  //  8
    {"Yahoo! Maps / Satellite",      R_FLIPPED_Z1,   SET_NORMAL, -1},  //  9
    {"Yahoo! Maps / Hybrid",         R_FLIPPED_Z1,   SET_NORMAL,  9},  // 10: over the satellite view
    {"OpenStreetMap / Mapnik",       R_ZOOM_XY,      SET_NORMAL, -1},  // 11
    {"OpenStreetMap / Osmarender",   R_ZOOM_XY,      SET_NORMAL, -1},  // 12
    {"",                             R_NONE,         SET_NONE,   -1},  // 13: no view
    {"Google Moon / Apollo",         R_ZOOM_XFLIP,   SET_SKY,    -1},  // 14
    {"Google Moon / Elevation",      R_ZOOM_XFLIP,   SET_SKY,    -1},  // 15
    {"Google Mars / Visible",        R_QRST,         SET_SKY,    -1},  // 16
    {"Google Mars / Elevation",      R_QRST,         SET_SKY,    -1},  // 17
    {"Google Mars / Infrared",       R_QRST,         SET_SKY,    -1},  // 18
    {"Google Sky / Visible",         R_XY_ZOOM,      SET_SKY,    -1},  // 19
    {"Google Sky / Infrared",        R_ZOOM_XY,      SET_SKY,    -1},  // 20
    {"Google Sky / Microwave",       R_ZOOM_XY,      SET_SKY,    -1},  // 21
    {"Google Sky / Historical",      R_ZOOM_XY,      SET_SKY,    -1},  // 22
};

const char *viewname(int v) { return v >= 0 && v < VIEWS ? VIEWTABLE[v].name : ""; }

int view_set(int v) { return v >= 0 && v < VIEWS ? VIEWTABLE[v].set : SET_NONE; }

int view_base(int v) { return v >= 0 && v < VIEWS ? VIEWTABLE[v].base : -1; }

// The first (end -1) or the last (end 1) view of a set.
static int setend(int set, int end)
{
    int found = -1;
    for (int v = 0; v < VIEWS; v++)
        if (VIEWTABLE[v].set == set && (found < 0 || end > 0))
            found = v;
    return found;
}

int view_first(int sky) { return setend(sky ? SET_SKY : SET_NORMAL, -1); }

int view_step(int v, int by, int sky)
{
    int set = sky ? SET_SKY : SET_NORMAL;
    int first = setend(set, -1), last = setend(set, 1);
    int s = v + by;
    if (by > 0 && s > last)
        s = first;
    if (by < 0 && s < first)
        s = last;
    // The index between the two sets has no source: a step onto it goes one further.
    if (s >= 0 && s < VIEWS && VIEWTABLE[s].set == SET_NONE)
        s += by;
    return s;
}

char *view_url[VIEWS];  // templates from urls.txt, heap copies; NULL for 13
int server_count;       // URLs built for views 0..3, count

static char qrst_buf[100];     // result of xyz2qrst, characters
static char quadkey_buf[100];  // result of xyz2quadkey, characters

static const int WORD_SIZE = 1024;        // read buffer of one urls.txt word, bytes
static const int MAX_FIELD = 1023;        // largest width or precision in a template
static const int MAX_ARGS = 4;            // most arguments any view passes
static const char MBTILES_WORD[] = "mbtiles:";
static const char PMTILES_WORD[] = "pmtiles:";
static const char FILE_WORD[] = "file:";

static int startswith(const char *s, const char *prefix)
{
    return s && strncmp(s, prefix, strlen(prefix)) == 0;
}

int viewkind(int v)
{
    if (v < 0 || v >= VIEWS || !view_url[v])
        return VIEW_NONE;
    if (startswith(view_url[v], MBTILES_WORD))
        return VIEW_MBTILES;
    if (startswith(view_url[v], PMTILES_WORD))
        return VIEW_PMTILES;
    // A file:// URL names a tile folder too (file:///maps/%d.png is /maps/%d.png): the
    // transfer library would read a FIFO or an endless device forever.
    if (startswith(view_url[v], FILE_WORD))
        return VIEW_FOLDER;
    return VIEW_WEB;
}

int local_view(int v)
{
    int kind = viewkind(v);
    return kind == VIEW_MBTILES || kind == VIEW_PMTILES || kind == VIEW_FOLDER;
}

int viewrows(int v)
{
    if (v < 0 || v >= VIEWS)
        return 0;
    Recipe r = VIEWTABLE[v].recipe;
    return r == R_SERVER_XYZ || r == R_ZOOM_XY || r == R_ZOOM_XFLIP || r == R_XY_ZOOM;
}

const char *viewtitle(int v)
{
    if (v < 0 || v >= VIEWS)
        return "";
    const char *own = local_name(v);
    return own[0] ? own : viewname(v);
}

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
    if (view_set(v) == SET_NONE)
        return "no such view";
    if (!tmpl)
        return "no template";
    const char *args = RECIPEARGS[VIEWTABLE[v].recipe];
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

// Frees every template and empties view_url.
static void freeurls()
{
    local_close();
    for (char *&u : view_url) {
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
    if (!f) {
        // A file that is there but no regular file has been named by file_stream already.
        if (errno != EINVAL)
            fprintf(stderr, "%s: %s\n", path, strerror(errno));
        return -1;
    }
    char word[WORD_SIZE];
    int result = 0;
    for (int i = 0; i < VIEWS && result == 0; i++) {
        if (VIEWTABLE[i].set == SET_NONE)
            continue;
        int n = readword(f, word, sizeof word);
        // An MBTiles path is no template; a file: pattern is checked as one.
        const char *mbtiles = n >= 0 ? local_mbtiles(word) : nullptr;
        const char *pmtiles = n >= 0 ? local_pmtiles(word) : nullptr;
        const char *problem = n == -1   ? "no word left (the file needs 22)"
                              : n == -2 ? "word longer than 1023 bytes"
                              : mbtiles || pmtiles ? nullptr
                                        : checkurl(i, word);
        if (problem) {
            fprintf(stderr, "%s: view %d: %s\n", path, i, problem);
            result = -1;
            break;
        }
        // A local source's path is taken from the directory urls.txt is in.
        std::string kept = local_rebase(word, path);
        view_url[i] = strdup(kept.c_str());
        if (!view_url[i]) {
            result = -1;
            break;
        }
        if (mbtiles)
            local_open(i, local_mbtiles(view_url[i]), path);
        else if (pmtiles)
            local_openpmtiles(i, local_pmtiles(view_url[i]), path);
        else
            local_openfolder(i, view_url[i]);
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

// True when the rows of view v's source count from the south: as views.txt says, else
// as a tile folder's gdal2tiles description says, else as the recipe passes them.
static bool southrows(int v, Recipe recipe)
{
    int said = view_scheme(v);
    if (said != SCHEME_UNSAID)
        return said == SCHEME_TMS;
    if (viewkind(v) == VIEW_FOLDER && local_tmsfolder(v))
        return true;
    return recipe == R_ZOOM_XFLIP;
}

int buildurl(char *buf, size_t size, TileKey k)
{
    if (size == 0)
        return -1;
    buf[0] = '\0';
    if (k.s < 0 || k.s >= VIEWS || !view_url[k.s])
        return -1;

    // The view's arguments, in the order its template takes them.
    int ints[MAX_ARGS] = {0};
    const char *str = "";
    Recipe recipe = VIEWTABLE[k.s].recipe;
    int row = viewrows(k.s) && southrows(k.s, recipe) ? fromedge(standardzoom(k.z), k.y) : k.y;
    switch (recipe) {
    case R_NONE:
        break;
    case R_SERVER_XYZ:
        ints[0] = serverdigit(k.s), ints[1] = k.x, ints[2] = row, ints[3] = k.z;
        break;
    case R_SERVER_QRST:
        ints[0] = serverdigit(k.s);
        str = xyz2qrst(k.x, k.y, k.z);
        break;
    case R_QUADKEY:
        str = xyz2quadkey(k.x, k.y, k.z);
        break;
    case R_FLIPPED_Z1:
        ints[0] = k.x, ints[1] = fromedge(standardzoom(k.z) - 1, k.y), ints[2] = k.z + 1;
        break;
    case R_ZOOM_XY:
    case R_ZOOM_XFLIP:  // the same but for its rows' order, which is southrows()'s
        ints[0] = standardzoom(k.z), ints[1] = k.x, ints[2] = row;
        break;
    case R_QRST:
        str = xyz2qrst(k.x, k.y, k.z);
        break;
    case R_XY_ZOOM:
        ints[0] = k.x, ints[1] = row, ints[2] = standardzoom(k.z);
        break;
    case RECIPES:
        break;
    }

    // Copy literal text and format one validated conversion at a time, so nothing read
    // from urls.txt ever reaches printf as a format of its own.
    const char *args = RECIPEARGS[recipe];
    size_t nargs = strlen(args), used = 0, out = 0;
    for (const char *p = view_url[k.s]; *p;) {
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
    quadtree(qrst_buf + 1, sizeof qrst_buf - 1, x, y, z >= ZOOM_STANDARD ? 0 : standardzoom(z), "qrts");
    return qrst_buf;
}

const char *xyz2quadkey(int x, int y, int z)
{
    quadtree(quadkey_buf, sizeof quadkey_buf, x, y, z >= ZOOM_STANDARD ? 0 : standardzoom(z), "0123");
    return quadkey_buf;
}
