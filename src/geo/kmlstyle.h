// The reading of a KML file's tree: the element helpers the placemark reader uses and
// the styles (Style and StyleMap) a placemark is drawn in. No state: geo/kml.cpp calls
// these while it reads one file.
#pragma once
#include <SDL/SDL.h>
#include <libxml/tree.h>

#include <string>
#include <unordered_map>

enum { KML_DEPTH_MAX = 256 };                  // element levels looked into
static const Uint32 KML_WHITE = 0xFFFFFFFF;    // RGBA colour that changes nothing

// The parts of a Style the drawing uses; set says which the file gave.
struct KmlStyle {
    Uint32 line = 0, poly = KML_WHITE, icon = KML_WHITE;  // RGBA
    int width = 1;                                // pixels
    bool fill = true, outline = true;
    unsigned set = 0;
};
enum { KML_SET_LINE = 1, KML_SET_WIDTH = 2, KML_SET_POLY = 4, KML_SET_FILL = 8, KML_SET_OUTLINE = 16, KML_SET_ICON = 32 };

// The shared styles of one document, by id: Styles, and StyleMaps as the styleUrl or the
// Style of their "normal" pair.
struct KmlStyles {
    std::unordered_map<std::string, KmlStyle> styles;
    std::unordered_map<std::string, std::string> maps;
};

// True when node is an element named name.
bool kml_isnamed(const xmlNode *node, const char *name);

// The first child element of node named name, or NULL (also for no node).
const xmlNode *kml_child(const xmlNode *node, const char *name);

// The text of node as a malloc'd string: "" for no node; for an element the text and
// CDATA below it in document order, entity references adding nothing. NULL only when
// memory runs out.
char *kml_textof(const xmlNode *node);

// The text of an element as a string, white space at both ends dropped; "" for none.
std::string kml_trimmed(const xmlNode *element);

// The drawing parts of a <Style> element; what it does not give stays at the default.
KmlStyle kml_readstyle(const xmlNode *style);

// over's parts laid over base's.
KmlStyle kml_merged(KmlStyle base, const KmlStyle &over);

// Adds every Style and StyleMap with an id in the tree under node to s, looking at most
// KML_DEPTH_MAX - depth levels down.
void kml_collectstyles(const xmlNode *node, int depth, KmlStyles *s);

// The shared style a styleUrl names ("#id" in this file), through StyleMaps; the
// default when it names none.
KmlStyle kml_sharedstyle(const KmlStyles &s, std::string url);
