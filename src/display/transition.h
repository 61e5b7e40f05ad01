// Animated changes from prev to next, drawn on screen: slides, zooms and the fade.
// Also the one flip of the map view, counted so that every shown frame can be seen.
#pragma once

extern int flips;            // flips of screen made through flip() since start, count
extern void (*flip_hook)();  // called after each flip() when set (tests read frames), or NULL

// Flips screen, counts the flip and calls flip_hook. Without a screen only counts.
void flip();

// Plays the animation of kind (1-7) from prev to next on screen, flipping after every
// frame. Does nothing when effects are off or the kind is outside 1-7.
void transition(int kind);
