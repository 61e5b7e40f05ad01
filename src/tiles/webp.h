// WebP tile bodies: their decoding through libwebp, where the build has it. Pure
// functions; no state.
#pragma once
#include <SDL/SDL.h>

#include <cstddef>

// 1 when the n bytes at bytes start as a WebP file ("RIFF", a size, "WEBP"), else 0.
int webp_is(const unsigned char *bytes, size_t n);

// Decodes the n bytes of a WebP tile that image_check has passed into a new surface:
// 24-bit colour, or 32-bit with per-pixel alpha when the image has alpha. Returns NULL
// when they do not decode, there is no memory, or the build has no WebP decoder.
SDL_Surface *webp_decode(const unsigned char *bytes, size_t n);
