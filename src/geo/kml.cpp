// KML overlays: the placemark list read from kml/ (overlay.h), its marker images, and its
// drawing. kml_load, kml_loadfile, gpx_loadfile and kml_free are the only writers of
// kml_list and marker.
#include "geo/kml.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
#include <dirent.h>
#include <libxml/parser.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/files.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "geo/coords.h"
#include "geo/gpx.h"
#include "tiles/imagecheck.h"

// ---- overlay state -----------------------------------------------------------------
static SDL_Surface **kml_images;               // every marker image loaded here, owned
static size_t kml_image_count;                 // images in kml_images
static size_t kml_image_room;                  // slots allocated in kml_images

// ---- constants ---------------------------------------------------------------------
static const char KML_DIR[] = "kml/";                  // overlay directory, relative to the cwd
static const char DEFAULT_MARKER[] = "data/marker.png";  // marker of files without their own
enum { KML_PATH_SIZE = 104 };                          // bytes for "kml/<base>.png": base <= 95 chars
enum { MARKER_BYTES_MAX = 256 << 10 };                 // largest marker image file read, bytes

// ---- reading -----------------------------------------------------------------------

static bool isnamed(const xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           strcmp((const char *)node->name, name) == 0;
}

static bool istext(const xmlNode *node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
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

// Longitude and latitude from the start of a coordinate tuple "lon,lat[,alt]"; false
// when the two numbers do not scan or are not finite.
static bool scantuple(const char *text, float *lon, float *lat)
{
    float a, b;
    if (sscanf(text, "%f,%f,", &a, &b) != 2 || !std::isfinite(a) || !std::isfinite(b))
        return false;
    *lon = a;
    *lat = b;
    return true;
}

// A Point: the last "coordinates" child that scans gives the position. When none
// scans the node falls back to KML_NONE, so it is never drawn at a made-up place.
static void readpoint(const xmlNode *point, placemark *node)
{
    float *pair = (float *)malloc(2 * sizeof(float));
    free(node->coordinates);
    node->coordinates = pair;
    node->image = kml_marker;
    node->kind = KML_NONE;
    if (!pair)
        return;
    pair[0] = pair[1] = 0.0f;
    for (const xmlNode *c = point->children; c; c = c->next) {
        if (!isnamed(c, "coordinates"))
            continue;
        char *text = textof(c->children);
        float lon, lat;
        if (text && scantuple(text, &lon, &lat)) {
            pair[0] = lat;
            pair[1] = lon;
            node->kind = KML_POINT;
        }
        free(text);
    }
}

// A GeometryCollection: the texts of its LineStrings' first children's first children,
// joined without a separator.
static void readcollection(const xmlNode *collection, placemark *node)
{
    size_t len = 0, cap = 64;
    char *text = (char *)malloc(cap);
    free(node->coordinates);
    node->coordinates = text;
    node->kind = text ? KML_LINE : KML_NONE;
    if (!text)
        return;
    text[0] = '\0';
    for (const xmlNode *c = collection->children; c; c = c->next) {
        if (!isnamed(c, "LineString"))
            continue;
        char *part = textof(c->children ? c->children->children : nullptr);
        if (!part)
            continue;
        size_t plen = strlen(part);
        if (len + plen + 1 > cap) {
            size_t want = cap;
            while (len + plen + 1 > want)
                want *= 2;
            char *grown = (char *)realloc(text, want);
            if (!grown) {
                free(part);
                continue;
            }
            text = grown;
            cap = want;
            node->coordinates = text;
        }
        memcpy(text + len, part, plen + 1);
        len += plen;
        free(part);
    }
}

void kml_placemark(xmlNode *element, placemark *node)
{
    for (const xmlNode *c = element->children; c; c = c->next) {
        if (isnamed(c, "name")) {
            free(node->name);
            node->name = textof(c->children);
        }
        if (isnamed(c, "description")) {
            free(node->description);
            node->description = textof(c->children);
        }
        if (isnamed(c, "Point"))
            readpoint(c, node);
        if (isnamed(c, "GeometryCollection"))
            readcollection(c, node);
    }
}

void kml_loadfile(const char *path)
{
    size_t size = 0;
    FILE *f = file_stream(path, &size);
    if (!f)
        return;
    // The whole tree of a file is built at once, several times the file's size.
    if (size > KML_BYTES_MAX) {
        fclose(f);
        fprintf(stderr, "%s: larger than %d MiB, not read\n", path, KML_BYTES_MAX >> 20);
        return;
    }
    xmlDoc *doc;
    {
        XmlQuiet q;
        doc = xmlReadIO(kml_ioread, kml_ioclose, f, path, nullptr, KML_PARSE_OPTIONS);
    }
    if (!doc)
        return;
    xmlNode *root = xmlDocGetRootElement(doc);
    if (isnamed(root, "kml")) {
        // Follow first children through Document and Folder; the placemarks are the
        // innermost one's children. Other Documents and Folders are not looked into.
        xmlNode *e = root->children;
        while (isnamed(e, "Document") || isnamed(e, "Folder"))
            e = e->children;
        for (; e; e = e->next) {
            if (!isnamed(e, "Placemark"))
                continue;
            placemark *node = (placemark *)calloc(1, sizeof *node);
            if (!node)
                break;
            kml_placemark(e, node);
            node->link = kml_list;
            kml_list = node;
        }
    }
    xmlFreeDoc(doc);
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
}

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

void kml_load()
{
    xmlCheckVersion(20702);
    xmlKeepBlanksDefault(0);
    dropunused();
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
        if (iskml) {
            snprintf(path, sizeof path, "%s%.*s.kml", KML_DIR, baselen, name);
            kml_loadfile(path);
        } else {
            snprintf(path, sizeof path, "%s%s", KML_DIR, name);
            gpx_loadfile(path);
        }
    }
    xmlCleanupParser();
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

static void drawpoint(SDL_Surface *surface, const placemark *node, float x, float y, int z)
{
    if (!node->image || !node->coordinates)
        return;
    const float *pair = (const float *)node->coordinates;
    float px, py;
    latlon2xy(pair[0], pair[1], &px, &py, z);
    float sx = toscreen(px, x, SCREEN_CX);
    float sy = toscreen(py, y, SCREEN_CY);
    SDL_Rect at = {0, 0, 0, 0};
    if (!cut16(sx - (float)(node->image->w / 2), &at.x) ||
        !cut16(sy - (float)(node->image->h / 2), &at.y))
        return;
    SDL_UpperBlit(node->image, nullptr, surface, &at);
}

static void drawline(SDL_Surface *surface, const char *text, float x, float y, int z)
{
    if (!text)
        return;
    char *copy = strdup(text);
    if (!copy)
        return;
    float lon = 0.0f, lat = 0.0f;
    bool scanned = false;  // some token gave a position
    bool started = false;  // a previous position exists
    bool prevok = false;   // and it lies within the int range
    Sint16 prevx = 0, prevy = 0;
    char *save = nullptr;
    for (char *token = strtok_r(copy, " ", &save); token; token = strtok_r(nullptr, " ", &save)) {
        // A token that does not scan repeats the previous position.
        scanned = scantuple(token, &lon, &lat) || scanned;
        if (!scanned)
            continue;
        float px, py;
        latlon2xy(lat, lon, &px, &py, z);
        Sint16 sx = 0, sy = 0;
        bool ok = cut16(toscreen(px, x, SCREEN_CX), &sx) && cut16(toscreen(py, y, SCREEN_CY), &sy);
        if (started && ok && prevok)
            lineColor(surface, prevx, prevy, sx, sy, KML_LINE_COLOUR);
        started = true;
        prevok = ok;
        prevx = sx;
        prevy = sy;
    }
    free(copy);
}

void kml_display(SDL_Surface *surface, float x, float y, int z)
{
    for (const placemark *n = kml_list; n; n = n->link) {
        if (n->kind == KML_POINT)
            drawpoint(surface, n, x, y, z);
        else if (n->kind == KML_LINE)
            drawline(surface, (const char *)n->coordinates, x, y, z);
        else if (n->kind == KML_TRACK)
            gpx_drawtrack(surface, (const gpx_track *)n->coordinates, x, y, z);
    }
}


void kml_free()
{
    kml_freenodes(kml_list);
    kml_list = nullptr;
}
