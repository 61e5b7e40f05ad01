// The view-name banner: its text and until when it is shown. Only banner_view and
// banner_over write them.
#include "display/banner.h"

#include <SDL/SDL_ttf.h>

#include <cstdio>

#include "core/geometry.h"
#include "core/screen.h"
#include "display/draw.h"
#include "tiles/viewopts.h"

static const Uint32 BANNER_MS = 1500;          // how long a banner stays, ms
static const int BANNER_Y = 30, BANNER_H = 20;  // centre row and height of its panel, pixels
static const int BANNER_ALPHA = 200;

static char banner_text[64];  // the title shown, "" when no banner is on
static Uint32 banner_until;   // SDL ticks at which it goes, ms

void banner_view(int v)
{
    snprintf(banner_text, sizeof banner_text, "%s", view_shownname(v));
    banner_until = SDL_GetTicks() + BANNER_MS;
}

void banner_clear() { banner_text[0] = 0; }

static int lasting() { return banner_text[0] && (Sint32)(banner_until - SDL_GetTicks()) > 0; }

void banner_draw(SDL_Surface *surface)
{
    int w = 0, h = 0;
    if (!lasting() || !media_font || TTF_SizeText(media_font, banner_text, &w, &h) != 0)
        return;
    drawbox(surface, SCREEN_MIDX, BANNER_Y, w + 16, BANNER_H, BANNER_ALPHA);
    drawtext(surface, SCREEN_MIDX - w / 2, BANNER_Y - h / 2, banner_text);
}

int banner_over()
{
    if (!banner_text[0] || lasting())
        return 0;
    banner_text[0] = 0;
    return 1;
}
