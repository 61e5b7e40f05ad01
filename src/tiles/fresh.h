// The freshness of the tiles on disk, data/fresh.dat beside data/disk.dat: per disk slot
// when its tile stops being fresh, its validators, and the fingerprint of the template it
// came from. Only fresh.cpp writes the file; the disk cache alone calls the writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tiles/httpmeta.h"
#include "tiles/key.h"

enum { FRESH_ETAG = HTTP_ETAG_SIZE - 1 };  // longest ETag a record holds, bytes

// What one slot's record says, unpacked.
struct FreshRecord {
    int32_t x, y;            // the tile key the record belongs to
    int8_t z, s;
    int64_t staleat;         // from then on the tile must be revalidated, s since 1970
    int64_t storedat;        // the latest time the answer showed to have passed (its
                             // arrival, its Date), s since 1970; 0 when not known
    int64_t lastmodified;    // Last-Modified, HTTP_ABSENT when none
    uint64_t print;          // fingerprint of the template the tile came from
    char etag[HTTP_ETAG_SIZE];  // the ETag as received, "" when none
};

// What may be done with the tile a disk slot holds for a key.
enum FreshVerdict {
    FRESH_UNKNOWN,  // no sound record for this key: where it came from is not known
    FRESH_FRESH,    // show it, ask nothing
    FRESH_STALE,    // show it, revalidate with its validators
    FRESH_FOREIGN,  // it came from another template of its view
};

// 1 when a tile so judged is the view's own and may be shown (fresh or stale); an
// unknown or foreign one never is.
inline int fresh_proven(FreshVerdict v) { return v == FRESH_FRESH || v == FRESH_STALE; }

// Opens data/fresh.dat (path) for the updates in place, making it when it is missing or
// has no sound header (its records then all read as unknown). A file that can be read
// but not written is kept for reading (fresh_writable() 0). Returns 0, or -1 when no
// file can be kept: every slot then reads as unknown and writes are dropped; a file
// that is there but cannot be read is said on standard error, once a run.
int fresh_load(const char *path);

// 1 while records can be written, else 0 (no file kept, or one kept for reading only).
int fresh_writable();

// The record of slot n when it is sound (whole, written for slot n): 1 and r filled;
// else 0 (missing, torn, damaged, past the end of the file).
int fresh_get(int n, FreshRecord &r);

// The verdict on slot n holding tile k at time now. A record whose stored time lies
// after now (the clock went back) is stale, whatever its lifetime.
FreshVerdict fresh_judge(int n, TileKey k, int64_t now);

// Writes slot n's record in place (durable by the next fresh_clear, fresh_sync or fresh_close). A
// slot's record may change only while the slot has no file (between removing the old
// tile and naming the new one) or to renew the same tile after a 304: a kill or a power
// cut at any instant then leaves each record naming the tile its slot holds, or unknown.
// Returns 0, or -1 when it could not be written (it may then read as unknown, never as
// another tile's).
int fresh_set(int n, const FreshRecord &r);

// Makes slot n's record unknown, durably (before a slot's file is changed in place).
// Returns 0 or -1.
int fresh_clear(int n);

// Makes the writes so far durable. Returns 0, or -1 when the file could not be synced.
int fresh_sync();

// Drops the records of slots n and above (the disk cache shrank to n slots), so the file
// holds no more than the ring. Returns 0, or -1 when the file could not be cut.
int fresh_resize(int n);

// The record a stored answer gives tile k of its view's current template.
FreshRecord fresh_fromanswer(TileKey k, const HttpMeta &m, const HttpFresh &f);

// Fingerprint of a template (64-bit FNV-1a of its bytes; NULL gives that of "").
uint64_t fresh_print(const char *tmpl);

// The fingerprint of view v's template as urls.txt gives it now, 0 for bad indices.
uint64_t fresh_viewprint(int v);

// Closes the file (every write is durable already). Safe to call more than once.
void fresh_close();
