// KML overlays: reads the placemarks of every file in kml/ (KML, and GPX through
// geo/gpx.h) into one list and draws it over the map. kml_load, kml_free and the two file
// readers are the only writers of kml_list.
#pragma once
#include <SDL/SDL.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "geo/overlay.h"


enum { KML_BYTES_MAX = 4 << 20 };  // largest KML file read, and largest route answer kept, bytes

// Adds the placemarks of every *.kml and *.gpx file in kml/ to kml_list, the files in
// the order of their names. Unreadable files are skipped silently, entries that are no
// regular files (directories, FIFOs, devices) with one line on stderr.
void kml_load();

// Pushes the placemarks of one KML file onto kml_list; a file that does not parse, whose
// root is not <kml> or that is larger than KML_BYTES_MAX (one line on stderr) adds nothing.
void kml_loadfile(const char *path);

// Fills node from a <Placemark> element.
void kml_placemark(xmlNode *element, placemark *node);

// Draws every node for the view centre (x, y) at zoom z.
void kml_display(SDL_Surface *surface, float x, float y, int z);

// Releases every node; kml_list becomes empty. Images are shared and stay.
void kml_free();

