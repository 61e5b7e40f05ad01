// The main event loop and all navigation: keys, joystick buttons and the analog stick
// move the view globals and ask display() for the frame.
#pragma once

extern float dx;  // stick speed of the last idle step, tile units per step
extern float dy;  // stick speed of the last idle step, tile units per step

// Acts on one key symbol or joystick button number through the dispatch table.
// Returns 1 when the value is in the table, 0 when it did nothing.
int dispatch(int key);

// One idle step: reads the stick, moves the view and redraws when it moved.
void idlestep();

// Polls events forever; ends only through quit().
[[noreturn]] void loop();
