// Which views can show anything: stepping through a set passes over views without a
// usable template, and the start of each set is a view that has one. Reads view_url.
#pragma once

// 1 when view v has a template that can give tiles: a local source, or a web template
// that is no placeholder (a template of the discard port, http://127.0.0.1:9/, answers
// nothing by design); 0 for view 13 and bad indices.
int view_usable(int v);

// The next usable view from v by 1 or -1 inside the active set (sky non-zero: the sky
// set), as view_step steps; when no view of the set is usable, the plain step.
int view_next(int v, int by, int sky);

// Where a set starts: start (the start view) for the normal set when it is usable, else
// the set's first usable view; with none, start for the normal set, the sky set's first.
int view_setstart(int sky, int start);
