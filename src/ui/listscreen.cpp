// The list screens' lines, keys, drawing and wait for a key. Owns no state; writes only
// the selection a screen hands it.
#include "ui/listscreen.h"

#include <cstdio>

#include "core/quit.h"
#include "display/draw.h"
#include "geo/gps.h"
#include "geo/track.h"
#include "ui/notice.h"

int list_move(int at, int n, int by)
{
    if (by > 0)
        return at >= n - 1 ? 0 : at + 1;
    return at <= 0 ? n - 1 : at - 1;
}

int list_first(int at, int rows) { return at < rows ? 0 : at - rows + 1; }

int list_up(const ListScreen &s, const ListLine &)
{
    *s.item = list_move(*s.item, s.count, -1);
    return LIST_REDRAW;
}

int list_down(const ListScreen &s, const ListLine &)
{
    *s.item = list_move(*s.item, s.count, 1);
    return LIST_REDRAW;
}

int list_left(const ListScreen &, const ListLine &l)
{
    if (l.side)
        l.side(-1);
    return LIST_REDRAW;
}

int list_right(const ListScreen &, const ListLine &l)
{
    if (l.side)
        l.side(1);
    return LIST_REDRAW;
}

int list_run(const ListScreen &, const ListLine &l) { return l.alt ? l.alt() : LIST_REDRAW; }

int list_leave(const ListScreen &, const ListLine &) { return LIST_LEAVE; }

int list_key(const ListScreen &s, const ListKey *keys, int n, int key)
{
    // A selection outside the lines (set from outside) has no actions of its own.
    static const ListLine none = {"", nullptr, nullptr, nullptr};
    const ListLine &l = *s.item >= 0 && *s.item < s.count ? s.lines[*s.item] : none;
    for (int i = 0; i < n; i++)
        if (keys[i].key.sym == key)
            return keys[i].act(s, l);
    return LIST_IGNORED;
}

void list_keyhelp(const ListKey *keys, int n, KeyHelp *rows)
{
    for (int i = 0; i < n; i++)
        rows[i] = keys[i].key;
}

void list_line(const ListScreen &s, int i, char *buf, size_t size)
{
    if (i < 0 || i >= s.count) {
        snprintf(buf, size, "%s", "");
        return;
    }
    const ListLine &l = s.lines[i];
    snprintf(buf, size, "%s%s", l.name, l.value ? l.value() : "");
}

void list_draw(SDL_Surface *surface, const ListScreen &s, int x, int cursor_x, int top, int span)
{
    auto y = [&](int i) { return s.count > 1 ? top + i * span / (s.count - 1) : top; };
    drawtext(surface, cursor_x, y(*s.item), ">");
    char line[256];
    for (int i = 0; i < s.count; i++) {
        list_line(s, i, line, sizeof line);
        drawtext(surface, x, y(i), line);
    }
}

// The GPS and a recording go on under the screen.
static void background()
{
    gps_poll();
    track_step();
}

int list_nextkey(Uint32 until)
{
    int key = notice_key(until, background);
    if (key == NOTICE_QUIT)
        quit();
    quit_waiting();  // before the keys ahead of it draw their frames
    return key;
}
