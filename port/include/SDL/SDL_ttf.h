/* Stands in for SDL_ttf 2.0's header on the device builds: opening a font and sizing and
   drawing a line of Latin-1 or UTF-8, with the same names and signatures. */
#ifndef ORVISTA_PORT_SDL_TTF_H
#define ORVISTA_PORT_SDL_TTF_H

#include "SDL.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _TTF_Font TTF_Font;

/* 0 on success, -1 with the reason in TTF_GetError(). Counted: each call needs a TTF_Quit. */
int TTF_Init(void);
void TTF_Quit(void);

/* The font in file at ptsize points (72 dpi), or NULL with the reason in TTF_GetError(). */
TTF_Font *TTF_OpenFont(const char *file, int ptsize);
void TTF_CloseFont(TTF_Font *font);

/* The size of text (Latin-1) as drawn: 0, or -1 when a glyph cannot be loaded. */
int TTF_SizeText(TTF_Font *font, const char *text, int *w, int *h);

/* text (Latin-1) in fg on a transparent 32-bit surface with per-pixel alpha; NULL for an
   empty text or a glyph that cannot be loaded. */
SDL_Surface *TTF_RenderText_Blended(TTF_Font *font, const char *text, SDL_Color fg);

/* The same for text in UTF-8 (a malformed sequence draws nothing). */
int TTF_SizeUTF8(TTF_Font *font, const char *text, int *w, int *h);
SDL_Surface *TTF_RenderUTF8_Blended(TTF_Font *font, const char *text, SDL_Color fg);

/* The distance from one line's top to the next's, pixels (0 for NULL). */
int TTF_FontLineSkip(const TTF_Font *font);

#define TTF_SetError SDL_SetError
#define TTF_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
