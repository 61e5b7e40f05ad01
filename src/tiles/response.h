// The response buffer: the one buffer of RESPONSE_SIZE bytes that a tile's or an
// answer's bytes are handed over in, so that no transfer or cache read needs a buffer of
// its own. Only response.cpp defines it; its rule of use is this:
// - Who fills it: the network's handovers (fetch_get, fetch_take, fetch_behind_done:
//   fetch.h) and the tile path (loadweb, and loaddisk, which reads a cache file into it:
//   cache.h). Each calls response_fill() before it writes.
// - When it is valid: from the end of a fill to the start of the next one, for the count
//   of bytes that fill reported; bytes past them are what earlier fills left.
// - Who reads it: the caller of the fill, before it calls anything that fills it again
//   (anything of fetch.h or cache.h), holding it with a ResponseHold while it reads. A
//   fill while a ResponseHold lives is a fault: it is counted, said once on standard
//   error, and stops a debug build at once.
#pragma once
#include "tiles/key.h"

enum { RESPONSE_SIZE = TILE_BYTES_MAX };  // bytes of the buffer

extern unsigned char fetch_response[RESPONSE_SIZE];  // the buffer, bytes
extern long response_clashes;  // fills made while a reader held the buffer, count

// Marks the start of a fill. Never fails; a fill while the buffer is held is counted.
void response_fill();

// Holds the buffer for its reader from construction to destruction.
struct ResponseHold {
    ResponseHold();
    ~ResponseHold();
    ResponseHold(const ResponseHold &) = delete;
    ResponseHold &operator=(const ResponseHold &) = delete;
};
