// The lookup from a key to the lowest slot of the disk index that holds it: a hash table
// beside the index, read from the index itself, so that a lookup costs constant time.
// Only lookup.cpp writes the table; disk.cpp, which alone writes the index, tells it of
// every change. Without memory for the table, lookups scan the index.
#pragma once
#include "tiles/key.h"

// Builds the table for the n entries at entries, which it reads from then on.
void lookup_build(const DiskEntry *entries, int n);

// Builds the table again when it was built for other entries or another count.
void lookup_ready(const DiskEntry *entries, int n);

// A build in steps, for a reader that fills the entries piece by piece: lookup_start(),
// then lookup_count() over the entries in order as each piece arrives, with
// lookup_repeat() for a run of k more entries holding entry n's key, then lookup_finish().
void lookup_start(const DiskEntry *entries, int n);
void lookup_count(int from, int to);
void lookup_repeat(int n, int k);
void lookup_finish();

// Takes entry n out of the table before it changes, and counts it in again after.
// Nothing to do without a table; a table that cannot grow is dropped (lookups scan).
void lookup_remove(int n);
void lookup_add(int n);

// The lowest entry holding k, or -1 when none does or there are no entries.
int lookup_slot(TileKey k);
