// The name of the view just switched to, over the map for a moment. The loop, the menu
// and start-up call banner_view; display() draws it; the loop's idle step asks
// banner_over() to redraw the map without it.
#pragma once
#include <SDL/SDL.h>

// Shows the title of view v on the frames of the next BANNER_MS milliseconds.
void banner_view(int v);

// Draws the banner on surface while it lasts; nothing otherwise.
void banner_draw(SDL_Surface *surface);

// 1 once, when a banner's time is over (the map must be drawn again without it).
int banner_over();

// Drops the banner at once.
void banner_clear();
