// The program's own pictures (the menu's background, the "not available" tile, the zoom
// indicator, the keyboard) read as every outside file is: only a regular file, without
// blocking, and no more than PICTURE_BYTES_MAX of it. No state.
#pragma once
#include <SDL/SDL.h>

static const long PICTURE_BYTES_MAX = 1 << 20;  // the largest picture file read, bytes

// The PNG or JPEG image in the file at path, or NULL when it is missing (silently), no
// regular file or larger than PICTURE_BYTES_MAX (one line on stderr naming it), or does
// not decode.
SDL_Surface *picture_load(const char *path);
