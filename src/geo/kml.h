// KML overlays: reads the placemarks of every file in kml/ (KML, and GPX through
// geo/gpx.h) into one list, which geo/kmldraw.h draws over the map. kml_load, kml_free
// and the two file readers are the only writers of kml_list.
#pragma once
#include <SDL/SDL.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>

#include "geo/area.h"
#include "geo/gpx.h"
#include "geo/overlay.h"


enum { KML_BYTES_MAX = 4 << 20 };  // largest KML file read, and largest route answer kept, bytes

// Adds the placemarks of every *.kml and *.gpx file in kml/ to kml_list, the files in
// the order of their names. A file that adds nothing drawable says why on stderr, once
// for as long as it stays unchanged; entries that are no regular files (directories,
// FIFOs, devices) are skipped with one line on stderr.
void kml_load();

// Reloads the whole list when kml/ or a file read from it changed since the last
// kml_load (files added, removed or rewritten). Looks at most once a second, with one
// stat of the folder and one per file read; does nothing before the first kml_load or
// after a kml_free.
void kml_refresh();

// Pushes the placemarks of one KML file onto kml_list: every Placemark in the Documents
// and Folders of the file, nested in any order. Returns NULL when it added something to
// draw, or why not (a static text): a file that does not parse, whose root is not <kml>,
// that is larger than KML_BYTES_MAX or would take the list past OVERLAY_POINTS_MAX
// points adds nothing.
const char *kml_loadfile(const char *path);

// Releases every node; kml_list becomes empty and kml_refresh idle until the next
// kml_load. Images are shared and stay.
void kml_free();
