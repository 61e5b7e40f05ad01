// The row order of each view's source as views.txt gives it. Only viewopts_load writes
// it (rows_set, rows_clear).
#include "tiles/rows.h"

#include "tiles/key.h"

// ---- module state ------------------------------------------------------------------
static int scheme[VIEWS];  // per view index: SCHEME_*

int view_scheme(int v) { return v >= 0 && v < VIEWS ? scheme[v] : SCHEME_UNSAID; }

void rows_set(int v, int s)
{
    if (v >= 0 && v < VIEWS && (s == SCHEME_UNSAID || s == SCHEME_XYZ || s == SCHEME_TMS))
        scheme[v] = s;
}

void rows_clear()
{
    for (int &s : scheme)
        s = SCHEME_UNSAID;
}
