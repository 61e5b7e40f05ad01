// Start-up: from nothing to the first frame. init() opens the surfaces and handles of
// core/screen.h and reads the state files (app/state.h); main() calls it once.
#pragma once

// Brings the program from nothing to the first frame. Every fatal failure ends the
// process through fail(), its reason on standard error; it returns only when the first
// frame is on screen.
void init();

// Opens the 320x240 window (on a larger framebuffer, the whole display with the picture
// scaled) and makes prev and next. Returns 0 on success, -1 when no video surface could
// be had (nothing is changed; SDL_GetError() says why).
int init_video();
