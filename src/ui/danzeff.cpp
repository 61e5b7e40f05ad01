// STUB: replaced by the on-screen keyboard.
#include "ui/danzeff.h"
SDL_Surface *keyBits[DANZEFF_IMAGES];
const char danzeff_chars[180] = {};
void danzeff_open() {}
void danzeff_close() {}
int danzeff_ready() { return 0; }
int danzeff_changed() { return 0; }
void danzeff_target(SDL_Surface *) {}
void danzeff_place(int, int) {}
int danzeff_key(Pad) { return 0; }
void danzeff_draw() {}
