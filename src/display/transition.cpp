// Transition effects from prev to next, drawn on screen with one flip per frame, and the
// counted flip that the map view uses. Owns flips and flip_hook; tests set flip_hook.
#include "display/transition.h"

#include <SDL/SDL_rotozoom.h>

#include <memory>

#include "core/config.h"
#include "core/geometry.h"
#include "core/screen.h"
#include "display/scale.h"

// ---- module state ------------------------------------------------------------------
int flips;            // flips made through flip(), count
void (*flip_hook)();  // frame observer, or NULL

// ---- constants ---------------------------------------------------------------------
static const int SLIDE_STEP = 5;           // pixels per slide frame
static const int SLIDE_LAST = 125;         // offset of the last slide frame, pixels
static const double SLIDE_DISTANCE = 128.0;  // pan step of half a tile, pixels
static const int ZOOM_FRAMES = 10;         // frames of a zoom animation
static const double ZOOM_STEP = 0.1;       // scale change per zoom frame
static const float ZOOM_IN_FIRST = 1.0f;   // scale of prev in the first zoom-in frame
static const float ZOOM_OUT_FIRST = 2.0f;  // scale of next in the first zoom-out frame
static const int FADE_STEP = 10;           // alpha per fade frame
static const int FADE_LAST = 250;          // alpha of the last fade frame

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

void flip()
{
    scale_flip(video_screen);
    flips++;
    if (flip_hook)
        flip_hook();
}

void flip_next()
{
    if (video_screen && video_next)
        SDL_BlitSurface(video_next, nullptr, video_screen, nullptr);
    flip();
}

// Blits region src (NULL: all) of from onto screen with its top-left corner at (px, py).
static void drawat(SDL_Surface *from, SDL_Rect *src, int px, int py)
{
    SDL_Rect at = {(Sint16)px, (Sint16)py, 0, 0};
    SDL_UpperBlit(from, src, video_screen, &at);
}

static void slide(int kind)
{
    for (int o = 0; o <= SLIDE_LAST; o += SLIDE_STEP) {
        int in = (int)(SLIDE_DISTANCE - o);  // where next's edge stands in this frame
        SDL_Rect src;
        switch (kind) {
        case KIND_SLIDE_LEFT:
            drawat(video_prev, nullptr, o, 0);
            src = {(Sint16)in, 0, (Uint16)(SCREEN_W - o), (Uint16)SCREEN_H};
            drawat(video_next, &src, 0, 0);
            break;
        case KIND_SLIDE_RIGHT:
            src = {(Sint16)o, 0, (Uint16)(video_prev->w - o), (Uint16)video_prev->h};
            drawat(video_prev, &src, 0, 0);
            drawat(video_next, nullptr, in, 0);
            break;
        case KIND_SLIDE_UP:
            drawat(video_prev, nullptr, 0, o);
            src = {0, (Sint16)in, (Uint16)SCREEN_W, (Uint16)(SCREEN_H - o)};
            drawat(video_next, &src, 0, 0);
            break;
        default:  // KIND_SLIDE_DOWN
            src = {0, (Sint16)o, (Uint16)video_prev->w, (Uint16)(video_prev->h - o)};
            drawat(video_prev, &src, 0, 0);
            drawat(video_next, nullptr, 0, in);
            break;
        }
        flip();
    }
}

// Ten frames of from scaled about the screen centre, from scale first in steps of step.
static void zoomframes(SDL_Surface *from, float first, double step)
{
    float f = first;
    for (int i = 0; i < ZOOM_FRAMES; i++) {
        Surface copy(zoomSurface(from, (double)f, (double)f, SMOOTHING_OFF), SDL_FreeSurface);
        if (copy) {
            int px = (int)((f - 1.0f) * -SCREEN_CX);
            int py = (int)((f - 1.0f) * -SCREEN_CY);
            drawat(copy.get(), nullptr, px, py);
        }
        copy.reset();
        flip();
        f = (float)((double)f + step);
    }
}

static void fade()
{
    for (int a = 0; a <= FADE_LAST; a += FADE_STEP) {
        // A copy at scale 1 in next's own format: a zoomSurface copy of a 16-bit frame
        // has per-pixel alpha, and SDL then ignores the surface alpha of the fade.
        Surface copy(SDL_ConvertSurface(video_next, video_next->format, SDL_SWSURFACE), SDL_FreeSurface);
        drawat(video_prev, nullptr, 0, 0);
        if (copy) {
            SDL_SetAlpha(copy.get(), SDL_SRCALPHA, (Uint8)a);
            drawat(copy.get(), nullptr, 0, 0);
        }
        copy.reset();
        flip();
    }
}

void transition(int kind)
{
    if (!config.effect || !video_screen || !video_prev || !video_next)
        return;
    switch (kind) {
    case KIND_SLIDE_LEFT:
    case KIND_SLIDE_RIGHT:
    case KIND_SLIDE_UP:
    case KIND_SLIDE_DOWN:
        slide(kind);
        break;
    case KIND_ZOOM_IN:
        zoomframes(video_prev, ZOOM_IN_FIRST, ZOOM_STEP);
        break;
    case KIND_ZOOM_OUT:
        zoomframes(video_next, ZOOM_OUT_FIRST, -ZOOM_STEP);
        break;
    case KIND_FADE:
        fade();
        break;
    default:
        break;
    }
}
