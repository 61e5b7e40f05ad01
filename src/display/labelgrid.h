// The occupancy grid of the frame whose names are being placed: one bit a screen pixel,
// set where a name lies. Owned by labelgrid.cpp; the names' placement alone writes it.
#pragma once
#include <SDL/SDL.h>

// Frees every pixel of the grid. Never fails.
void labelgrid_clear();

// Whether no pixel within pad of r (cut to the screen) is taken.
bool labelgrid_free(const SDL_Rect &r, int pad);

// Takes the pixels of r (cut to the screen). Never fails.
void labelgrid_take(const SDL_Rect &r);
