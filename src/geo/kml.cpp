// KML overlays: the placemark list read from kml/ (overlay.h), its marker images, and its
// drawing. kml_load, kml_loadfile, gpx_loadfile and kml_free are the only writers of
// kml_list and marker; kml_load and kml_refresh of what was read when. Polygons are
// filled by geo/area.h.
#include "geo/kml.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/files.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "geo/area.h"
#include "geo/coords.h"
#include "geo/gpx.h"
#include "tiles/imagecheck.h"

// ---- overlay state -----------------------------------------------------------------
static SDL_Surface **kml_images;               // every marker image loaded here, owned
static size_t kml_image_count;                 // images in kml_images
static size_t kml_image_room;                  // slots allocated in kml_images

// A marker tinted by an IconStyle colour; the copy is one of kml_images.
struct Tint {
    SDL_Surface *base;
    Uint32 colour;  // RGBA
    SDL_Surface *copy;
};
static std::vector<Tint> kml_tints;            // tinted markers made so far, for reuse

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
enum { MARKER_BYTES_MAX = 256 << 10 };                 // largest marker image file read, bytes
enum { DEPTH_MAX = 256 };                              // element levels looked into
enum { STYLE_HOPS_MAX = 4 };                           // styleUrl links followed from one placemark
enum { FILL_POINTS_MAX = 32768 };                      // points of a polygon whose inside is filled
enum { FILL_ALPHA_MAX = 128 };                         // most opacity of a fill, 0..255
enum { REFRESH_MS = 1000 };                            // time between two looks at kml/, ms
enum { TOLD_MAX = 1024 };                              // files remembered as said to draw nothing
static const double LAT_LIMIT = 90.0;                  // degrees; beyond it a tuple is skipped
static const double LON_LIMIT = 180.0;                 // degrees; beyond it a tuple is skipped
static const Uint32 WHITE = 0xFFFFFFFF;                // RGBA colour that changes nothing

// ---- reading: the tree -------------------------------------------------------------

static bool isnamed(const xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           strcmp((const char *)node->name, name) == 0;
}

static bool istext(const xmlNode *node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// The first child element of node named name, or NULL.
static const xmlNode *child(const xmlNode *node, const char *name)
{
    for (const xmlNode *c = node ? node->children : nullptr; c; c = c->next)
        if (isnamed(c, name))
            return c;
    return nullptr;
}

// The text content of node as a malloc'd string: "" for no node; for an element the
// text and CDATA below it in document order. Entity references add nothing (they are
// never expanded). NULL only when memory runs out.
static char *textof(const xmlNode *node)
{
    if (!node)
        return strdup("");
    if (node->type != XML_ELEMENT_NODE) {
        bool plain = istext(node) || node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE;
        return strdup(plain && node->content ? (const char *)node->content : "");
    }
    // Two walks over the subtree without recursion: measure, then copy.
    size_t len = 0;
    char *out = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            out = (char *)malloc(len + 1);
            if (!out)
                return nullptr;
            len = 0;
        }
        const xmlNode *n = node->children;
        while (n && n != node) {
            if (istext(n) && n->content) {
                size_t l = strlen((const char *)n->content);
                if (pass == 1)
                    memcpy(out + len, n->content, l);
                len += l;
            }
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            while (n != node && !n->next)
                n = n->parent;
            if (n != node)
                n = n->next;
        }
    }
    out[len] = '\0';
    return out;
}

// The text of an element as a string, white space at both ends dropped.
static std::string trimmed(const xmlNode *element)
{
    char *t = textof(element);
    std::string s = t ? t : "";
    free(t);
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The element's id attribute, or "".
static std::string idof(const xmlNode *element)
{
    xmlChar *v = xmlGetNoNsProp(element, (const xmlChar *)"id");
    std::string s = v ? (const char *)v : "";
    xmlFree(v);
    return s;
}

// ---- reading: styles ---------------------------------------------------------------

// The parts of a Style the drawing uses; set says which the file gave.
struct Style {
    Uint32 line = 0, poly = WHITE, icon = WHITE;  // RGBA
    int width = 1;                                // pixels
    bool fill = true, outline = true;
    unsigned set = 0;
};
enum { SET_LINE = 1, SET_WIDTH = 2, SET_POLY = 4, SET_FILL = 8, SET_OUTLINE = 16, SET_ICON = 32 };

// KML's colour aabbggrr in hexadecimal (8 digits, '#' allowed before) as RGBA.
static bool kmlcolour(const std::string &text, Uint32 *rgba)
{
    const char *t = text.c_str();
    if (*t == '#')
        t++;
    if (strlen(t) != 8 || strspn(t, "0123456789abcdefABCDEF") != 8)
        return false;
    Uint32 v = (Uint32)strtoul(t, nullptr, 16);
    Uint32 a = v >> 24, b = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, r = v & 0xFF;
    *rgba = r << 24 | g << 16 | b << 8 | a;
    return true;
}

static bool kmlflag(const std::string &text, bool *out)
{
    if (text == "1" || text == "true")
        *out = true;
    else if (text == "0" || text == "false")
        *out = false;
    else
        return false;
    return true;
}

// The drawing parts of a <Style> element.
static Style readstyle(const xmlNode *style)
{
    Style s;
    const xmlNode *line = child(style, "LineStyle"), *poly = child(style, "PolyStyle");
    const xmlNode *icon = child(style, "IconStyle"), *c;
    if ((c = child(line, "color")) && kmlcolour(trimmed(c), &s.line))
        s.set |= SET_LINE;
    if ((c = child(line, "width"))) {
        double w = atof(trimmed(c).c_str());
        if (std::isfinite(w) && w >= 0.0) {
            s.width = w > GPX_WIDTH_MAX ? GPX_WIDTH_MAX : w < 1.0 ? 1 : (int)(w + 0.5);
            s.set |= SET_WIDTH;
        }
    }
    if ((c = child(poly, "color")) && kmlcolour(trimmed(c), &s.poly))
        s.set |= SET_POLY;
    if ((c = child(poly, "fill")) && kmlflag(trimmed(c), &s.fill))
        s.set |= SET_FILL;
    if ((c = child(poly, "outline")) && kmlflag(trimmed(c), &s.outline))
        s.set |= SET_OUTLINE;
    if ((c = child(icon, "color")) && kmlcolour(trimmed(c), &s.icon))
        s.set |= SET_ICON;
    return s;
}

// over's parts laid over base's.
static Style merged(Style base, const Style &over)
{
    if (over.set & SET_LINE)
        base.line = over.line;
    if (over.set & SET_WIDTH)
        base.width = over.width;
    if (over.set & SET_POLY)
        base.poly = over.poly;
    if (over.set & SET_FILL)
        base.fill = over.fill;
    if (over.set & SET_OUTLINE)
        base.outline = over.outline;
    if (over.set & SET_ICON)
        base.icon = over.icon;
    base.set |= over.set;
    return base;
}

// The shared styles of one document, by id: Styles, and StyleMaps as the styleUrl or the
// Style of their "normal" pair.
struct Styles {
    std::unordered_map<std::string, Style> styles;
    std::unordered_map<std::string, std::string> maps;
};

// The normal pair of a StyleMap: its inline Style goes to styles under id, its styleUrl
// to maps.
static void readmap(const xmlNode *map, const std::string &id, Styles *s)
{
    for (const xmlNode *pair = map->children; pair; pair = pair->next) {
        if (!isnamed(pair, "Pair") || trimmed(child(pair, "key")) != "normal")
            continue;
        if (const xmlNode *inline_style = child(pair, "Style"))
            s->styles[id] = readstyle(inline_style);
        else if (const xmlNode *url = child(pair, "styleUrl"))
            s->maps[id] = trimmed(url);
        return;
    }
}

// Every Style and StyleMap with an id anywhere in the tree under node.
static void collectstyles(const xmlNode *node, int depth, Styles *s)
{
    if (depth > DEPTH_MAX)
        return;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (isnamed(c, "Style") || isnamed(c, "StyleMap")) {
            std::string id = idof(c);
            if (!id.empty() && isnamed(c, "Style"))
                s->styles[id] = readstyle(c);
            else if (!id.empty())
                readmap(c, id, s);
            continue;
        }
        collectstyles(c, depth + 1, s);
    }
}

// The shared style a styleUrl names ("#id" in this file), through StyleMaps; the
// default when it names none.
static Style shared(const Styles &s, std::string url)
{
    for (int hop = 0; hop < STYLE_HOPS_MAX && url.size() > 1 && url[0] == '#'; hop++) {
        std::string id = url.substr(1);
        auto style = s.styles.find(id);
        if (style != s.styles.end())
            return style->second;
        auto map = s.maps.find(id);
        if (map == s.maps.end())
            break;
        url = map->second;
    }
    return Style();
}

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
    Styles styles;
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
        if (!isnamed(c, "coordinates"))
            continue;
        char *text = textof(c);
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
    Style style;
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

static SDL_Surface *tinted(SDL_Surface *image, Uint32 colour);

// The points read since from (pairs) as a line node in the line style; nothing for fewer
// than two.
static void makeline(Reader *r, Mark *m, size_t from)
{
    size_t count = r->points.size() / 2 - from;
    if (count >= 2 && !failed(r)) {
        bool styled = m->style.set & SET_LINE;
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
        if (!isnamed(c, "coordinates"))
            continue;
        char *text = textof(c);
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
    if ((m->style.set & SET_ICON) && m->style.icon != WHITE)
        image = (m->style.icon & 0xFF) ? tinted(kml_marker, m->style.icon) : nullptr;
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
        if (!isnamed(b, "outerBoundaryIs") && !isnamed(b, "innerBoundaryIs"))
            continue;
        for (const xmlNode *ring = b->children; ring && !failed(r); ring = ring->next) {
            if (!isnamed(ring, "LinearRing"))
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
    const Style &s = m->style;
    bool fill = (s.set & (SET_POLY | SET_FILL)) && s.fill && (s.poly & 0xFF) && count > 0 &&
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
        if (!isnamed(c, "coord"))
            continue;
        char *text = textof(c);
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
    if (failed(r) || depth > DEPTH_MAX)
        return;
    size_t from = r->points.size() / 2;
    if (isnamed(g, "Point")) {
        readpoint(r, m, g);
    } else if (isnamed(g, "LineString") || isnamed(g, "LinearRing")) {
        readcoordinates(r, g);
        makeline(r, m, from);
    } else if (isnamed(g, "Polygon")) {
        readpolygon(r, m, g);
    } else if (isnamed(g, "Track")) {
        readtrack(r, m, g);
    } else if (isnamed(g, "MultiTrack")) {
        for (const xmlNode *c = g->children; c; c = c->next)
            if (isnamed(c, "Track"))
                readtrack(r, m, c);
    } else if (isnamed(g, "GeometryCollection")) {
        // The LineStrings of the old GeometryCollection join into one line, end to start.
        for (const xmlNode *c = g->children; c; c = c->next)
            if (isnamed(c, "LineString"))
                readcoordinates(r, c);
        makeline(r, m, from);
    } else if (isnamed(g, "MultiGeometry") || isnamed(g, "MultiPolygon") ||
               isnamed(g, "MultiLineString") || isnamed(g, "MultiPoint")) {
        // The last three are not KML, but some writers of it use them as GML does.
        for (const xmlNode *c = g->children; c; c = c->next)
            readgeometry(r, m, c, depth + 1);
    }
}

static void readplacemark(Reader *r, const xmlNode *element)
{
    r->placemarks++;
    char *name = nullptr, *description = nullptr;
    Style own;
    std::string url;
    bool styled = false;
    // A later name, description or style overrides an earlier one.
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (isnamed(c, "name")) {
            free(name);
            name = textof(c->children);
        } else if (isnamed(c, "description")) {
            free(description);
            description = textof(c->children);
        } else if (isnamed(c, "styleUrl")) {
            url = trimmed(c);
        } else if (isnamed(c, "Style")) {
            own = readstyle(c);
            styled = true;
        }
    }
    Mark m = {name, description, shared(r->styles, url), false};
    if (styled)
        m.style = merged(m.style, own);
    for (const xmlNode *c = element->children; c && !failed(r); c = c->next)
        readgeometry(r, &m, c, 0);
    free(name);
    free(description);
}

// The Placemarks of a Document, Folder or the root, and of every Document and Folder in it.
static void readcontainer(Reader *r, const xmlNode *container, int depth)
{
    if (depth > DEPTH_MAX)
        return;
    for (const xmlNode *c = container->children; c && !failed(r); c = c->next) {
        if (isnamed(c, "Placemark"))
            readplacemark(r, c);
        else if (isnamed(c, "Document") || isnamed(c, "Folder"))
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
    if (!isnamed(root, "kml")) {
        xmlFreeDoc(doc);
        return "its root element is not <kml>, not read";
    }
    Reader r;
    r.total = overlay_points();
    try {
        collectstyles(root, 0, &r.styles);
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

// ---- marker images -----------------------------------------------------------------

// Takes ownership of a freshly loaded image (or NULL) and gives it back; NULL, with the
// image freed, when there is no room to keep it.
static SDL_Surface *keepimage(SDL_Surface *image)
{
    if (!image)
        return nullptr;
    if (kml_image_count == kml_image_room) {
        size_t room = kml_image_room ? 2 * kml_image_room : 8;
        SDL_Surface **grown = (SDL_Surface **)realloc(kml_images, room * sizeof *grown);
        if (!grown) {
            SDL_FreeSurface(image);
            return nullptr;
        }
        kml_images = grown;
        kml_image_room = room;
    }
    kml_images[kml_image_count++] = image;
    return image;
}

// A marker image from a PNG or JPEG file that passes the tile check, or NULL.
static SDL_Surface *loadmarker(const char *path)
{
    std::vector<unsigned char> bytes(MARKER_BYTES_MAX + 1);
    long n = file_read(path, bytes.data(), bytes.size());
    if (n < 0)
        return nullptr;
    const char *problem = n > MARKER_BYTES_MAX ? "larger than the marker limit of 256 KiB" : image_check(bytes.data(), (size_t)n);
    if (problem) {
        fprintf(stderr, "%s: %s, not used\n", path, problem);
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data(), (int)n);
    return rw ? IMG_Load_RW(rw, 1) : nullptr;
}

// A copy of image with every pixel's colour and opacity multiplied by colour (RGBA), as
// KML's IconStyle colour tints an icon; made once per image and colour. NULL for no image
// or when memory runs out.
static SDL_Surface *tinted(SDL_Surface *image, Uint32 colour)
{
    if (!image)
        return nullptr;
    for (const Tint &t : kml_tints)
        if (t.base == image && t.colour == colour)
            return t.copy;
    SDL_Surface *copy = SDL_ConvertSurface(image, image->format, image->flags);
    if (!copy || SDL_LockSurface(copy) != 0) {
        SDL_FreeSurface(copy);
        return nullptr;
    }
    Uint32 cr = colour >> 24, cg = (colour >> 16) & 0xFF, cb = (colour >> 8) & 0xFF, ca = colour & 0xFF;
    const SDL_PixelFormat *f = copy->format;
    int bpp = f->BytesPerPixel;
    for (int y = 0; y < copy->h; y++) {
        Uint8 *row = (Uint8 *)copy->pixels + y * copy->pitch;
        for (int x = 0; x < copy->w; x++) {
            Uint8 *p = row + x * bpp;
            Uint32 v = 0;
            memcpy(&v, p, bpp);  // little- or big-endian alike: the pixel's own bytes back
            if (bpp < 4 && SDL_BYTEORDER == SDL_BIG_ENDIAN)
                v >>= 8 * (4 - bpp);
            Uint8 r, g, b, a;
            SDL_GetRGBA(v, f, &r, &g, &b, &a);
            v = SDL_MapRGBA(f, (Uint8)(r * cr / 255), (Uint8)(g * cg / 255), (Uint8)(b * cb / 255),
                            (Uint8)(a * ca / 255));
            if (bpp < 4 && SDL_BYTEORDER == SDL_BIG_ENDIAN)
                v <<= 8 * (4 - bpp);
            memcpy(p, &v, bpp);
        }
    }
    SDL_UnlockSurface(copy);
    if (!f->Amask && ca < 255)
        SDL_SetAlpha(copy, SDL_SRCALPHA, (Uint8)ca);
    if (!keepimage(copy))
        return nullptr;
    kml_tints.push_back(Tint{image, colour, copy});
    return copy;
}

// Frees the images that no node points at any more (the list was freed or they were
// never used); marker is cleared when it was one of them.
static void dropunused()
{
    std::unordered_set<SDL_Surface *> used;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->image)
            used.insert(n->image);
    size_t kept = 0;
    for (size_t i = 0; i < kml_image_count; i++) {
        SDL_Surface *image = kml_images[i];
        if (used.count(image)) {
            kml_images[kept++] = image;
            continue;
        }
        if (kml_marker == image)
            kml_marker = nullptr;
        SDL_FreeSurface(image);
    }
    kml_image_count = kept;
    // A tint whose copy or base went is made again when asked for.
    kml_tints.erase(std::remove_if(kml_tints.begin(), kml_tints.end(),
                                   [&](const Tint &t) { return !used.count(t.copy) || !used.count(t.base); }),
                    kml_tints.end());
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
    dropunused();
    kml_seen.assign(1, seen(KML_DIR));
    kml_loaded = true;
    SDL_Surface *fallback = keepimage(loadmarker(resource(DEFAULT_MARKER).c_str()));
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
        SDL_Surface *own = keepimage(loadmarker(path));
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

// ---- drawing -----------------------------------------------------------------------

// A screen coordinate truncated toward zero to int and then cut to 16 bits; false when
// it lies outside the int range (or is not a number), where truncation means nothing.
static bool cut16(float v, Sint16 *out)
{
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    *out = (Sint16)(int)v;
    return true;
}

// The screen position of a point, in single precision and not yet cut: the stored
// zoom-16 position scaled by a power of two, which gives the very value the conversion
// at zoom z would, without its trigonometry on every frame.
static void pointscreen(const placemark *node, float x, float y, int z, float *sx, float *sy)
{
    const float *p = (const float *)node->coordinates;
    float scale = gpx_scale(z);
    *sx = toscreen(p[2] * scale, x, SCREEN_CX);
    *sy = toscreen(p[3] * scale, y, SCREEN_CY);
}

bool kml_pointat(const placemark *node, float x, float y, int z, int *sx, int *sy)
{
    if (node->kind != KML_POINT || !node->image || !node->coordinates)
        return false;
    float fx, fy;
    pointscreen(node, x, y, z, &fx, &fy);
    Sint16 cx, cy;
    if (!cut16(fx, &cx) || !cut16(fy, &cy))
        return false;
    *sx = cx;
    *sy = cy;
    return true;
}

static void drawpoint(SDL_Surface *surface, const placemark *node, float x, float y, int z)
{
    if (!node->image || !node->coordinates)
        return;
    float sx, sy;
    pointscreen(node, x, y, z, &sx, &sy);
    SDL_Rect at = {0, 0, 0, 0};
    if (!cut16(sx - (float)(node->image->w / 2), &at.x) ||
        !cut16(sy - (float)(node->image->h / 2), &at.y))
        return;
    SDL_UpperBlit(node->image, nullptr, surface, &at);
}

void kml_display(SDL_Surface *surface, float x, float y, int z)
{
    if (!surface)
        return;
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_AREA && n->coordinates)
            area_draw(surface, (const kml_area *)n->coordinates, x, y, z, n->colour);
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_TRACK)
            gpx_drawline(surface, (const gpx_track *)n->coordinates, x, y, z,
                         n->colour ? n->colour : KML_LINE_COLOUR, n->width);
    for (const placemark *n = kml_list; n; n = n->link)
        if (n->kind == KML_POINT)
            drawpoint(surface, n, x, y, z);
}

void kml_free()
{
    kml_freenodes(kml_list);
    kml_list = nullptr;
    kml_loaded = false;
}
