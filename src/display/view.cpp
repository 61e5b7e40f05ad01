// STUB: replaced by the map view composition.
#include "display/view.h"
#include "core/init.h"
void display(int) { if (screen) SDL_Flip(screen); }
int clampview(int kind) { return kind; }
int viewinmemory() { return 1; }
