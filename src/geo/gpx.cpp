// GPX overlays: the streaming reader that turns one GPX file into placemark nodes (points
// as KML points, lines as compact tracks with culling boxes), and the track drawing.
// Owns no state between calls; the nodes it makes belong to kml_list.
#include "geo/gpx.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <libxml/xmlreader.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/geometry.h"
#include "geo/coords.h"
#include "geo/kml.h"
#include "geo/overlay.h"

// ---- constants ---------------------------------------------------------------------
static const int STORE_ZOOM = 16;              // zoom of the stored points
static const double LAT_LIMIT = 90.0;          // degrees; beyond it a point is skipped
static const double LON_LIMIT = 180.0;         // degrees; beyond it a point is skipped
enum { NUMBER_SIZE = 128 };                    // bytes of an attribute that can be a number
enum { MAX_POINTS = 2000000 };                 // points and waypoints of one file
enum { MAX_DEPTH = 8 };                        // element levels whose role is kept
// Pixels from the screen beyond which a segment end is pulled in before drawing, so that
// every end fits the 16 bits of the drawing calls with room for their own clipping.
static const double GUARD_PX = 16384.0;
// Pixels around the screen a culling box must clear: more than the rounding of a point's
// screen position, so that a box is passed over only when it is surely off screen.
static const double CULL_MARGIN_PX = 2.0;

// ---- reading -----------------------------------------------------------------------

// What an open element is to the reader; anything it does not look into is OTHER.
enum Role { OTHER, GPX, WPT, RTE, TRK, TRKSEG, NAME, DESC };

// The reader's work on one file: the nodes made so far (newest first, not yet on
// kml_list), the points of the line being read, and the open line's texts.
struct Reading {
    placemark *nodes;      // made from this file, newest first
    float *points;         // x, y pairs of the open line, zoom-16 tile units
    size_t count;          // pairs in points
    size_t room;           // pairs allocated
    size_t total;          // points and waypoints read from the whole file
    char *name, *desc;     // of the open rte or trk, owned, or NULL
    char **text;           // where the open name or desc element's text goes, or NULL
    int trksegs;           // lines made inside the open trk
    bool failed;           // out of memory or over the point limit
};

// The white space XML allows around a value.
static bool xmlspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static bool isname(const xmlChar *name, const char *want)
{
    return name && strcmp((const char *)name, want) == 0;
}

// Appends text to the owned string *field (which may be NULL); false when memory runs out.
static bool append(char **field, const char *text)
{
    size_t old = *field ? strlen(*field) : 0, add = strlen(text);
    char *grown = (char *)realloc(*field, old + add + 1);
    if (!grown)
        return false;
    memcpy(grown + old, text, add + 1);
    *field = grown;
    return true;
}

// Degrees from an attribute value: one decimal number with optional spaces around it,
// finite and within +-limit. No hexadecimal, no words such as "nan" or "inf".
static bool degrees(const char *text, double limit, double *out)
{
    const char *p = text;
    while (xmlspace(*p))
        p++;
    for (const char *c = p; *c && !xmlspace(*c); c++)
        if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == '+' || *c == 'e' || *c == 'E'))
            return false;
    char *end = nullptr;
    double v = strtod(p, &end);
    if (end == p)
        return false;
    while (xmlspace(*end))
        end++;
    if (*end || !std::isfinite(v) || v < -limit || v > limit)
        return false;
    *out = v;
    return true;
}

// The value of the element's attribute without a namespace named name, into buf; only
// its plain text counts (an entity reference in it adds nothing). False when absent or
// too long to be a number.
static bool attribute(const xmlNode *element, const char *name, char *buf, size_t size)
{
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        if (a->ns || !isname(a->name, name))
            continue;
        size_t len = 0;
        for (const xmlNode *c = a->children; c; c = c->next) {
            if (c->type != XML_TEXT_NODE || !c->content)
                continue;
            size_t l = strlen((const char *)c->content);
            if (len + l >= size)
                return false;
            memcpy(buf + len, c->content, l);
            len += l;
        }
        buf[len] = '\0';
        return true;
    }
    return false;
}

// Latitude and longitude of a wpt, rtept or trkpt; false when either is missing, does
// not parse or lies outside the world.
static bool position(const xmlNode *element, float *lat, float *lon)
{
    char text[NUMBER_SIZE];
    double la, lo;
    if (!attribute(element, "lat", text, sizeof text) || !degrees(text, LAT_LIMIT, &la) ||
        !attribute(element, "lon", text, sizeof text) || !degrees(text, LON_LIMIT, &lo))
        return false;
    *lat = (float)la;
    *lon = (float)lo;
    return true;
}

static void push(Reading *r, placemark *node)
{
    node->link = r->nodes;
    r->nodes = node;
}

static void addpoint(Reading *r, float lat, float lon)
{
    if (++r->total > MAX_POINTS) {
        r->failed = true;
        return;
    }
    if (r->count == r->room) {
        size_t room = r->room ? 2 * r->room : 256;
        float *grown = (float *)realloc(r->points, room * 2 * sizeof(float));
        if (!grown) {
            r->failed = true;
            return;
        }
        r->points = grown;
        r->room = room;
    }
    latlon2xy(lat, lon, &r->points[2 * r->count], &r->points[2 * r->count + 1], STORE_ZOOM);
    r->count++;
}

static void widen(gpx_box *b, float px, float py)
{
    b->left = px < b->left ? px : b->left;
    b->right = px > b->right ? px : b->right;
    b->top = py < b->top ? py : b->top;
    b->bottom = py > b->bottom ? py : b->bottom;
}

// The open line's points as a track in one block, with its chunk boxes; NULL when memory
// runs out.
static gpx_track *maketrack(const float *points, size_t count)
{
    size_t chunks = (count - 2) / GPX_CHUNK + 1;
    gpx_track *t = (gpx_track *)malloc(sizeof *t + count * 2 * sizeof(float) + chunks * sizeof(gpx_box));
    if (!t)
        return nullptr;
    t->count = (uint32_t)count;
    t->chunks = (uint32_t)chunks;
    memcpy((float *)(t + 1), points, count * 2 * sizeof(float));
    gpx_box *boxes = (gpx_box *)gpx_boxes(t);
    t->bounds = gpx_box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t k = 0; k < chunks; k++) {
        gpx_box *b = &boxes[k];
        *b = gpx_box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        size_t last = (k + 1) * GPX_CHUNK < count - 1 ? (k + 1) * GPX_CHUNK : count - 1;
        for (size_t i = k * GPX_CHUNK; i <= last; i++)
            widen(b, points[2 * i], points[2 * i + 1]);
        widen(&t->bounds, b->left, b->top);
        widen(&t->bounds, b->right, b->bottom);
    }
    return t;
}

// Ends the open rte or trkseg: a line of two points or more becomes a KML_TRACK node;
// fewer draw nothing and make none.
static void endline(Reading *r, bool route)
{
    size_t count = r->count;
    r->count = 0;
    if (count < 2 || r->failed)
        return;
    placemark *node = (placemark *)calloc(1, sizeof *node);
    gpx_track *track = node ? maketrack(r->points, count) : nullptr;
    if (!track) {
        free(node);
        r->failed = true;
        return;
    }
    node->kind = KML_TRACK;
    node->coordinates = track;
    if (route) {
        node->name = r->name;
        node->description = r->desc;
        r->name = r->desc = nullptr;
    }
    push(r, node);
    if (!route)
        r->trksegs++;
}

// Ends the open trk: its name and description go to each of its lines.
static void endtrack(Reading *r)
{
    placemark *n = r->nodes;
    for (int i = 0; i < r->trksegs && n; i++, n = n->link) {
        if (r->name && !n->name && !(n->name = strdup(r->name)))
            r->failed = true;
        if (r->desc && !n->description && !(n->description = strdup(r->desc)))
            r->failed = true;
    }
    r->trksegs = 0;
}

static void clearline(Reading *r)
{
    free(r->name);
    free(r->desc);
    r->name = r->desc = nullptr;
    r->count = 0;
    r->trksegs = 0;
}

// The role of an element named name opening inside one of role parent; reads a point's
// position on the way.
static Role openrole(Reading *r, Role parent, const char *name, const xmlNode *element)
{
    float lat, lon;
    switch (parent) {
    case GPX:
        if (strcmp(name, "wpt") == 0) {
            if (!position(element, &lat, &lon))
                return OTHER;
            if (++r->total > MAX_POINTS) {
                r->failed = true;
                return OTHER;
            }
            placemark *node = (placemark *)calloc(1, sizeof *node);
            float *pair = (float *)malloc(2 * sizeof(float));
            if (!node || !pair) {
                free(node);
                free(pair);
                r->failed = true;
                return OTHER;
            }
            pair[0] = lat;
            pair[1] = lon;
            node->kind = KML_POINT;
            node->image = kml_marker;
            node->coordinates = pair;
            push(r, node);
            return WPT;
        }
        if (strcmp(name, "rte") == 0 || strcmp(name, "trk") == 0) {
            clearline(r);
            return name[0] == 'r' ? RTE : TRK;
        }
        return OTHER;
    case RTE:
    case TRKSEG:
        if (strcmp(name, parent == RTE ? "rtept" : "trkpt") == 0 && position(element, &lat, &lon))
            addpoint(r, lat, lon);
        break;
    case TRK:
        if (strcmp(name, "trkseg") == 0) {
            r->count = 0;
            return TRKSEG;
        }
        break;
    case WPT:
        break;
    default:
        return OTHER;
    }
    if (parent == TRKSEG)
        return OTHER;
    // name and desc of a wpt (its node), rte or trk (the open line's texts).
    bool isdesc = strcmp(name, "desc") == 0;
    if (!isdesc && strcmp(name, "name") != 0)
        return OTHER;
    char **field = parent == WPT ? (isdesc ? &r->nodes->description : &r->nodes->name)
                                 : (isdesc ? &r->desc : &r->name);
    free(*field);
    *field = strdup("");
    if (!*field)
        r->failed = true;
    r->text = field;
    return isdesc ? DESC : NAME;
}

static void closerole(Reading *r, Role role)
{
    if (role == RTE)
        endline(r, true);
    else if (role == TRKSEG)
        endline(r, false);
    else if (role == TRK)
        endtrack(r);
    else if (role == NAME || role == DESC)
        r->text = nullptr;
}

// Walks the document once; false when it is not well formed or its root is not <gpx>.
static bool readall(xmlTextReader *reader, Reading *r)
{
    Role roles[MAX_DEPTH];  // role of the open element at each depth
    int ret = -1;
    while (!r->failed && (ret = xmlTextReaderRead(reader)) == 1) {
        int type = xmlTextReaderNodeType(reader);
        int depth = xmlTextReaderDepth(reader);
        if (depth < 0)
            return false;
        if (type == XML_READER_TYPE_ELEMENT) {
            const char *name = (const char *)xmlTextReaderConstLocalName(reader);
            const xmlNode *element = xmlTextReaderCurrentNode(reader);
            if (!name || !element)
                return false;
            Role role;
            if (depth == 0) {
                if (strcmp(name, "gpx") != 0)
                    return false;
                role = GPX;
            } else {
                role = depth <= MAX_DEPTH ? openrole(r, roles[depth - 1], name, element) : OTHER;
            }
            if (depth < MAX_DEPTH)
                roles[depth] = role;
            if (xmlTextReaderIsEmptyElement(reader))
                closerole(r, role);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (depth < MAX_DEPTH)
                closerole(r, roles[depth]);
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            // Only the text right inside a name or desc element counts.
            const char *text = (const char *)xmlTextReaderConstValue(reader);
            if (r->text && depth >= 1 && depth <= MAX_DEPTH &&
                (roles[depth - 1] == NAME || roles[depth - 1] == DESC) && text &&
                !append(r->text, text))
                r->failed = true;
        }
    }
    return !r->failed && ret == 0;
}

static void nomessage(void *, xmlErrorPtr) {}

void gpx_loadfile(const char *path)
{
    Reading r = {};
    bool ok = false;
    {
        XmlQuiet q;
        FILE *f = file_stream(path);
        xmlTextReader *reader = f ? xmlReaderForIO(kml_ioread, kml_ioclose, f, path, nullptr, KML_PARSE_OPTIONS) : nullptr;
        if (reader) {
            xmlTextReaderSetStructuredErrorHandler(reader, nomessage, nullptr);
            ok = readall(reader, &r);
            xmlFreeTextReader(reader);
        }
    }
    free(r.points);
    clearline(&r);
    if (!ok) {
        kml_freenodes(r.nodes);
        return;
    }
    // Onto kml_list, keeping the newest-first order.
    placemark *last = r.nodes;
    while (last && last->link)
        last = last->link;
    if (last) {
        last->link = kml_list;
        kml_list = r.nodes;
    }
}

// ---- drawing -----------------------------------------------------------------------

// Pulls the segment (x0, y0)-(x1, y1) into the guard box around the screen (Liang-Barsky);
// false when it misses the box.
static bool clip(double *x0, double *y0, double *x1, double *y1, double w, double h)
{
    double t0 = 0.0, t1 = 1.0, dx = *x1 - *x0, dy = *y1 - *y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {*x0 + GUARD_PX, w + GUARD_PX - *x0, *y0 + GUARD_PX, h + GUARD_PX - *y0};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = t > t0 ? t : t0;
        else
            t1 = t < t1 ? t : t1;
        if (t0 > t1)
            return false;
    }
    double ox = *x0, oy = *y0;
    *x0 = ox + t0 * dx, *y0 = oy + t0 * dy;
    *x1 = ox + t1 * dx, *y1 = oy + t1 * dy;
    return true;
}

static void segment(SDL_Surface *surface, int x0, int y0, int x1, int y1)
{
    int w = surface->w, h = surface->h;
    // Both ends on one outer side: nothing of it is on the surface.
    if ((x0 < 0 && x1 < 0) || (x0 >= w && x1 >= w) || (y0 < 0 && y1 < 0) || (y0 >= h && y1 >= h))
        return;
    double g = GUARD_PX;
    if (x0 < -g || x0 > w + g || y0 < -g || y0 > h + g || x1 < -g || x1 > w + g || y1 < -g ||
        y1 > h + g) {
        double ax = x0, ay = y0, bx = x1, by = y1;
        if (!clip(&ax, &ay, &bx, &by, w, h))
            return;
        x0 = (int)ax, y0 = (int)ay, x1 = (int)bx, y1 = (int)by;
    }
    lineColor(surface, (Sint16)x0, (Sint16)y0, (Sint16)x1, (Sint16)y1, KML_LINE_COLOUR);
}

// Screen position of zoom-16 units, as the KML points are placed: tile units at the
// view's zoom (an exact power-of-two scaling of the stored value), then pixels in single
// precision, truncated toward zero.
static int cutint(float v16, float scale, float centre, float view)
{
    float px = toscreen(v16 * scale, view, centre);
    if (!(px >= -2147483648.0f && px < 2147483648.0f))
        return px > 0.0f ? INT32_MAX : INT32_MIN;
    return (int)px;
}

// A float no greater (down) or no less (up) than v.
static float floatbelow(double v)
{
    float f = (float)v;
    return (double)f > v ? nextafterf(f, -FLT_MAX) : f;
}
static float floatabove(double v)
{
    float f = (float)v;
    return (double)f < v ? nextafterf(f, FLT_MAX) : f;
}

// The surface in zoom-16 units, widened by CULL_MARGIN_PX: a point beyond one of its
// edges lands beyond that edge of the surface on screen, so a box wholly beyond it holds
// no segment that can reach the surface. Four comparisons per box.
static gpx_box window16(float x, float y, double scale, int w, int h)
{
    double m = CULL_MARGIN_PX / TILE_PX;
    return gpx_box{floatbelow(((double)x - SCREEN_CX / TILE_PX - m) / scale),
                   floatbelow(((double)y - SCREEN_CY / TILE_PX - m) / scale),
                   floatabove(((double)x + (w - SCREEN_CX) / TILE_PX + m) / scale),
                   floatabove(((double)y + (h - SCREEN_CY) / TILE_PX + m) / scale)};
}

static bool outside(const gpx_box &b, const gpx_box &win)
{
    return b.right < win.left || b.left > win.right || b.bottom < win.top || b.top > win.bottom;
}

void gpx_drawtrack(SDL_Surface *surface, const gpx_track *track, float x, float y, int z)
{
    if (!surface || !track || track->count < 2)
        return;
    float scale = (float)pow(2.0, STORE_ZOOM - z);
    gpx_box win = window16(x, y, scale, surface->w, surface->h);
    if (outside(track->bounds, win))
        return;
    const float *p = gpx_points(track);
    const gpx_box *boxes = gpx_boxes(track);
    for (uint32_t k = 0; k < track->chunks; k++) {
        if (outside(boxes[k], win))
            continue;
        uint32_t first = k * GPX_CHUNK;
        uint32_t last = first + GPX_CHUNK < track->count - 1 ? first + GPX_CHUNK : track->count - 1;
        int px = cutint(p[2 * first], scale, SCREEN_CX, x);
        int py = cutint(p[2 * first + 1], scale, SCREEN_CY, y);
        for (uint32_t i = first + 1; i <= last; i++) {
            int qx = cutint(p[2 * i], scale, SCREEN_CX, x);
            int qy = cutint(p[2 * i + 1], scale, SCREEN_CY, y);
            segment(surface, px, py, qx, qy);
            px = qx, py = qy;
        }
    }
}
