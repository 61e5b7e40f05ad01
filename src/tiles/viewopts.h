// Per-view options from the optional file views.txt in the program's directory: an
// attribution line, a deepest standard zoom, whether bulk downloads are allowed and the
// order of the source's rows;
// an MBTiles file's own attribution stands in for a missing line. Only viewopts_load
// writes them.
#pragma once
#include <cstddef>

enum { ATTRIBUTION_SIZE = 161 };  // longest attribution kept, UTF-8, with the terminator
enum { SCHEME_UNSAID, SCHEME_XYZ, SCHEME_TMS };  // row order: not given, from the north, from the south

// Reads views.txt (path): lines "SLOT attribution TEXT...", "SLOT maxzoom N",
// "SLOT bulk no" (or "yes") and "SLOT scheme tms" (or "xyz"), SLOT a view number 0-22
// but 13 (for scheme, a view whose template takes a row: viewrows()), N a standard zoom 0-30;
// blank lines and lines starting with '#' are skipped. Each unknown or bad line is
// reported on standard error as "PATH: line L: PROBLEM" and skipped. A missing file
// gives every view its defaults (no attribution, no zoom limit, bulk allowed).
void viewopts_load(const char *path);

// The attribution drawn under view v: its views.txt line, else its MBTiles file's
// attribution metadata, else NULL (also for bad indices).
const char *view_attribution(int v);

// The deepest program zoom z (17 minus the standard zoom) view v may be zoomed in to:
// its maxzoom as z, else the program's deepest level.
int view_deepest(int v);

// 0 when views.txt marks view v "bulk no" (no preloads), else 1.
int view_bulk(int v);

// The row order views.txt gives view v's source: SCHEME_TMS (rows counted from the
// south), SCHEME_XYZ (from the north), or SCHEME_UNSAID (also for bad indices).
int view_scheme(int v);

// Cleans an attribution as map files write it (HTML): tags removed, the entities &amp;
// &lt; &gt; &quot; &apos; &nbsp; &copy; and &#N; &#xH; decoded (others kept as written),
// white space collapsed to single spaces and trimmed, bytes that are no UTF-8 or are
// control characters as '?', cut at a character boundary to fit size. Writes "" when
// nothing printable is left.
void attribution_clean(const char *in, size_t len, char *out, size_t size);
