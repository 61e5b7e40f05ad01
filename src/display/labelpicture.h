// The pictures of map names: text in a colour on a one-pixel halo, upright or turned to
// one of LABEL_ANGLES directions, made once while they keep being drawn, and the sizes
// of names. Owns the pictures and sizes kept; any room that draws names may ask.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

enum { LABEL_ANGLES = 36 };      // directions of a name: -90 .. 85 degrees by 5
enum { LABEL_HORIZONTAL = 18 };  // the index of 0 degrees, left to right
enum { LABEL_ONE = 4096 };       // 1.0 in LABEL_DIRECTION
enum { LABEL_HALO_PX = 1 };      // the halo round the glyphs, pixels on each side

// Unit vectors (cos, sin) of the directions, times LABEL_ONE; y grows downwards, so the
// first (-90 degrees) points up the screen.
extern const int16_t LABEL_DIRECTION[LABEL_ANGLES][2];

// The picture of text (Latin-1, at most LABEL_CHARS) in RGB565 colour along direction a,
// centred where it is to be drawn: the glyphs on a halo, light under dark text and dark
// under light, transparent (colour key) elsewhere. The picture is kept and belongs to
// this room; valid until the next call. NULL without a font, when the text renders to
// nothing or when there is no memory.
SDL_Surface *labelpicture(const char *text, uint16_t colour, int a);

// The size of text (Latin-1, at most LABEL_CHARS) in the font, as TTF_SizeText gives it,
// kept for the names met lately. Returns false without a font or when it has none.
bool labelsize(const char *text, int *w, int *h);
