// The reading of a KML file's tree: its element helpers and its styles (Style and
// StyleMap, by id, through styleUrl). Keeps no state; called by geo/kml.cpp.
#include "geo/kmlstyle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geo/gpx.h"

enum { STYLE_HOPS_MAX = 4 };                   // styleUrl links followed from one placemark

// ---- the tree ----------------------------------------------------------------------

bool kml_isnamed(const xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           strcmp((const char *)node->name, name) == 0;
}

static bool istext(const xmlNode *node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// The first child element of node named name, or NULL.
const xmlNode *kml_child(const xmlNode *node, const char *name)
{
    for (const xmlNode *c = node ? node->children : nullptr; c; c = c->next)
        if (kml_isnamed(c, name))
            return c;
    return nullptr;
}

// The text content of node as a malloc'd string: "" for no node; for an element the
// text and CDATA below it in document order. Entity references add nothing (they are
// never expanded). NULL only when memory runs out.
char *kml_textof(const xmlNode *node)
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
std::string kml_trimmed(const xmlNode *element)
{
    char *t = kml_textof(element);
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

// ---- styles ------------------------------------------------------------------------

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
KmlStyle kml_readstyle(const xmlNode *style)
{
    KmlStyle s;
    const xmlNode *line = kml_child(style, "LineStyle"), *poly = kml_child(style, "PolyStyle");
    const xmlNode *icon = kml_child(style, "IconStyle"), *c;
    if ((c = kml_child(line, "color")) && kmlcolour(kml_trimmed(c), &s.line))
        s.set |= KML_SET_LINE;
    if ((c = kml_child(line, "width"))) {
        double w = atof(kml_trimmed(c).c_str());
        if (std::isfinite(w) && w >= 0.0) {
            s.width = w > GPX_WIDTH_MAX ? GPX_WIDTH_MAX : w < 1.0 ? 1 : (int)(w + 0.5);
            s.set |= KML_SET_WIDTH;
        }
    }
    if ((c = kml_child(poly, "color")) && kmlcolour(kml_trimmed(c), &s.poly))
        s.set |= KML_SET_POLY;
    if ((c = kml_child(poly, "fill")) && kmlflag(kml_trimmed(c), &s.fill))
        s.set |= KML_SET_FILL;
    if ((c = kml_child(poly, "outline")) && kmlflag(kml_trimmed(c), &s.outline))
        s.set |= KML_SET_OUTLINE;
    if ((c = kml_child(icon, "color")) && kmlcolour(kml_trimmed(c), &s.icon))
        s.set |= KML_SET_ICON;
    return s;
}

// over's parts laid over base's.
KmlStyle kml_merged(KmlStyle base, const KmlStyle &over)
{
    if (over.set & KML_SET_LINE)
        base.line = over.line;
    if (over.set & KML_SET_WIDTH)
        base.width = over.width;
    if (over.set & KML_SET_POLY)
        base.poly = over.poly;
    if (over.set & KML_SET_FILL)
        base.fill = over.fill;
    if (over.set & KML_SET_OUTLINE)
        base.outline = over.outline;
    if (over.set & KML_SET_ICON)
        base.icon = over.icon;
    base.set |= over.set;
    return base;
}

// The normal pair of a StyleMap: its inline Style goes to styles under id, its styleUrl
// to maps.
static void readmap(const xmlNode *map, const std::string &id, KmlStyles *s)
{
    for (const xmlNode *pair = map->children; pair; pair = pair->next) {
        if (!kml_isnamed(pair, "Pair") || kml_trimmed(kml_child(pair, "key")) != "normal")
            continue;
        if (const xmlNode *inline_style = kml_child(pair, "Style"))
            s->styles[id] = kml_readstyle(inline_style);
        else if (const xmlNode *url = kml_child(pair, "styleUrl"))
            s->maps[id] = kml_trimmed(url);
        return;
    }
}

// Every Style and StyleMap with an id anywhere in the tree under node.
void kml_collectstyles(const xmlNode *node, int depth, KmlStyles *s)
{
    if (depth > KML_DEPTH_MAX)
        return;
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (kml_isnamed(c, "Style") || kml_isnamed(c, "StyleMap")) {
            std::string id = idof(c);
            if (!id.empty() && kml_isnamed(c, "Style"))
                s->styles[id] = kml_readstyle(c);
            else if (!id.empty())
                readmap(c, id, s);
            continue;
        }
        kml_collectstyles(c, depth + 1, s);
    }
}

// The shared style a styleUrl names ("#id" in this file), through StyleMaps; the
// default when it names none.
KmlStyle kml_sharedstyle(const KmlStyles &s, std::string url)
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
    return KmlStyle();
}
