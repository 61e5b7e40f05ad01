// Composition of the map view: clamps the position, composes next from tiles, plays the
// transition and puts the frame with its bar, overlays and GPS marker on screen.
#pragma once
#include "display/transition.h"  // the transition kinds display() takes

// Shows the view record (mapview) with the transition kind, at once: from the memory
// ring, the disk cache and the local sources (tiles/arrive.h; with arrive_on 0 it waits
// for the frame's downloads as the preload does). A web tile whose download runs shows
// its nearest ancestor at hand (or the world overview), marked as loading. Tiles that
// cannot be had are drawn as the not-available picture; nothing here fails.
void display(int kind);

// Keeps the tiles whose downloads ended since (tiles/arrive.h) and, when one is on
// screen, draws the frame again in place from what is at hand, without a transition,
// flipping once. Returns 1 when it flipped.
int display_arrivals();

// Keeps the view centre inside the world (mapview_clamp); returns kind, or KIND_NONE
// when it moved it.
int clampview(int kind);

// 1 when every tile of the visible range of the view is in the memory ring, else 0.
int viewinmemory();
