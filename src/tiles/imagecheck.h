// The check every tile body passes before a decoder sees it: its dimensions read from
// the header (PNG IHDR, JPEG SOF, WebP's first chunk), a JPEG's scans counted and its
// end marker found, a WebP's RIFF size held by the bytes, so
// that no body makes a decode take more memory or time than a tile of at most
// IMAGE_SIDE_MAX pixels a side with IMAGE_SCANS_MAX scans. Pure; no state.
#pragma once
#include <cstddef>

enum {
    IMAGE_SIDE_MAX = 1024,  // widest and tallest tile decoded, pixels: a 4x tile, which
                            // tile_fit (tilefit.h) scales to the 256 the map draws
    IMAGE_SCANS_MAX = 100,  // most scans a JPEG tile may hold (a progressive one has ~10)
};

// Returns NULL when the n bytes at bytes are a PNG whose header declares at most
// IMAGE_SIDE_MAX pixels a side, a JPEG whose frame does and which has at most
// IMAGE_SCANS_MAX scans and its end marker, or a still WebP that does and whose RIFF
// size the bytes hold; otherwise a short reason ("too large", ...). Reads only the n
// bytes; a body that is none of these is refused too.
const char *image_check(const unsigned char *bytes, size_t n);
