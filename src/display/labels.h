// The names of the overlay's points beside their markers: what is drawn follows from
// kml_list and the view of each call; the pictures of the names drawn lately are kept.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

enum { LABEL_CHARS = 24 };  // characters of a name shown; a longer one ends in "..."
enum { LABELS_MAX = 32 };   // names drawn in one frame at most

// A point's name as drawn: UTF-8 turned into Latin-1 (other characters become '?'), runs
// of white space one space, no space at either end, cut to LABEL_CHARS. Writes at most
// size - 1 bytes and a terminator into out; returns the length.
size_t labeltext(const char *name, char *out, size_t size);

// Draws the names of the drawn point markers of kml_list for the view centre (x, y) at
// zoom z, each right of its marker (left of it at the right edge of the screen) on a dark
// band, in list order, leaving out every name that would overlap one drawn before or
// leave the surface. A name's picture is made once while it keeps being drawn (at most
// LABELS_MAX kept). Draws nothing without a font.
void drawlabels(SDL_Surface *surface, float x, float y, int z);
