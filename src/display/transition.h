// Animated changes from prev to next, drawn on screen: slides, zooms and the fade.
// Also the one flip of the map view, counted so that every shown frame can be seen.
#pragma once

// Transition kinds passed to transition() and display() (display/view.h).
enum {
    KIND_NONE = 0,
    KIND_SLIDE_LEFT = 1,   // after a pan left
    KIND_SLIDE_RIGHT = 2,  // after a pan right
    KIND_SLIDE_UP = 3,     // after a pan up
    KIND_SLIDE_DOWN = 4,   // after a pan down
    KIND_ZOOM_IN = 5,
    KIND_ZOOM_OUT = 6,
    KIND_FADE = 7,
};

extern int flips;            // flips of screen made through flip() since start, count
extern void (*flip_hook)();  // called after each flip() when set (tests read frames), or NULL

// Flips screen, counts the flip and calls flip_hook. Without a screen only counts.
void flip();

// Shows next: copies it onto screen (when both exist), then flips as flip() does.
void flip_next();

// Plays the animation of kind (1-7) from prev to next on screen, flipping after every
// frame. Does nothing when effects are off or the kind is outside 1-7.
void transition(int kind);
