// One-line text entry on a device without a keyboard: the Arcade letter cycler or the
// Danzeff on-screen keyboard, as the keyboard setting says.
#pragma once
#include <SDL/SDL.h>

#include "ui/danzeff.h"

// Fills pad from SDL's current keyboard state (no events are read).
void readpad(Pad *pad);

// Runs the entry on surface at (x, y) until the user confirms, then returns with the
// text in buffer (maxlen + 2 bytes). A quit request during either entry ends the
// program through quit().
void textinput(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);
