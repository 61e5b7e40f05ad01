// The stand-ins of port/ as the comparison tests link them, every name prefixed by port_
// (port/CMakeLists.txt builds that copy), so they sit beside the real libraries.
#pragma once
#include <SDL/SDL.h>

extern "C" {
// These C declarations mirror SDL_image, SDL_ttf and SDL_gfx calls under port_ names, which lets
// one program call both implementations and compare their results. The loading, text and zoom
// calls hand back an SDL_Surface, while the drawing calls write into the surface passed as dst.
// PortFont stays incomplete here, so a font is only a pointer that goes from port_TTF_OpenFont()
// through the text calls to port_TTF_CloseFont().
struct PortFont;  // the stand-in's TTF_Font

SDL_Surface *port_IMG_Load(const char *file);
SDL_Surface *port_IMG_Load_RW(SDL_RWops *src, int freesrc);
SDL_Surface *port_IMG_LoadPNG_RW(SDL_RWops *src);
SDL_Surface *port_IMG_LoadJPG_RW(SDL_RWops *src);
SDL_Surface *port_IMG_ReadXPMFromArray(char **xpm);
int port_IMG_isPNG(SDL_RWops *src);
int port_IMG_isJPG(SDL_RWops *src);

int port_TTF_Init(void);
void port_TTF_Quit(void);
PortFont *port_TTF_OpenFont(const char *file, int ptsize);
void port_TTF_CloseFont(PortFont *font);
int port_TTF_SizeText(PortFont *font, const char *text, int *w, int *h);
SDL_Surface *port_TTF_RenderText_Blended(PortFont *font, const char *text, SDL_Color fg);
int port_TTF_SizeUTF8(PortFont *font, const char *text, int *w, int *h);
SDL_Surface *port_TTF_RenderUTF8_Blended(PortFont *font, const char *text, SDL_Color fg);
int port_TTF_FontLineSkip(const PortFont *font);

int port_hlineRGBA(SDL_Surface *dst, Sint16 x1, Sint16 x2, Sint16 y, Uint8 r, Uint8 g, Uint8 b,
                   Uint8 a);
int port_rectangleRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r,
                       Uint8 g, Uint8 b, Uint8 a);
int port_boxRGBA(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                 Uint8 b, Uint8 a);
// By SDL_gfx's convention color is one 0xRRGGBBAA word: 0x1A73E8C0 is red 0x1A, green 0x73, blue
// 0xE8, alpha 0xC0.
int port_lineColor(SDL_Surface *dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
int port_circleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color);
int port_filledCircleColor(SDL_Surface *dst, Sint16 x, Sint16 y, Sint16 rad, Uint32 color);

SDL_Surface *port_zoomSurface(SDL_Surface *src, double zoomx, double zoomy, int smooth);
}
