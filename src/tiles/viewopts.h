// Per-view options from the optional file views.txt in the program's directory: an
// attribution line, a deepest standard zoom, whether bulk downloads are allowed, the
// order of the source's rows and a name; the attribution and the bulk rule of a view
// hold for every view whose template names the same host, and an MBTiles file's own
// attribution stands in for a missing line. Only viewopts_load writes them.
#pragma once
#include "tiles/rows.h"  // the row order views.txt gives, which viewopts_load writes

// Reads views.txt (path): lines "SLOT attribution TEXT...", "SLOT maxzoom N",
// "SLOT bulk no" (or "yes"), "SLOT scheme tms" (or "xyz") and "SLOT name TEXT", SLOT a
// view number 0-22 but 13 (for scheme, a view whose template takes a row: viewrows()),
// N a standard zoom 0-30;
// blank lines and lines starting with '#' are skipped. Each unknown or bad line is
// reported on standard error as "PATH: line L: PROBLEM" and skipped. A missing file
// gives every view its defaults (no attribution, no zoom limit, bulk allowed).
void viewopts_load(const char *path);

// The attribution drawn under view v: its views.txt line, else the line of the first
// view whose template names the same host (urls.txt as read now), else its MBTiles
// file's attribution metadata, else NULL (also for bad indices).
const char *view_attribution(int v);

// The deepest program zoom z (17 minus the standard zoom) view v may be zoomed in to:
// its maxzoom as z, else the program's deepest level.
int view_deepest(int v);

enum { VIEWNAME_SIZE = 41 };  // a views.txt name, bytes with the terminator

// The name every screen shows for view v: its views.txt name ("SLOT name TEXT", at most
// 40 printable ASCII characters), else viewtitle(v); "" for bad indices.
const char *view_shownname(int v);

// 0 when views.txt marks view v "bulk no" (no preloads), or any view whose template
// names the same host, else 1.
int view_bulk(int v);
