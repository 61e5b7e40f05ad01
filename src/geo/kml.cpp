// STUB: replaced by the KML overlays.
#include "geo/kml.h"
placemark *kml_list;
SDL_Surface *marker;
void kml_load() {}
void kml_loadfile(const char *) {}
void kml_placemark(xmlNode *, placemark *) {}
void kml_display(SDL_Surface *, float, float, int) {}
void kml_free() {}
