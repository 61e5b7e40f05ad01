// The disk ring: cache_size downloaded tiles as files under cache/ (one a slot, reused in
// order), indexed by data/disk.dat, which is kept in step with the files as tiles are
// stored, and each slot's freshness in data/fresh.dat (fresh.h). Only disk.cpp writes the
// ring, the index and the file, and it alone calls fresh.h's writers; gettile() and the
// planning of a frame read them through disklookup() and fresh_judge().
#pragma once
#include <SDL/SDL.h>
#include <cstddef>

#include "tiles/fresh.h"
#include "tiles/key.h"

enum { DISKNAME_SIZE = 32, CACHE_SIZE_MAX = 3276800 };

extern DiskEntry *disk_index;  // the index, disk_size entries
extern int disk_size;    // entries in disk_index: cache_size, or 0 while the disk cache is off
extern int disk_next;    // slot the next disk store writes, 0..disk_size-1

// Writes count bytes from the start of stream to slot disk_next and advances the ring,
// updating data/disk.dat in place so that a kill at any instant leaves every entry naming
// its file's tile or leading to no file, and the slot's freshness record fresh (or an
// unknown one without it). A failed write leaves the entry clear and the slot without a
// file; an old file that cannot be removed keeps its entry unchanged. Nothing is stored
// while data/disk.dat or data/fresh.dat cannot be written (said once on standard error).
void savedisk(TileKey k, SDL_RWops *stream, int count, const FreshRecord *fresh = nullptr);

// Replaces the file of slot n, whose entry holds the key of fresh, with the count bytes
// at bytes (a newer copy of its tile) and its record with fresh, in the order savedisk
// keeps. Returns 0, or -1 when the entry holds another key or a write failed (the slot
// then holds no file and its entry is clear, unless its old file could not be removed).
int disk_replace(int n, const void *bytes, int count, const FreshRecord &fresh);

// Renews the record of slot n, whose file still holds the tile of fresh's key (after a
// 304). Returns 0, or -1 when the entry holds another key or the record is not written.
int disk_renew(int n, const FreshRecord &fresh);

// Empties slot n: its file goes, then its entry is cleared. Nothing changes when the file
// cannot be removed.
void disk_drop(int n);

// Makes slot n's directory and writes its path ("cache/DDD/NNN.dat") into buf.
void diskname(char *buf, size_t size, int n);

// Allocates the index for config.cache_size entries and reads data/disk.dat over it in
// one pass of large reads that also builds the lookup. A missing file or one of another
// size is then written whole (after deleting the files of the slots it did not list) and
// kept open for the stores. A negative size or a failed allocation leaves the disk cache
// off (disk_size 0) and the file untouched.
void diskindex_load();

// Returns the first slot whose index entry holds the key, or -1 (no file is touched).
// Constant time through a table beside the index; without memory for it, a scan.
int disklookup(TileKey k);

// Resizes the index to n entries (the menu's cache size): leading entries are kept,
// added ones zeroed and the files of their slots deleted, disk_next brought back into the
// ring, data/disk.dat rewritten at the new size. Returns 0, or -1 when n is negative, the
// memory cannot be had or the kept file cannot be rewritten (the old size and index stay).
int diskindex_resize(int n);

// Leaves data/disk.dat as writing it whole from the index gives: when the stores kept it
// in step only disk_next may be left to write (and the file is made durable); otherwise
// it is replaced whole. Skipped while the disk cache is off because of a bad size or a
// failed allocation, so the file on disk stays as it was. Returns 0 (also when skipped),
// or -1 when the file could not be written (said on stderr).
int diskindex_save();
