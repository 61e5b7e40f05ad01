// STUB: replaced by the text entry.
#include "ui/textinput.h"
void readpad(Pad *pad) { *pad = Pad{}; }
void textinput(SDL_Surface *, int, int, char *buffer, int) { buffer[0] = 0; }
