// The information bar: position and zoom of the view centre across the top of screen.
#pragma once
#include <cstddef>

enum { INFO_TEXT_SIZE = 64 };  // bytes enough for every line infotext() can make

// Formats the bar's line for the view centre (x, y) at zoom z into buf (at most size
// bytes, always terminated); a short buffer cuts the line.
void infotext(char *buf, size_t size);

// Draws the zoom image, the bar, its rule and its text on screen; never flips.
void drawinfo();
