/* Stands in for SDL_image 1.2's header on the device builds: the loaders Orvista calls
   (PNG, JPEG and BMP files, XPM arrays), with the same names and signatures. */
#ifndef ORVISTA_PORT_SDL_IMAGE_H
#define ORVISTA_PORT_SDL_IMAGE_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each loader returns a new surface, or NULL with the reason in IMG_GetError(). */
SDL_Surface *IMG_Load(const char *file);
SDL_Surface *IMG_Load_RW(SDL_RWops *src, int freesrc);
SDL_Surface *IMG_LoadPNG_RW(SDL_RWops *src);
SDL_Surface *IMG_LoadJPG_RW(SDL_RWops *src);
SDL_Surface *IMG_ReadXPMFromArray(char **xpm);

/* 1 when the stream at its current position holds that format, else 0; the position is
   left where it was. */
int IMG_isPNG(SDL_RWops *src);
int IMG_isJPG(SDL_RWops *src);

#define IMG_SetError SDL_SetError
#define IMG_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
