// The trail screen (Select on the map): track recording and its settings, the line to
// follow, the alert distance, the units, the distance measure and the centring on the
// position. Owns its selection; changes the recording, the following and the settings
// through geo/.
#pragma once
#include <cstddef>

#include "core/keynames.h"

extern int trail_item;    // selected line of the trail screen
extern int trail_choice;  // the line shown on "Follow:", -1 for none

// Runs the screen until the user leaves it; the settings are written to data/trail.dat
// as they change (a failed write is tried again at the next change and on leaving). A
// quit request ends the program. Returns 1 when the map must be drawn
// anew (it always must).
int trail();

// Formats line i of the screen into buf; "" for any other i.
void trailline(int i, char *buf, size_t size);

// Acts on one key for the selected line as the screen does: 0 nothing, 1 redraw,
// 2 leave.
int trailkey(int key);

// The screen's keys and what they do, its own table as the help screen lists it; n gets
// the rows.
const KeyHelp *trail_keys(int *n);

// The map's key for the position: following starts again and the view is centred on the
// newest fix at once. Returns 1 when the map moved or must show the marker anew.
int centreonfix();
