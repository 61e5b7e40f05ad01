// Start-up and the program-wide state it creates: the surfaces, the images, the font
// and the handles. init() writes them; every room reads them.
#pragma once
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include "core/geometry.h"

extern SDL_Surface *video_screen;     // the 320x240x16 surface drawn and flipped (the video surface, or shown scaled on a larger display)
extern SDL_Surface *video_prev;       // previous composed frame, screen format
extern SDL_Surface *video_next;       // frame being composed, screen format; canvas of every screen
extern SDL_Surface *media_logo;       // data/logo.png, menu background, or NULL
extern SDL_Surface *media_na;         // data/na.png, the "not available" tile, or NULL
extern SDL_Surface *media_zoom;       // data/zoom.png, the zoom indicator, or NULL
extern TTF_Font *media_font;          // data/font.ttf at 11 points, or NULL
extern SDL_Joystick *media_joystick;  // joystick 0, or NULL
extern int state_loaded;              // 1 once the three state files have been read

extern const char *const FONT_FILE;   // the one font, "data/font.ttf", at any size

// Brings the program from nothing to the first frame. Every fatal failure ends the
// process through fail(), its reason on standard error; it returns only when the first
// frame is on screen.
void init();

// Opens the 320x240 window (on a larger framebuffer, the whole display with the picture
// scaled) and makes prev and next. Returns 0 on success, -1 when no video surface could
// be had (nothing is changed; SDL_GetError() says why).
int init_video();
