// The overlay list and the pieces the KML and GPX readers share: libxml2's quieting, the
// release of nodes and their count against the cap. The readers (kml.cpp, gpx.cpp) fill the list.
#include "geo/overlay.h"

#include <cstdlib>

#include "geo/area.h"
#include "geo/gpx.h"

// ---- the list ----------------------------------------------------------------------
placemark *kml_list;                           // head of the node list, newest first
SDL_Surface *kml_marker;                       // marker of the file being read, then of the last one

static void quiet(void *, const char *, ...) {}

XmlQuiet::XmlQuiet() : olderror(xmlGenericError), oldcontext(xmlGenericErrorContext)
{
    xmlSetGenericErrorFunc(nullptr, quiet);
}

XmlQuiet::~XmlQuiet() { xmlSetGenericErrorFunc(oldcontext, olderror); }

void kml_freenodes(placemark *n)
{
    while (n) {
        placemark *next = n->link;
        free(n->name);
        free(n->description);
        free(n->coordinates);
        free(n);
        n = next;
    }
}

size_t overlay_points()
{
    size_t total = 0;
    for (const placemark *n = kml_list; n; n = n->link) {
        total++;
        if (n->kind == KML_TRACK && n->coordinates)
            total += ((const gpx_track *)n->coordinates)->count;
        else if (n->kind == KML_AREA && n->coordinates)
            total += ((const kml_area *)n->coordinates)->count;
    }
    return total;
}
