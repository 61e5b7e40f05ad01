// The trail's lines over the map: the state of gpsd and of the recording in the top
// right corner, the progress along a followed line with its alert, and the recording's
// last message for a few seconds. Stateless; display() calls it after the overlays.
#pragma once
#include <SDL/SDL.h>

// The corner's text for the GPS and the recording: "" with gps off, or before gpsd
// said anything, and no recording; else "GPS: no gpsd", "GPS: no fix", "GPS 2D" or "GPS 3D", with " REC" while recording.
void statustext(char *buf, size_t size, Uint32 now);

// Draws the corner (with the information bar on, or while recording or following), the followed line's progress ("Done 1.20 km  Left 3.40 km  Off 12 m",
// an alert mark when off it) and a recent message of the recording on surface.
void drawstatus(SDL_Surface *surface);
