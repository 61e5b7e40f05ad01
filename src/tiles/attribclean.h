// The texts a map file gives of itself (its name and attribution, as MBTiles files and
// PMTiles archives write them) and views.txt's attributions: their sizes, and the cleaning
// of an attribution (HTML) into the printable UTF-8 line the map shows. No state.
#pragma once
#include <cstddef>

enum { LOCAL_NAME_SIZE = 41 };   // a file's own view name: 40 bytes and the terminator
enum { ATTRIBUTION_SIZE = 161 };  // longest attribution kept, UTF-8, with the terminator

// Cleans an attribution as map files write it (HTML): tags removed, the entities &amp;
// &lt; &gt; &quot; &apos; &nbsp; &copy; and &#N; &#xH; decoded (others kept as written),
// white space collapsed to single spaces and trimmed, bytes that are no UTF-8 or are
// control characters as '?', cut at a character boundary to fit size. Writes "" when
// nothing printable is left.
void attribution_clean(const char *in, size_t len, char *out, size_t size);
