// Animated changes from prev to next, drawn on screen: slides, zooms and the fade.
#pragma once

// Plays the animation of kind (1-7) from prev to next on screen, flipping after every
// frame. Does nothing when effects are off or the kind is outside 1-7.
void transition(int kind);
