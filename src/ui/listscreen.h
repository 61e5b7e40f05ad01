// The list screens' common part (the menu, the trail screen, the lists to choose from):
// a table of lines, the keys that move the cursor over it and act on the selected line,
// their drawing, and the wait for the next key. Owns no state: each screen owns its
// table and its selection.
#pragma once
#include <SDL/SDL.h>

#include <cstddef>

#include "core/keynames.h"

enum { LIST_IGNORED, LIST_REDRAW, LIST_LEAVE };  // what a key asks of a screen's loop

// One line of a screen's table.
struct ListLine {
    const char *name;        // the line's text, or its text before the value
    const char *(*value)();  // the value shown after the name, or NULL
    void (*side)(int by);    // Left (-1) or Right (1), or NULL: nothing but a redraw
    int (*alt)();            // Left Alt (LIST_REDRAW or LIST_LEAVE), or NULL: a redraw
};

// A screen's table and its selection.
struct ListScreen {
    const ListLine *lines;  // the table
    int count;              // its lines
    int *item;              // the selected line, written by the keys
};

// A row of a screen's key table: the key, what the help screen says of it, and its
// action on the selected line l (a line without actions when the selection is outside
// the table). The actions below are the shared ones; a screen may add its own.
struct ListKey {
    KeyHelp key;
    int (*act)(const ListScreen &s, const ListLine &l);  // LIST_IGNORED, _REDRAW or _LEAVE
};
int list_up(const ListScreen &s, const ListLine &l);     // the line above, round to the last
int list_down(const ListScreen &s, const ListLine &l);   // the line below, round to the first
int list_left(const ListScreen &s, const ListLine &l);   // the line's side(-1)
int list_right(const ListScreen &s, const ListLine &l);  // the line's side(1)
int list_run(const ListScreen &s, const ListLine &l);    // the line's alt()
int list_leave(const ListScreen &s, const ListLine &l);  // LIST_LEAVE

// Acts on one key symbol (or joystick button number) through the n rows of keys for the
// selected line; LIST_IGNORED for a key the table lacks.
int list_key(const ListScreen &s, const ListKey *keys, int n, int key);

// Copies the help column of the n rows of keys into rows (room for n).
void list_keyhelp(const ListKey *keys, int n, KeyHelp *rows);

// Formats line i as its name and value into buf; "" for any i outside the table.
void list_line(const ListScreen &s, int i, char *buf, size_t size);

// Moves at by one step (1 down, -1 up) over n entries, round at either end.
int list_move(int at, int n, int by);

// The first entry of a window of rows entries that shows entry at: the window scrolls
// only once at would fall below it.
int list_first(int at, int rows);

// Draws the cursor at the selected line and every line's text on surface, line i at
// y = top + i * span / (count - 1), the texts at x and the cursor at cursor_x.
void list_draw(SDL_Surface *surface, const ListScreen &s, int x, int cursor_x, int top, int span);

// The next key symbol (or joystick button number) pressed, or -1 once `until` (SDL
// ticks, 0 for never) has passed; the GPS and a recording go on while it waits. A quit
// request among the events ends the program through quit(), before the keys ahead of it.
int list_nextkey(Uint32 until);
