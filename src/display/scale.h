// The picture on a display larger than 320x240 (a 640x480 or larger handheld panel): the
// program composes on its 320x240 screen as everywhere else, and each flip shows it
// centred on the display, scaled by the largest whole factor, with a black border. At
// 320x240, and in a desktop window, screen is the video surface itself as it always was.
// scale_open() alone writes the module state; flip() shows frames through scale_flip().
#pragma once
#include <SDL/SDL.h>

// The largest whole factor k with 320k <= w and 240k <= h; 1 for a display no larger
// than 320x240 or of unknown size (w or h 0).
int scale_factor(int w, int h);

// The size of the display the framebuffer driver found, or 0 x 0 in a desktop window,
// on the dummy driver or before SDL's video starts. Needs SDL's video subsystem.
void scale_display(int *w, int *h);

// Opens the video mode for a display of w x h (from scale_display()): when it is larger
// than 320x240, the display's own size at 16 bits and a 320x240 surface of the same
// format to draw on; else 320x240 with flags as before. Returns the surface to draw on,
// or NULL when no mode could be set (SDL_GetError() says why).
SDL_Surface *scale_open(int w, int h, int bpp, Uint32 flags);

// Shows the drawn surface: scaled and centred on the display when scale_open() chose
// that, then flips. Does nothing when scale_open() has not succeeded.
void scale_flip(SDL_Surface *drawn);

// Copies 16-bit from onto 16-bit to, each pixel as a k x k block, its top-left corner at
// (left, top); the part that would fall outside to is not drawn.
void scale_blit(SDL_Surface *from, SDL_Surface *to, int k, int left, int top);
