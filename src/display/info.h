// The information bar: position and zoom of the view centre across the top of screen.
#pragma once

// Draws the zoom image, the bar, its rule and its text on screen; never flips.
void drawinfo();
