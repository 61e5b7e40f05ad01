// The screen's surfaces and the media handles. Start-up alone writes them; screen_close()
// on the way out frees the two frames.
#include "core/screen.h"

SDL_Surface *video_screen;        // video surface, 320x240x16
SDL_Surface *video_prev;          // previous frame, screen format
SDL_Surface *video_next;          // frame being composed, screen format
SDL_Surface *media_logo;          // menu background image
SDL_Surface *media_na;            // "not available" tile image
SDL_Surface *media_zoom;          // zoom indicator image
TTF_Font *media_font;             // 11-point text font
SDL_Joystick *media_joystick;     // joystick 0

const char *const FONT_FILE = "data/font.ttf";

void screen_close()
{
    SDL_FreeSurface(video_prev);
    SDL_FreeSurface(video_next);
    video_prev = video_next = nullptr;
}
