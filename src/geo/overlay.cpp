// The overlay list and the pieces the KML and GPX readers share: libxml2's quieting, its
// input callbacks, the release of nodes and their count against the cap. The readers
// (kml.cpp, gpx.cpp) fill the list.
#include "geo/overlay.h"

#include <cstdio>
#include <cstdlib>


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

int kml_ioread(void *stream, char *buf, int len)
{
    size_t got = fread(buf, 1, len > 0 ? (size_t)len : 0, (FILE *)stream);
    return ferror((FILE *)stream) ? -1 : (int)got;
}

int kml_ioclose(void *stream) { return fclose((FILE *)stream); }

size_t overlay_points()
{
    size_t total = 0;
    for (const placemark *n = kml_list; n; n = n->link) {
        total += 1 + n->points;
    }
    return total;
}
