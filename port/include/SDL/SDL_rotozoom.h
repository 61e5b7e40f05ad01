/* Stands in for SDL_gfx 2.0's rotozoom header on the device builds: unsmoothed scaling,
   with the same names, signatures and output surfaces. */
#ifndef ORVISTA_PORT_SDL_ROTOZOOM_H
#define ORVISTA_PORT_SDL_ROTOZOOM_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMOOTHING_OFF 0
#define SMOOTHING_ON 1

/* A new surface holding src scaled by zoomx and zoomy (a negative factor mirrors), 32-bit
   RGBA unless src is 8-bit; NULL when src is NULL or memory runs out. Only SMOOTHING_OFF
   is supported: SMOOTHING_ON scales the same way. */
SDL_Surface *zoomSurface(SDL_Surface *src, double zoomx, double zoomy, int smooth);

#ifdef __cplusplus
}
#endif

#endif
