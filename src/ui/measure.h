// The measure mode over the map: the points of geo/measure.h dropped under a cross in
// the middle of the screen. Owns no state of its own beyond its loop.
#pragma once
#include "core/keynames.h"

// Runs the mode until Return or Select: the d-pad moves the map under the cross, Left Alt
// drops a point there, Left Ctrl takes the last one back, Space saves the line as a GPX
// route in kml/ (and shows it with the overlays), Backspace and Tab zoom. The points are
// forgotten when it ends. A quit request ends the program.
void measure();

// The mode's keys and what they do, its own table as the help screen lists it (the arrows
// as one row); n gets the rows.
const KeyHelp *measure_keys(int *n);
