// The state files (data/disk.dat, data/config.dat, data/favorite.dat, data/lastview.dat):
// start-up reads them through state_load(), the way out writes them back through the list
// of savers.
#pragma once

extern int state_loaded;  // 1 once the three state files have been read

// Reads the settings, the last view, the disk index and the favorites and makes the directories cache/
// and kml/; from here on quit() writes the state files back. A missing or short file
// leaves the defaults where it holds nothing; never fails.
void state_load();

// Writes data/disk.dat, data/config.dat, data/favorite.dat and data/lastview.dat when
// state_loaded is set. Returns how many of them could not be written (each said on
// standard error, the first kept in save_failure), 0 when all were or when the run saves
// nothing.
int savestate();
