// The views that can show tiles, and stepping over the others. Keeps no state.
#include "tiles/viewpick.h"

#include <cstring>

#include "tiles/key.h"
#include "tiles/views.h"

static const char *const PLACEHOLDER = "http://127.0.0.1:9/";  // the discard port

int view_usable(int v)
{
    if (v < 0 || v >= VIEWS || view_set(v) == SET_NONE || !view_url[v] || !view_url[v][0])
        return 0;
    // A local source counts by its template alone; whether its file could be opened is not asked
    // here.
    if (viewkind(v) != VIEW_WEB)
        return 1;
    return strncmp(view_url[v], PLACEHOLDER, strlen(PLACEHOLDER)) != 0;
}

int view_next(int v, int by, int sky)
{
    int s = view_step(v, by, sky);
    // Bounded by VIEWS so a set without a usable view ends the loop; the steps wrap, so v itself
    // comes back when it alone is usable.
    for (int i = 0; i < VIEWS && !view_usable(s); i++)
        s = view_step(s, by, sky);
    return view_usable(s) ? s : view_step(v, by, sky);
}

int view_setstart(int sky, int start)
{
    bool normal = !sky && view_set(start) == SET_NORMAL;
    if (normal && view_usable(start))
        return start;
    int first = view_first(sky);
    // view_next steps before it tests, so first needs its own test or it would be passed over.
    int s = view_usable(first) ? first : view_next(first, 1, sky);
    if (view_usable(s))
        return s;
    return normal ? start : first;
}
