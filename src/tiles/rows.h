// The order of each view's rows as views.txt gives it ("SLOT scheme tms|xyz"), read by the
// local readers and URL building beneath the reader of views.txt. Only viewopts_load
// writes it, through rows_set and rows_clear.
#pragma once

enum { SCHEME_UNSAID, SCHEME_XYZ, SCHEME_TMS };  // row order: not given, from the north, from the south

// The row order views.txt gives view v's source: SCHEME_TMS (rows counted from the
// south), SCHEME_XYZ (from the north), or SCHEME_UNSAID (also for bad indices).
int view_scheme(int v);

// Sets view v's row order to scheme (SCHEME_*); nothing for a bad index or value.
void rows_set(int v, int scheme);

// Forgets every view's row order: all SCHEME_UNSAID.
void rows_clear();
