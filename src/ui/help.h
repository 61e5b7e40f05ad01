// The help screen: every key of the map, the menu, the trail screen, the measure and the
// text entries, named as the console's buttons with the desktop keys beside them, read
// from those screens' tables; and the whole attribution of the view on screen, which the
// map abbreviates to one line.
// Opened by a key on the map and in the menu.
#pragma once
#include "core/keynames.h"

// The key tables of the map and the menu, which their owners keep: given by the roof
// before help() is first shown.
void help_tables(const KeyHelp *map, int nmap, const KeyHelp *menu, int nmenu);

enum { HELP_LINE = 96 };  // a line of the help, bytes with the terminator

// The lines of the sources page for view v into lines (at most max): the view's name,
// then its whole attribution (Latin-1, "?" for what it has not) in whole words a line
// as wide as the screen, or that it names none. Returns the lines written.
int help_sources(int v, char (*lines)[HELP_LINE], int max);

// Shows the help screen on screen, a page at a time (Left/Right turn the pages, any
// other key or button leaves); a quit request leaves it and is put back for the caller.
void help();
