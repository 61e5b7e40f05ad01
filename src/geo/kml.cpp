// KML overlays: the reading of kml/ into the placemark list (overlay.h), file by file,
// and its refresh when the folder changes. kml_load, kml_loadfile, gpx_loadfile and
// kml_free are the only writers of kml_list and marker; kml_load and kml_refresh of what
// was read when. The tree's helpers and the styles are geo/kmlstyle.h, the marker images
// geo/kmlmarker.h, the drawing geo/kmldraw.h; polygons are filled by geo/area.h.
#include "geo/kml.h"

#include <dirent.h>
#include <libxml/parser.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "geo/area.h"
#include "geo/coords.h"
#include "geo/gpx.h"
#include "geo/kmlmarker.h"
#include "geo/kmlstyle.h"

// ---- overlay state -----------------------------------------------------------------
// What one file of kml/ was when kml_load read it.
struct Seen {
    std::string path;
    struct timespec mtime;
    off_t size;
};
static std::vector<Seen> kml_seen;             // the folder first, then every file read
static bool kml_loaded;                        // kml_load ran since the last kml_free
static Uint32 kml_checked;                     // SDL_GetTicks() of the last look, ms
static std::set<std::string> kml_told;         // "path size mtime" of files said to draw nothing

// ---- constants ---------------------------------------------------------------------
static const char KML_DIR[] = "kml/";                  // overlay directory, relative to the cwd
static const char DEFAULT_MARKER[] = "data/marker.png";  // marker of files without their own
enum { KML_PATH_SIZE = 104 };                          // bytes for "kml/<base>.png": base <= 95 chars
enum { FILL_POINTS_MAX = 32768 };                      // points of a polygon whose inside is filled
enum { FILL_ALPHA_MAX = 128 };                         // most opacity of a fill, 0..255
enum { REFRESH_MS = 1000 };                            // time between two looks at kml/, ms
enum { TOLD_MAX = 1024 };                              // files remembered as said to draw nothing
static const double LAT_LIMIT = 90.0;                  // degrees; beyond it a tuple is skipped
static const double LON_LIMIT = 180.0;                 // degrees; beyond it a tuple is skipped

// ---- reading: coordinates ----------------------------------------------------------

static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static const char *skipspace(const char *p)
{
    while (space(*p))
        p++;
    return p;
}

// A decimal number at p (no hexadecimal, no "nan" or "inf"): its end, or NULL.
static const char *number(const char *p, double *out)
{
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.'))
        return nullptr;
    char *end = nullptr;
    double v = strtod(p, &end);
    if (end == p || !std::isfinite(v) || memchr(p, 'x', end - p) || memchr(p, 'X', end - p))
        return nullptr;
    *out = v;
    return end;
}

// The work on one file: its shared styles, the nodes made so far (newest first, not yet
// on kml_list), the points of the shape being read, and what went wrong.
struct Reader {
    KmlStyles styles;
    placemark *nodes = nullptr;
    std::vector<float> points;     // x, y pairs in stored units
    std::vector<uint32_t> ends;    // ring ends of the polygon being read
    size_t total = 0;              // points and nodes made from the file
    int placemarks = 0;            // Placemark elements met
    bool over = false;             // more than OVERLAY_POINTS_MAX
    bool nomem = false;            // memory ran out
};

static bool failed(const Reader *r) { return r->over || r->nomem; }

// Adds one position to r->points; false when it lies outside the world.
static bool addposition(Reader *r, double lon, double lat)
{
    if (lat < -LAT_LIMIT || lat > LAT_LIMIT || lon < -LON_LIMIT || lon > LON_LIMIT)
        return false;
    if (++r->total > OVERLAY_POINTS_MAX) {
        r->over = true;
        return false;
    }
    float px, py;
    latlon2xy((float)lat, (float)lon, &px, &py, GPX_ZOOM);
    r->points.push_back(px);
    r->points.push_back(py);
    return true;
}

// One tuple "lon,lat[,alt]" at p, white space around the commas allowed: its end, or
// NULL when it does not scan.
static const char *tuple(const char *p, double *lon, double *lat)
{
    double alt;
    const char *q = number(p, lon);
    if (!q || *(q = skipspace(q)) != ',' || !(q = number(skipspace(q + 1), lat)))
        return nullptr;
    const char *t = skipspace(q);
    if (*t == ',') {
        const char *u = number(skipspace(t + 1), &alt);
        q = u ? u : t + 1;
    }
    return (!*q || space(*q)) ? q : nullptr;
}

// The tuples of a coordinates text, separated by white space, onto r->points; a tuple
// that does not scan or lies outside the world is passed over.
static void readtuples(Reader *r, const char *text)
{
    const char *p = skipspace(text);
    while (*p && !failed(r)) {
        double lon, lat;
        const char *q = tuple(p, &lon, &lat);
        if (q) {
            addposition(r, lon, lat);
        } else {
            for (q = p; *q && !space(*q);)
                q++;
        }
        p = skipspace(q);
    }
}

// The tuples of every coordinates child of element onto r->points.
static void readcoordinates(Reader *r, const xmlNode *element)
{
    for (const xmlNode *c = element->children; c && !failed(r); c = c->next) {
        if (!kml_isnamed(c, "coordinates"))
            continue;
        char *text = kml_textof(c);
        if (!text) {
            r->nomem = true;
            return;
        }
        readtuples(r, text);
        free(text);
    }
}

// ---- reading: nodes ----------------------------------------------------------------

// What one Placemark gives each node made from it.
struct Mark {
    const char *name;         // or NULL
    const char *description;  // or NULL; goes to the first node only
    KmlStyle style;
    bool described;           // a node has the description
};

// A node of kind with the placemark's texts, pushed onto r->nodes; takes coordinates
// (NULL: memory ran out making them).
static placemark *makenode(Reader *r, Mark *m, int kind, void *coordinates)
{
    if (++r->total > OVERLAY_POINTS_MAX) {
        free(coordinates);
        r->over = true;
        return nullptr;
    }
    placemark *node = coordinates ? (placemark *)calloc(1, sizeof *node) : nullptr;
    bool texts = node && (!m->name || (node->name = strdup(m->name))) &&
                 (!m->description || m->described || (node->description = strdup(m->description)));
    if (!texts) {
        if (node)
            free(node->name);
        free(node);
        free(coordinates);
        r->nomem = true;
        return nullptr;
    }
    m->described = m->described || m->description;
    node->kind = kind;
    node->coordinates = coordinates;
    if (kind == KML_TRACK)
        node->points = ((const gpx_track *)coordinates)->count;
    else if (kind == KML_AREA)
        node->points = ((const kml_area *)coordinates)->count;
    node->link = r->nodes;
    r->nodes = node;
    return node;
}

// The points read since from (pairs) as a line node in the line style; nothing for fewer
// than two.
static void makeline(Reader *r, Mark *m, size_t from)
{
    size_t count = r->points.size() / 2 - from;
    if (count >= 2 && !failed(r)) {
        bool styled = m->style.set & KML_SET_LINE;
        if (!styled || (m->style.line & 0xFF)) {  // an invisible line makes no node
            placemark *n = makenode(r, m, KML_TRACK, gpx_maketrack(&r->points[2 * from], count));
            if (n) {
                n->colour = styled ? m->style.line : 0;
                n->width = m->style.width;
            }
        }
    }
    r->points.resize(2 * from);
}

static void readpoint(Reader *r, Mark *m, const xmlNode *point)
{
    // The last coordinates child whose first tuple scans gives the position.
    float pair[KML_POINT_FLOATS];
    bool found = false;
    for (const xmlNode *c = point->children; c; c = c->next) {
        if (!kml_isnamed(c, "coordinates"))
            continue;
        char *text = kml_textof(c);
        double lon, lat;
        if (text && tuple(skipspace(text), &lon, &lat) && lat >= -LAT_LIMIT && lat <= LAT_LIMIT &&
            lon >= -LON_LIMIT && lon <= LON_LIMIT) {
            pair[0] = (float)lat;
            pair[1] = (float)lon;
            found = true;
        }
        free(text);
    }
    if (!found)
        return;
    latlon2xy(pair[0], pair[1], &pair[2], &pair[3], GPX_ZOOM);
    SDL_Surface *image = kml_marker;
    if ((m->style.set & KML_SET_ICON) && m->style.icon != KML_WHITE)
        image = (m->style.icon & 0xFF) ? kml_tinted(kml_marker, m->style.icon) : nullptr;
    float *coords = (float *)malloc(sizeof pair);
    if (coords)
        memcpy(coords, pair, sizeof pair);
    placemark *n = makenode(r, m, KML_POINT, coords);
    if (n)
        n->image = image;
}

// The rings of a Polygon: each drawn as a line unless the style turns outlines off, the
// inside filled when the style asks for it.
static void readpolygon(Reader *r, Mark *m, const xmlNode *polygon)
{
    size_t from = r->points.size() / 2;
    r->ends.clear();
    for (const xmlNode *b = polygon->children; b && !failed(r); b = b->next) {
        if (!kml_isnamed(b, "outerBoundaryIs") && !kml_isnamed(b, "innerBoundaryIs"))
            continue;
        for (const xmlNode *ring = b->children; ring && !failed(r); ring = ring->next) {
            if (!kml_isnamed(ring, "LinearRing"))
                continue;
            size_t start = r->points.size() / 2;
            readcoordinates(r, ring);
            size_t n = r->points.size() / 2 - start;
            if (n < 3)
                r->points.resize(2 * start);
            else
                r->ends.push_back((uint32_t)(r->points.size() / 2 - from));
        }
    }
    size_t count = r->points.size() / 2 - from;
    const KmlStyle &s = m->style;
    bool fill = (s.set & (KML_SET_POLY | KML_SET_FILL)) && s.fill && (s.poly & 0xFF) && count > 0 &&
                count <= FILL_POINTS_MAX && !failed(r);
    if (fill) {
        size_t rings = r->ends.size();
        size_t bytes = sizeof(kml_area) + rings * sizeof(uint32_t) + count * 2 * sizeof(float);
        kml_area *a = (kml_area *)malloc(bytes);
        if (a) {
            a->count = (uint32_t)count;
            a->rings = (uint32_t)rings;
            memcpy((uint32_t *)kml_ringends(a), r->ends.data(), rings * sizeof(uint32_t));
            float *p = (float *)kml_areapoints(a);
            memcpy(p, &r->points[2 * from], count * 2 * sizeof(float));
            a->bounds = gpx_box{p[0], p[1], p[0], p[1]};
            for (size_t i = 1; i < count; i++) {
                a->bounds.left = std::min(a->bounds.left, p[2 * i]);
                a->bounds.right = std::max(a->bounds.right, p[2 * i]);
                a->bounds.top = std::min(a->bounds.top, p[2 * i + 1]);
                a->bounds.bottom = std::max(a->bounds.bottom, p[2 * i + 1]);
            }
        }
        Uint32 colour = s.poly;
        if ((colour & 0xFF) > FILL_ALPHA_MAX)
            colour = (colour & 0xFFFFFF00) | FILL_ALPHA_MAX;
        placemark *n = makenode(r, m, KML_AREA, a);
        if (n)
            n->colour = colour;
    }
    if (!s.outline) {
        r->points.resize(2 * from);
        return;
    }
    // Each ring as a line, closed back to its first point.
    std::vector<float> all(r->points.begin() + 2 * from, r->points.end());
    r->points.resize(2 * from);
    uint32_t start = 0;
    for (uint32_t end : r->ends) {
        r->points.insert(r->points.end(), all.begin() + 2 * start, all.begin() + 2 * end);
        if (all[2 * start] != all[2 * end - 2] || all[2 * start + 1] != all[2 * end - 1]) {
            r->points.push_back(all[2 * start]);
            r->points.push_back(all[2 * start + 1]);
        }
        makeline(r, m, from);
        start = end;
    }
}

// The positions of a gx:Track, "lon lat [alt]" in each gx:coord, as one line.
static void readtrack(Reader *r, Mark *m, const xmlNode *track)
{
    size_t from = r->points.size() / 2;
    for (const xmlNode *c = track->children; c && !failed(r); c = c->next) {
        if (!kml_isnamed(c, "coord"))
            continue;
        char *text = kml_textof(c);
        double lon, lat;
        const char *q = text ? number(skipspace(text), &lon) : nullptr;
        if (q && space(*q) && number(skipspace(q), &lat))
            addposition(r, lon, lat);
        free(text);
    }
    makeline(r, m, from);
}

// One geometry element and, inside MultiGeometry, every geometry in it.
static void readgeometry(Reader *r, Mark *m, const xmlNode *g, int depth)
{
    if (failed(r) || depth > KML_DEPTH_MAX)
        return;
    size_t from = r->points.size() / 2;
    if (kml_isnamed(g, "Point")) {
        readpoint(r, m, g);
    } else if (kml_isnamed(g, "LineString") || kml_isnamed(g, "LinearRing")) {
        readcoordinates(r, g);
        makeline(r, m, from);
    } else if (kml_isnamed(g, "Polygon")) {
        readpolygon(r, m, g);
    } else if (kml_isnamed(g, "Track")) {
        readtrack(r, m, g);
    } else if (kml_isnamed(g, "MultiTrack")) {
        for (const xmlNode *c = g->children; c; c = c->next)
            if (kml_isnamed(c, "Track"))
                readtrack(r, m, c);
    } else if (kml_isnamed(g, "GeometryCollection")) {
        // The LineStrings of the old GeometryCollection join into one line, end to start.
        for (const xmlNode *c = g->children; c; c = c->next)
            if (kml_isnamed(c, "LineString"))
                readcoordinates(r, c);
        makeline(r, m, from);
    } else if (kml_isnamed(g, "MultiGeometry") || kml_isnamed(g, "MultiPolygon") ||
               kml_isnamed(g, "MultiLineString") || kml_isnamed(g, "MultiPoint")) {
        // The last three are not KML, but some writers of it use them as GML does.
        for (const xmlNode *c = g->children; c; c = c->next)
            readgeometry(r, m, c, depth + 1);
    }
}

static void readplacemark(Reader *r, const xmlNode *element)
{
    r->placemarks++;
    char *name = nullptr, *description = nullptr;
    KmlStyle own;
    std::string url;
    bool styled = false;
    // A later name, description or style overrides an earlier one.
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (kml_isnamed(c, "name")) {
            free(name);
            name = kml_textof(c->children);
        } else if (kml_isnamed(c, "description")) {
            free(description);
            description = kml_textof(c->children);
        } else if (kml_isnamed(c, "styleUrl")) {
            url = kml_trimmed(c);
        } else if (kml_isnamed(c, "Style")) {
            own = kml_readstyle(c);
            styled = true;
        }
    }
    Mark m = {name, description, kml_sharedstyle(r->styles, url), false};
    if (styled)
        m.style = kml_merged(m.style, own);
    for (const xmlNode *c = element->children; c && !failed(r); c = c->next)
        readgeometry(r, &m, c, 0);
    free(name);
    free(description);
}

// The Placemarks of a Document, Folder or the root, and of every Document and Folder in it.
static void readcontainer(Reader *r, const xmlNode *container, int depth)
{
    if (depth > KML_DEPTH_MAX)
        return;
    for (const xmlNode *c = container->children; c && !failed(r); c = c->next) {
        if (kml_isnamed(c, "Placemark"))
            readplacemark(r, c);
        else if (kml_isnamed(c, "Document") || kml_isnamed(c, "Folder"))
            readcontainer(r, c, depth + 1);
    }
}

const char *kml_loadfile(const char *path)
{
    static char why[96];  // the reason returned
    size_t size = 0;
    FILE *f = file_stream(path, &size);
    if (!f)
        return "cannot be read";
    // The whole tree of a file is built at once, several times the file's size.
    if (size > KML_BYTES_MAX) {
        fclose(f);
        snprintf(why, sizeof why, "larger than %d MiB, not read", KML_BYTES_MAX >> 20);
        return why;
    }
    xmlDoc *doc;
    {
        XmlQuiet q;
        doc = xmlReadIO(kml_ioread, kml_ioclose, f, path, nullptr, KML_PARSE_OPTIONS);
    }
    if (!doc)
        return "not well-formed XML, not read";
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!kml_isnamed(root, "kml")) {
        xmlFreeDoc(doc);
        return "its root element is not <kml>, not read";
    }
    Reader r;
    r.total = overlay_points();
    try {
        kml_collectstyles(root, 0, &r.styles);
        readcontainer(&r, root, 0);
    } catch (const std::bad_alloc &) {
        r.nomem = true;
    }
    xmlFreeDoc(doc);
    if (failed(&r)) {
        kml_freenodes(r.nodes);
        if (r.nomem)
            return "out of memory, not read";
        snprintf(why, sizeof why, "the overlays would hold more than %d points, not read", OVERLAY_POINTS_MAX);
        return why;
    }
    if (!r.nodes) {
        snprintf(why, sizeof why, "%d placemark%s, none with a point, line or polygon to draw",
                 r.placemarks, r.placemarks == 1 ? "" : "s");
        return why;
    }
    // Onto kml_list, keeping the newest-first order.
    placemark *last = r.nodes;
    while (last->link)
        last = last->link;
    last->link = kml_list;
    kml_list = r.nodes;
    return nullptr;
}

// ---- the folder --------------------------------------------------------------------

// The names of the overlay files in kml/ (not starting with '.', the name from its first
// dot on ".kml" or ".gpx" in any case), in byte order of their names; none when the
// directory cannot be read.
static std::vector<std::string> overlayfiles()
{
    std::vector<std::string> names;
    DIR *dir = opendir(KML_DIR);
    if (!dir)
        return names;
    const struct dirent *entry;
    while ((entry = readdir(dir)) != nullptr) {
        const char *name = entry->d_name;
        const char *dot = strchr(name, '.');
        if (name[0] != '.' && dot && (strcasecmp(dot, ".kml") == 0 || strcasecmp(dot, ".gpx") == 0))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// What path is now; a missing file has size -1.
static Seen seen(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Seen{path, {0, 0}, -1};
    return Seen{path, st.st_mtim, st.st_size};
}

static bool same(const Seen &a, const Seen &b)
{
    return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Says on stderr why the file at path draws nothing, once while it stays as it is.
static void tell(const char *path, const char *why)
{
    Seen now = seen(path);
    char key[KML_PATH_SIZE + 64];
    snprintf(key, sizeof key, "%s %lld %lld.%09ld", path, (long long)now.size,
             (long long)now.mtime.tv_sec, (long)now.mtime.tv_nsec);
    if (kml_told.size() >= TOLD_MAX)
        kml_told.clear();
    if (kml_told.insert(key).second)
        fprintf(stderr, "%s: %s\n", path, why);
}

void kml_load()
{
    xmlCheckVersion(20702);
    xmlKeepBlanksDefault(0);
    kml_dropunused();
    kml_seen.assign(1, seen(KML_DIR));
    kml_loaded = true;
    SDL_Surface *fallback = kml_keepimage(kml_loadmarker(resource(DEFAULT_MARKER).c_str()));
    for (const std::string &entry : overlayfiles()) {
        const char *name = entry.c_str();
        const char *dot = strchr(name, '.');
        bool iskml = strcasecmp(dot, ".kml") == 0;
        int baselen = (int)(dot - name);
        char path[KML_PATH_SIZE];
        // Both paths have the same length: a base name that does not fit is skipped
        // rather than cut down to some other file's name.
        int need = snprintf(path, sizeof path, "%s%.*s.png", KML_DIR, baselen, name);
        if (need < 0 || need >= (int)sizeof path)
            continue;
        SDL_Surface *own = kml_keepimage(kml_loadmarker(path));
        kml_marker = own ? own : fallback;
        // A KML path is rebuilt with the lower-case extension; a GPX file is read by its
        // own name (receivers write TRACK.GPX).
        const char *why = nullptr;
        if (iskml) {
            snprintf(path, sizeof path, "%s%.*s.kml", KML_DIR, baselen, name);
            why = kml_loadfile(path);
        } else {
            snprintf(path, sizeof path, "%s%s", KML_DIR, name);
            const placemark *before = kml_list;
            gpx_loadfile(path);
            if (kml_list == before)
                why = "no waypoint, route or track read";
        }
        kml_seen.push_back(seen(path));
        if (why && kml_seen.back().size >= 0)
            tell(path, why);
    }
    xmlCleanupParser();
}

void kml_refresh()
{
    Uint32 now = SDL_GetTicks();
    if (!kml_loaded || now - kml_checked < REFRESH_MS)
        return;
    kml_checked = now;
    for (const Seen &s : kml_seen)
        if (!same(s, seen(s.path))) {
            kml_free();
            kml_load();
            return;
        }
}

void kml_free()
{
    kml_freenodes(kml_list);
    kml_list = nullptr;
    kml_loaded = false;
}
