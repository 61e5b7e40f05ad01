// The mark on the place a search found, drawn over the map until the view next moves.
// The search sets it (found_mark); display() draws it (found_draw).
#pragma once
#include <SDL/SDL.h>

enum { FOUND_SIZE = 13 };  // the mark's outer square, pixels (odd: centred on its pixel)

// Marks the place at (x, y), tile units at zoom z, from the next frame on.
void found_mark(float x, float y, int z);

// Draws the mark on surface while the view is where the first frame after found_mark
// showed it; the first frame anywhere else (a pan, a zoom, another view, the GPS
// following) drops it for good. Draws nothing when no mark is set.
void found_draw(SDL_Surface *surface);

// Whether a mark is still set (1) or not (0).
int found_shown();
