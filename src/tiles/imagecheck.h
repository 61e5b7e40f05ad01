// The check every tile body passes before a decoder sees it: its dimensions read from
// the header (PNG IHDR, JPEG SOF), a JPEG's scans counted and its end marker found, so
// that no body makes a decode take more memory or time than a tile of at most
// IMAGE_SIDE_MAX pixels a side with IMAGE_SCANS_MAX scans. Pure; no state.
#pragma once
#include <cstddef>

enum {
    IMAGE_SIDE_MAX = 512,   // widest and tallest tile decoded, pixels: a 2x tile; the map
                            // draws 256, and 32 such tiles in the memory ring stay bounded
    IMAGE_SCANS_MAX = 100,  // most scans a JPEG tile may hold (a progressive one has ~10)
};

// Returns NULL when the n bytes at bytes are a PNG whose header declares at most
// IMAGE_SIDE_MAX pixels a side, or a JPEG whose frame does and which has at most
// IMAGE_SCANS_MAX scans and its end marker; otherwise a short reason ("too large", ...).
// Reads only the n bytes; a body that is neither PNG nor JPEG is refused too.
const char *image_check(const unsigned char *bytes, size_t n);
