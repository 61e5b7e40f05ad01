// STUB: replaced by the drawing helpers.
#include "display/draw.h"
void drawbox(SDL_Surface *, int, int, int, int, int) {}
void drawtext(SDL_Surface *, int, int, const char *) {}
