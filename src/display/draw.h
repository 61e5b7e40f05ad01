// The two drawing helpers every screen uses: a framed translucent panel and a line of
// white text. Stateless; they draw on the surface given and never flip.
#pragma once
#include <SDL/SDL.h>

// Draws a black panel of alpha (low 8 bits) about (cx, cy), w x h, inside a one-pixel
// white frame. Parts outside the surface are clipped.
void drawbox(SDL_Surface *surface, int cx, int cy, int w, int h, int alpha);

// Draws text (Latin-1) in white with its top-left corner at (x, y). Draws nothing when
// there is no font or the text renders to nothing.
void drawtext(SDL_Surface *surface, int x, int y, const char *text);

// The picture drawtext draws for text, owned by the caller (to keep and blit again); NULL
// when there is no font or the text renders to nothing.
SDL_Surface *rendertext(const char *text);
