/* Stands in for SDL_gfx 2.0's primitives header on the device builds: the lines, boxes and
   circles Orvista draws, with the same names, signatures and blending. Colours passed as
   one Uint32 are 0xRRGGBBAA. Each returns 0, or -1 when nothing could be drawn for a
   reason other than clipping. */
#ifndef ORVISTA_PORT_SDL_GFXPRIMITIVES_H
#define ORVISTA_PORT_SDL_GFXPRIMITIVES_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

int hlineRGBA(SDL_Surface *dst, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
int rectangleRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2,
                  Uint8 r, Uint8 g, Uint8 b, Uint8 a);
int boxRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2,
            Uint8 r, Uint8 g, Uint8 b, Uint8 a);
int lineColor(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
int circleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color);
int filledCircleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color);

#ifdef __cplusplus
}
#endif

#endif
