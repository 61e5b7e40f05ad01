// The drawing helpers: the framed translucent panel and the white text line. They keep
// no state and draw only on the surface they are given; any screen may call them.
#include "display/draw.h"

#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_ttf.h>

#include <memory>

#include "core/screen.h"

// ---- constants ---------------------------------------------------------------------
static const Uint8 FRAME_GREY = 255;  // frame colour, white (all three components)
static const Uint8 FRAME_ALPHA = 255; // frame is opaque
static const SDL_Color TEXT_COLOUR = {255, 255, 255, 0};  // text is white

void drawbox(SDL_Surface *surface, int cx, int cy, int w, int h, int alpha)
{
    if (!surface)
        return;
    int hw = w / 2, hh = h / 2;  // truncating toward zero
    // The frame is the one-pixel ring just outside the panel, so the two never overlap.
    rectangleRGBA(surface, (Sint16)(cx - hw - 1), (Sint16)(cy - hh - 1), (Sint16)(cx + hw + 1),
                  (Sint16)(cy + hh + 1), FRAME_GREY, FRAME_GREY, FRAME_GREY, FRAME_ALPHA);
    boxRGBA(surface, (Sint16)(cx - hw), (Sint16)(cy - hh), (Sint16)(cx + hw), (Sint16)(cy + hh),
            0, 0, 0, (Uint8)(alpha & 0xFF));
}

SDL_Surface *rendertext(const char *text)
{
    return media_font && text ? TTF_RenderText_Blended(media_font, text, TEXT_COLOUR) : nullptr;
}

void drawtext(SDL_Surface *surface, int x, int y, const char *text)
{
    if (!surface || !media_font || !text)
        return;
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> image(rendertext(text), SDL_FreeSurface);
    if (!image)
        return;
    SDL_Rect at = {(Sint16)x, (Sint16)y, 0, 0};
    SDL_UpperBlit(image.get(), nullptr, surface, &at);
}
