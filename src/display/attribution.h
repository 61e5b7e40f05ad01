// The attribution line of a view, drawn small at the bottom right of the map frame on
// screen. Keeps the small font and the rendered lines of the text last drawn.
#pragma once
#include <SDL/SDL.h>

// Draws view v's attribution (views.txt or its MBTiles file) at the bottom right of
// surface, on a translucent black panel, wrapped onto at most three lines; draws
// nothing when the view has none, or without the font.
void drawattribution(SDL_Surface *surface, int v);

// The panel drawattribution draws for view v at the bottom right of a w x h surface: an
// empty rectangle (w 0) when it draws none.
SDL_Rect attributionbox(int v, int w, int h);
