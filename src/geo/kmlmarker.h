// The marker images of the overlays: loaded from kml/ and data/, tinted by a style's
// colour, and freed when no node of kml_list points at them. geo/kmlmarker.cpp owns every
// image; geo/kml.cpp asks for them while it reads and loads.
#pragma once
#include <SDL/SDL.h>

// Keeps image (or NULL) among the marker images and gives it back; NULL, with the image
// freed, when there is no room to keep it.
SDL_Surface *kml_keepimage(SDL_Surface *image);

// A marker image from a PNG or JPEG file that passes the tile check, not yet kept; NULL
// when it is missing, too large or refused (one line on stderr then).
SDL_Surface *kml_loadmarker(const char *path);

// A kept copy of image with each pixel's colour and opacity multiplied by colour (RGBA),
// made once per image and colour; NULL for no image or when memory runs out.
SDL_Surface *kml_tinted(SDL_Surface *image, Uint32 colour);

// Frees the images no node of kml_list points at; kml_marker is cleared when it was one.
void kml_dropunused();
