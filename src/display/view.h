// Composition of the map view: clamps the position, composes next from tiles, plays the
// transition and puts the frame with its bar, overlays and GPS marker on screen.
#pragma once
#include "display/transition.h"  // the transition kinds display() takes

// Shows the view record (mapview) with the transition kind. Tiles that cannot be had are
// drawn as the not-available picture; nothing here fails.
void display(int kind);

// Keeps the view centre inside the world (mapview_clamp); returns kind, or KIND_NONE
// when it moved it.
int clampview(int kind);

// 1 when every tile of the visible range of the view is in the memory ring, else 0.
int viewinmemory();
