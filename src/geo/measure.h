// The distance measure: the points dropped on the map, the great-circle length of the
// line through them and of its last leg, its drawing, and its saving as a GPX route.
// measure.cpp alone writes the points; the measure mode of ui/ drops and removes them.
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

enum { MEASURE_MAX = 256 };  // points of one measure

extern bool measure_on;  // the measure mode is running: the line is drawn

// Drops a point (degrees). Returns 0, or -1 when MEASURE_MAX points are down already.
int measure_add(double lat, double lon);

// Removes the newest point; nothing when there is none.
void measure_undo();

// Forgets every point.
void measure_clear();

// Points dropped so far.
size_t measure_count();

// Metres of the whole line and of its last leg (0 with fewer than 2 points).
double measure_total();
double measure_leg();

// Writes the points as one GPX 1.1 route to path (whole, through a temporary file).
// Returns 0, or -1 with fewer than 2 points or when it cannot be written.
int measure_save(const char *path);

// Draws the line and its points for the view centre (x, y) at zoom z while measuring.
void measure_draw(SDL_Surface *surface, float x, float y, int z);
