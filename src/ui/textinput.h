// One-line text entry on a device without a keyboard: the Arcade letter cycler or the
// Danzeff on-screen keyboard, as the keyboard setting says.
#pragma once
#include <SDL/SDL.h>

#include "ui/danzeff.h"

enum { ENTRY_LINES = 8 };
struct EntryLines {
    int n;              // lines used
    char line[ENTRY_LINES][64];
};

// The lines that name the keys of the Arcade (danzeff 0) or the Danzeff entry, as the
// entry shows them and the help screen lists them.
EntryLines textinput_keys(int danzeff);

// Fills pad from SDL's current keyboard state (no events are read).
void readpad(Pad *pad);

// Runs the entry on surface at (x, y), its keys named below it, going on from the text
// buffer holds (empty: a new text), until the user ends it:
// 1 when confirmed (Start, Return), 0 when cancelled (Select, Escape); buffer (maxlen + 2
// bytes) holds the text typed either way. A quit request during either entry ends the
// program through quit().
int textinput(SDL_Surface *surface, int x, int y, char *buffer, int maxlen);
