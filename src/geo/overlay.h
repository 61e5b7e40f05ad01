// The overlay list that the KML and GPX readers fill and kml_display draws: its node
// type, the libxml2 set-up both readers share, and the list itself. kml_load, kml_loadfile,
// gpx_loadfile and kml_free are the only writers of kml_list and kml_marker (kml_load
// through kml_dropunused of geo/kmlmarker.h, which clears a marker it frees).
#pragma once
#include <SDL/SDL.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>

// TRACK: a line of a GPX or KML file; AREA: the filled inside of a KML polygon.
enum { KML_NONE = 0, KML_POINT = 1, KML_TRACK = 3, KML_AREA = 4 };

struct placemark {
    char *name;            // text of <name>, owned, or NULL
    char *description;     // text of <description>, owned, or NULL
    SDL_Surface *image;    // marker of a point, shared, or NULL
    int kind;              // KML_POINT, KML_TRACK, KML_AREA, or anything else: never drawn
    void *coordinates;     // point: float[KML_POINT_FLOATS] latitude, longitude (degrees),
                           // then x, y in tile units at zoom 16 (as a track's points); track:
                           // an owned gpx_track block; area: an owned kml_area block
    placemark *link;       // next node, or NULL
    Uint32 colour;         // RGBA of a track's line or an area's fill; 0: KML_LINE_COLOUR
    int width;             // pixels across a track's line; 0 or 1: one
    size_t points;         // points of a track's line or an area's rings, count (the cap's)
};

enum { KML_POINT_FLOATS = 4 };          // floats of a point's coordinates
// Points, waypoints and nodes the whole list holds at most: a file that would take it
// past them adds nothing.
enum { OVERLAY_POINTS_MAX = 2000000 };

// libxml2's options for every overlay file, which comes from outside (kml/route.kml from
// a web service): no network, no entity substitution, no DTD loading, the parser's
// default depth and size limits, no messages. Blank text between elements is dropped so
// that first children are elements.
enum {
    KML_PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING
};

// While one lives, the messages libxml2 prints outside the parser's own reports (such as
// the I/O error for an entry that is a directory) are swallowed; then its handler is back.
struct XmlQuiet {
    xmlGenericErrorFunc olderror;
    void *oldcontext;
    XmlQuiet();
    ~XmlQuiet();
};

static const Uint32 KML_LINE_COLOUR = 0x0000FFAA;  // RGBA: translucent blue, every overlay line

extern placemark *kml_list;  // head of the list, newest first
extern SDL_Surface *kml_marker;  // marker image of the file being read (then of the last file)

// libxml2 input callbacks over a stream from file_stream(), which the parser then owns.
int kml_ioread(void *stream, char *buf, int len);
int kml_ioclose(void *stream);

// Releases the nodes of the list that starts at n (not on kml_list), as kml_free does.
void kml_freenodes(placemark *n);

// The points and nodes of kml_list as OVERLAY_POINTS_MAX counts them: one a node, and
// one a point of its line or polygon.
size_t overlay_points();
