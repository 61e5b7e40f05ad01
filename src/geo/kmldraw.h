// The drawing of the overlay list (KML and GPX alike) over the map; reads kml_list only.
#pragma once
#include <SDL/SDL.h>

#include "geo/overlay.h"

// Draws every node for the view centre (x, y) at zoom z: polygon insides first, then
// lines, then point markers. Does nothing for no surface.
void kml_display(SDL_Surface *surface, float x, float y, int z);

// The screen pixel of a point node's centre for the view centre (x, y) at zoom z; false
// when the node is no drawn point or the pixel lies beyond 16 bits.
bool kml_pointat(const placemark *node, float x, float y, int z, int *sx, int *sy);
