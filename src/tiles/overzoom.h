// Tiles of a local source past its deepest zoom: the matching part of the deepest
// ancestor tile, scaled up nearest neighbour. Pure functions; no state of its own.
#pragma once
#include <SDL/SDL.h>

// Zoom levels (1..30) by which a tile at zoom z (a tile key's z) of view v lies past the
// deepest zoom of the view's MBTiles file; 0 when it does not, when it lies more than 30
// past (the file then simply lacks the tile), or the view is no MBTiles view.
int overzoom_levels(int z, int v);

// The part of ancestor that tile (x, y) covers, `levels` zooms below it, scaled up to a
// new 256x256 surface in the ancestor's format (the caller owns it). levels is 1..30.
// Returns NULL when no surface can be made or the arguments are unusable.
SDL_Surface *overzoom_scale(SDL_Surface *ancestor, int x, int y, int levels);
