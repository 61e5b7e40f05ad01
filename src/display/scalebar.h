// The scale bar of the information bar: the longest round distance that fits a width
// at the screen centre's latitude, in metres and kilometres or feet and miles.
#pragma once
#include <SDL/SDL.h>

struct ScaleBar {
    int px;           // the bar's length on screen, pixels
    long units;       // the distance it stands for, metres or feet
    char label[16];   // "500 km", "20 m", "2000 mi", "50 ft"
};

// The longest of the round distances 1, 2, 5 x 10^n (metres, or feet then miles with
// imperial) that is at most maxpx pixels long along latitude lat at program zoom z;
// the shortest of them when none fits. Never fails.
ScaleBar scalebar_fit(float lat, int z, int maxpx, int imperial);

// Draws the bar for the view on screen at the bottom left of surface; never flips.
void scalebar_draw(SDL_Surface *surface, int imperial);
