// The cache preload and the cache resize, started from the menu's lines. The preload
// depth cache_levels lives here; only the menu writes it.
#pragma once

extern int cache_levels;    // zoom levels the preload fetches, 1..9

// Fetches the tiles around the view centre at the next cache_levels zoom levels into
// both caches, drawing the progress on next. It counts the tiles first and shows the
// count; when they are more than the disk cache holds, it asks (Left Alt goes on, Return
// goes back: returns 0). A tile whose server is paused is waited for (Return stops) and
// asked for again; at the end a panel tells how many tiles were not available, if any.
// Returns the tiles visited; a tile that fails is cached as na like any other. A view
// (or a hybrid's base view) that views.txt marks "bulk no" is refused with a message on
// the panel, fetching nothing: returns 0; so is a view without a server (no template, or
// a placeholder) and one whose tiles are all local, each on a panel that says why. The
// bar and its "n / N" count the tiles asked for, N the same number as "N tiles to load".
int preload();

// Applies a disk-cache size (the menu asks first when it deletes tiles): resizes the
// index and deletes the files of the slots from size to the old disk_next - 1. Returns 0
// (also when size is already cache_size), or -1 when the index cannot be resized: size,
// index and files then stay as they were.
int applysize(int size);
