// The occupancy grid of the frame whose names are being placed: one bit a screen pixel,
// set where a name lies; and the part of a line's segment on the frame. Owned by
// labelgrid.cpp; the names' placement alone writes it.
#pragma once
#include <SDL/SDL.h>

// Frees every pixel of the grid. Never fails.
void labelgrid_clear();

// Whether no pixel within pad of r (cut to the screen) is taken.
bool labelgrid_free(const SDL_Rect &r, int pad);

// Takes the pixels of r (cut to the screen). Never fails.
void labelgrid_take(const SDL_Rect &r);

// The part of the segment from (x, y) by (dx, dy) on a fw x fh frame, as fractions *t0 ..
// *t1 of it in 1/65536 (Liang and Barsky's clipping, integer). Returns whether it has one.
bool labelgrid_clip(int x, int y, int dx, int dy, int fw, int fh, int *t0, int *t1);
