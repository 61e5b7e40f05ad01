// The screen's surfaces and the media handles every room draws with. Start-up
// (app/init.cpp) alone opens them, the way out (core/quit.cpp) alone releases the frames;
// every room reads them.
#pragma once
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

extern SDL_Surface *video_screen;     // the 320x240x16 surface drawn and flipped (the video surface, or shown scaled on a larger display)
extern SDL_Surface *video_prev;       // previous composed frame, screen format
extern SDL_Surface *video_next;       // frame being composed, screen format; canvas of every screen
extern SDL_Surface *media_logo;       // data/logo.png, menu background, or NULL
extern SDL_Surface *media_na;         // data/na.png, the "not available" tile, or NULL
extern SDL_Surface *media_zoom;       // data/zoom.png, the zoom indicator, or NULL
extern TTF_Font *media_font;          // data/font.ttf at 11 points, or NULL
extern SDL_Joystick *media_joystick;  // joystick 0, or NULL

extern const char *const FONT_FILE;   // the one font, "data/font.ttf", at any size
enum { FONT_POINTS = 11 };            // media_font's size, points

// Frees the two frame surfaces (prev and next) and empties their pointers; the video
// surface belongs to SDL. Never fails; a second call does nothing.
void screen_close();
