// Composition of the map view: clamps the position, composes next from tiles, plays the
// transition and puts the frame with its bar, overlays and GPS marker on screen.
#pragma once

// Transition kinds passed to display() and transition().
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

// Shows the view record (mapview) with the transition kind. Tiles that cannot be had are
// drawn as the not-available picture; nothing here fails.
void display(int kind);

// Keeps the view centre inside the world (mapview_clamp); returns kind, or KIND_NONE
// when it moved it.
int clampview(int kind);

// 1 when every tile of the visible range of the view is in the memory ring, else 0.
int viewinmemory();
